/*
 * Converts between raw bytes and the text that stands for them in a column. fileForm looks each
 * byte up in a table of 256 texts; parseReadable scans the column from left to right, collecting
 * bytes, placeholder positions and a closing secret, and stops at the first problem. Both rely on
 * literalByte, so a character written bare is also accepted bare. A non-empty problem is the sign
 * of failure, and the bytes read before it stay in the result, so callers must check it first.
 */
#include "sequences/readableform.h"

#include "base/outsidetext.h"
#include "base/protocol.h"

#include <algorithm>
#include <array>

namespace fiscal {

namespace {

constexpr char16_t kOpen = u'[';
constexpr char16_t kClose = u']';
constexpr char16_t kOpenName = u'{';
constexpr char16_t kCloseName = u'}';
constexpr QLatin1StringView kSecretToken("[clave]");
constexpr QLatin1StringView kNamedSecretStart("[clave:");
constexpr QLatin1StringView kSecretName("clave");
// "[255]": nothing longer is a byte once leading zeros are gone.
constexpr qsizetype kMaxTokenDigits = 3;
constexpr qsizetype kMaxShownToken = 24;

// The bytes the readable form shows as themselves, as in "Enviado", less "[" which opens a
// token in this file.
bool literalByte(uint byte)
{
    // "," (0x2C) and "z" (0x7A) stand bare, while "+" (0x2B) becomes "[43]". "{" (0x7B) lies
    // outside the range, which leaves it free to open a name; "]" lies inside, so it may stand
    // alone. The parser passes UTF-16 units here, and the upper bound turns away those beyond
    // ASCII.
    return byte == 0x20 || (byte >= 0x2C && byte <= 0x7A && byte != uint(kOpen));
}

struct Forms {
    std::array<QString, 256> text;
    Forms()
    {
        // The counter is wider than a byte, which would wrap from 255 to 0 and never end the loop.
        for (uint b = 0; b < 256; ++b) {
            if (b == uint(protocol::STX))
                text[b] = QStringLiteral("[STX]");
            else if (b == uint(protocol::ETX))
                text[b] = QStringLiteral("[ETX]");
            else if (b == uint(protocol::FS))
                text[b] = QStringLiteral("[FS]");
            else if (literalByte(b))
                text[b] = QChar(char16_t(b));
            else
                text[b] = QLatin1Char('[') + QString::number(b) + QLatin1Char(']');
        }
    }
};

const Forms &forms()
{
    // Built at the first call, which the language makes safe between threads, and just read
    // afterwards.
    static const Forms table;
    return table;
}

// Compares the whole token, brackets and case included, so "[stx]" is not a name. No match is not
// yet an error: the caller goes on to try the other kinds of token.
std::optional<char> namedByte(QStringView token)
{
    if (token == u"[STX]")
        return protocol::STX;
    if (token == u"[ETX]")
        return protocol::ETX;
    if (token == u"[FS]")
        return protocol::FS;
    return std::nullopt;
}

bool allDigits(QStringView text)
{
    // Just the ASCII digits, where QChar::isDigit would let other scripts through. Empty text is
    // refused, so "[]" ends up as an unknown symbol.
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "«~» (U+007E), escríbalo [126]": the character itself when it can be seen, its code point,
// and the token to write instead when the byte it stands for does not depend on a code page
// (ASCII, and U+00A0 to U+00FF, where Windows-1252 and Latin-1 agree).
QString describeCharacter(char32_t codePoint, QStringView shown)
{
    // Controls have nothing to show, so a TAB is described as "(U+0009), escríbalo [9]".
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    QString text = control ? QString() : QStringLiteral("«%1» ").arg(shown);
    // Pads to four digits but does not cut: 0xE9 gives "00E9" and 0x1F600 gives "1F600".
    text += QStringLiteral("(U+%1)").arg(
        QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0'));
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        text += QStringLiteral(", escríbalo [%1]").arg(uint(codePoint));
    return text;
}

QString nameRule()
{
    // Shared by the messages for secrets and for placeholders, with the limit taken from the
    // constant so that the text follows it.
    return QStringLiteral("letras, cifras y _, una letra primero, hasta %1").arg(kMaxValueName);
}

} // namespace

QString shownToken(QStringView token)
{
    return quoteOutside(token, kMaxShownToken);
}

QString fileForm(QByteArrayView bytes)
{
    const auto &table = forms().text;
    QString text;
    // A starting guess: a byte takes from one to five characters and the text grows if need be.
    text.reserve(bytes.size() * 2);
    // The uchar cast keeps bytes from 0x80 up from becoming a negative index where char is signed.
    for (const char c : bytes)
        text += table[uchar(c)];
    return text;
}

ReadableColumn parseReadable(QStringView column, ReadableKind kind)
{
    const bool payload = kind == ReadableKind::Payload;
    ReadableColumn result;
    // A byte takes at least one character of the column, so this is enough.
    result.bytes.reserve(column.size());
    for (qsizetype i = 0; i < column.size(); ++i) {
        const QChar c = column[i];
        // Tested before anything else, so whatever follows the secret is refused, even a second
        // one: "[clave]X" fails at the X. A secret at the very end finishes the loop without
        // coming here.
        if (result.secret) {
            // Only the end may follow the secret; what stands there is named in the problem.
            result.problem =
                QStringLiteral("%1 solo puede ir al final de la carga")
                    .arg(result.secret->isEmpty() ? QString(kSecretToken)
                                                  : kNamedSecretStart + *result.secret + u']');
            return result;
        }
        if (c.unicode() == kOpen) {
            // The first "]" closes the token and nothing nests: "[[STX]" is read as one token and
            // refused as unknown.
            const qsizetype close = column.indexOf(kClose, i + 1);
            if (close < 0) {
                result.problem =
                    QStringLiteral("símbolo sin cerrar: %1").arg(shownToken(column.sliced(i)));
                return result;
            }
            const QStringView token = column.sliced(i, close - i + 1);
            const QStringView inside = token.sliced(1, token.size() - 2);
            if (const auto named = namedByte(token)) {
                result.bytes.append(*named);
            } else if (token == kSecretToken || token.startsWith(kNamedSecretStart)) {
                if (!payload) {
                    result.problem =
                        QStringLiteral("%1 solo puede ir en la carga, no en una opción")
                            .arg(shownToken(token));
                    return result;
                }
                // The name without its prefix and bracket: "[clave:caja]" has 12 characters, and
                // 12 - 7 - 1 leaves the 4 of "caja".
                const QStringView name =
                    token == kSecretToken
                        ? QStringView()
                        : token.sliced(kNamedSecretStart.size(),
                                       token.size() - kNamedSecretStart.size() - 1);
                // "clave" is the name secretName() gives to the unnamed secret, so a named one may
                // not take it.
                if (token != kSecretToken && name == kSecretName) {
                    result.problem = QStringLiteral("escriba [clave] en lugar de [clave:clave]");
                    return result;
                }
                if (token != kSecretToken && !isValueName(name)) {
                    result.problem = QStringLiteral("nombre de clave no válido: %1 (%2)")
                                         .arg(shownToken(token), nameRule());
                    return result;
                }
                // The optional being set says that there is a secret; an empty string inside it
                // means the unnamed one.
                result.secret = name.toString();
            } else if (allDigits(inside)) {
                // Leading zeros are skipped but the last digit stays, so "[000]" is byte 0 and
                // "[0065]" is byte 65.
                qsizetype zeros = 0;
                while (zeros + 1 < inside.size() && inside[zeros] == u'0')
                    ++zeros;
                const QStringView digits = inside.sliced(zeros);
                // More than three digits left is already too large. 256 stands for that without
                // converting, so a long run of digits cannot overflow the int.
                const int value = digits.size() <= kMaxTokenDigits ? digits.toInt() : 256;
                if (value > 255) {
                    result.problem = QStringLiteral("byte fuera de rango: %1 (de [0] a [255])")
                                         .arg(shownToken(token));
                    return result;
                }
                result.bytes.append(char(value));
            } else {
                result.problem = QStringLiteral("símbolo desconocido %1").arg(shownToken(token));
                return result;
            }
            // The loop's own increment then steps past the bracket.
            i = close;
        } else if (payload && c.unicode() == kOpenName) {
            // In a Value column "{" does not come here: it falls to the last branch and is refused
            // like any character that is not literal.
            const qsizetype close = column.indexOf(kCloseName, i + 1);
            if (close < 0) {
                result.problem =
                    QStringLiteral("nombre sin cerrar: %1").arg(shownToken(column.sliced(i)));
                return result;
            }
            const QStringView name = column.sliced(i + 1, close - i - 1);
            if (!isValueName(name)) {
                result.problem = QStringLiteral("nombre no válido: %1 (%2)")
                                     .arg(shownToken(column.sliced(i, close - i + 1)), nameRule());
                return result;
            }
            // The position counts the bytes read so far: "AB{x}C" gives the bytes "ABC" and x at
            // 2. Adjacent names share a position, and their order in the list keeps them apart.
            result.placeholders.append({result.bytes.size(), name.toString()});
            i = close;
        } else if (literalByte(c.unicode())) {
            // Nothing above 0x7A gets here, so the narrowing to char loses nothing.
            result.bytes.append(char(c.unicode()));
        } else {
            char32_t codePoint = c.unicode();
            qsizetype width = 1;
            // A pair of surrogates is reported as the one character it encodes, and width 2 quotes
            // both halves. A lone surrogate is reported by its own code.
            if (c.isHighSurrogate() && i + 1 < column.size() && column[i + 1].isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(c, column[i + 1]);
                width = 2;
            }
            result.problem =
                QStringLiteral("carácter no admitido en %1: %2")
                    .arg(payload ? QStringLiteral("la carga") : QStringLiteral("el valor"),
                         describeCharacter(codePoint, column.sliced(i, width)));
            return result;
        }
    }
    // An empty column arrives here with no bytes and no problem; refusing it is up to the caller.
    return result;
}

} // namespace fiscal
