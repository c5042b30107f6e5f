#include "sequences/sequencefile.h"

#include "base/outsidetext.h"
#include "base/protocol.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace fiscal {

namespace {

constexpr QChar kTab = u'\t';
constexpr QChar kComment = u'#';
constexpr char16_t kOpen = u'[';
constexpr char16_t kClose = u']';
constexpr QLatin1StringView kPasswordToken("[clave]");
constexpr QLatin1StringView kTimeoutOption("espera=");
constexpr QLatin1StringView kUnframedOption("sin trama");
// A caption, a payload and at most both options.
constexpr qsizetype kMinColumns = 2;
constexpr qsizetype kMaxColumns = 4;
// "[255]": nothing longer is a byte; a longer run of digits is still reported as out of range.
constexpr qsizetype kMaxTokenDigits = 3;
// An error shows at most this much of a bad token, so that a line of noise stays readable.
constexpr qsizetype kMaxShownToken = 24;

// Printed first in every file, so that someone who opens it knows what it is.
constexpr QStringView kHeader(
    u"# Secuencia de fiscal-console: un paso por línea, leyenda TAB carga [TAB espera=MS] "
    u"[TAB sin trama].\n"
    u"# La carga va como la muestra \"Enviado\", salvo \"[\", que se escribe [91]; [clave] es "
    u"la contraseña, que se pide al ejecutar.\n");

// The bytes the readable form shows as themselves, as in "Enviado", less "[" which opens a
// token in this file.
bool literalByte(uint byte)
{
    return byte == 0x20 || (byte >= 0x2C && byte <= 0x7A && byte != uint(kOpen));
}

struct Forms {
    std::array<QString, 256> text;
    Forms()
    {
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
    static const Forms table;
    return table;
}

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

QString shownToken(QStringView token)
{
    return quoteOutside(token, kMaxShownToken);
}

bool allDigits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "«~» (U+007E), escríbalo [126]": the character itself when it can be seen, its code point,
// and the token to write instead when the byte it stands for does not depend on a code page
// (ASCII, and U+00A0 to U+00FF, where Windows-1252 and Latin-1 agree).
QString describeCharacter(char32_t codePoint, QStringView shown)
{
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    QString text = control ? QString() : QStringLiteral("«%1» ").arg(shown);
    text += QStringLiteral("(U+%1)").arg(
        QString::number(uint(codePoint), 16).toUpper().rightJustified(4, u'0'));
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        text += QStringLiteral(", escríbalo [%1]").arg(uint(codePoint));
    return text;
}

struct PayloadResult {
    QByteArray bytes;
    bool password = false;
    QString problem;
};

PayloadResult parsePayload(QStringView column)
{
    PayloadResult result;
    result.bytes.reserve(column.size());
    for (qsizetype i = 0; i < column.size(); ++i) {
        const QChar c = column[i];
        if (c.unicode() == kOpen) {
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
            } else if (token == kPasswordToken) {
                if (close != column.size() - 1) {
                    result.problem =
                        QStringLiteral("%1 solo puede ir al final de la carga").arg(kPasswordToken);
                    return result;
                }
                result.password = true;
            } else if (allDigits(inside)) {
                const int value = inside.size() <= kMaxTokenDigits ? inside.toInt() : 256;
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
            i = close;
        } else if (literalByte(c.unicode())) {
            result.bytes.append(char(c.unicode()));
        } else {
            char32_t codePoint = c.unicode();
            qsizetype width = 1;
            if (c.isHighSurrogate() && i + 1 < column.size() && column[i + 1].isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(c, column[i + 1]);
                width = 2;
            }
            result.problem = QStringLiteral("carácter no admitido en la carga: %1")
                                 .arg(describeCharacter(codePoint, column.sliced(i, width)));
            return result;
        }
    }
    return result;
}

// Reads the option columns into step; the problem, or an empty text.
QString parseOptions(const QList<QStringView> &columns, SequenceStep &step)
{
    bool timeoutSeen = false;
    bool unframedSeen = false;
    for (qsizetype i = kMinColumns; i < columns.size(); ++i) {
        const QStringView option = columns[i].trimmed();
        if (option.isEmpty())
            return QStringLiteral("la columna %1 está vacía").arg(i + 1);
        if (option.startsWith(kTimeoutOption)) {
            if (timeoutSeen)
                return QStringLiteral("opción repetida: %1").arg(quoteOutside(option));
            timeoutSeen = true;
            const QStringView value = option.sliced(kTimeoutOption.size());
            bool number = allDigits(value);
            const qint64 ms = number ? value.toLongLong(&number) : 0;
            if (!number || ms < kMinStepTimeout.count() || ms > kMaxStepTimeout.count())
                return QStringLiteral("espera no válida: %1 (milisegundos, de %2 a %3)")
                    .arg(quoteOutside(option))
                    .arg(kMinStepTimeout.count())
                    .arg(kMaxStepTimeout.count());
            step.timeout = std::chrono::milliseconds(ms);
        } else if (option == kUnframedOption) {
            if (unframedSeen)
                return QStringLiteral("opción repetida: %1").arg(quoteOutside(option));
            unframedSeen = true;
            step.framed = false;
        } else {
            return QStringLiteral("opción desconocida: %1 (se admiten espera=MS y sin trama)")
                .arg(shownToken(option));
        }
    }
    return {};
}

// The step on one line, or the problem.
std::optional<SequenceStep> parseLine(QStringView line, QString &problem)
{
    const QList<QStringView> columns = line.split(kTab);
    if (columns.size() < kMinColumns || columns.size() > kMaxColumns) {
        problem = QStringLiteral("se esperan de %1 a %2 columnas separadas por tabulador "
                                 "(leyenda, carga y opciones), hay %3")
                      .arg(kMinColumns)
                      .arg(kMaxColumns)
                      .arg(columns.size());
        return std::nullopt;
    }
    SequenceStep step;
    step.caption = sequenceCaption(columns[0].toString());
    PayloadResult payload = parsePayload(columns[1]);
    if (!payload.problem.isEmpty()) {
        problem = payload.problem;
        return std::nullopt;
    }
    step.payload = std::move(payload.bytes);
    step.password = payload.password;
    problem = parseOptions(columns, step);
    if (!problem.isEmpty())
        return std::nullopt;
    return step;
}

bool blank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; });
}

} // namespace

QString SequenceError::message() const
{
    return QStringLiteral("línea %1: %2").arg(line).arg(problem);
}

QString sequenceCaption(const QString &text)
{
    // Through UTF-8 and back, as the caption goes through the file: a lone surrogate becomes
    // what the encoder writes for it. A leading U+FEFF is a character here, as on any line but
    // the first, not a mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString caption = decoder.decode(text.toUtf8());
    for (QChar &c : caption)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return caption.trimmed();
}

QString payloadText(const SequenceStep &step)
{
    const auto &table = forms().text;
    QString text;
    text.reserve(step.payload.size() * 2 + kPasswordToken.size());
    for (const char c : step.payload)
        text += table[uchar(c)];
    if (step.password)
        text += kPasswordToken;
    return text;
}

QString writeSequence(const QList<SequenceStep> &steps)
{
    QString text = kHeader.toString();
    for (const SequenceStep &step : steps) {
        const QString caption = sequenceCaption(step.caption);
        // A caption starting with "#" would turn the line into a comment; the space before it
        // is dropped again when the caption is read.
        if (caption.startsWith(kComment))
            text += u' ';
        text += caption;
        text += kTab;
        text += payloadText(step);
        if (step.timeout) {
            text += kTab;
            text += kTimeoutOption;
            text += QString::number(
                std::clamp(*step.timeout, kMinStepTimeout, kMaxStepTimeout).count());
        }
        if (!step.framed) {
            text += kTab;
            text += kUnframedOption;
        }
        text += u'\n';
    }
    return text;
}

ParseResult parseSequence(const QByteArray &utf8)
{
    ParseResult result;
    QByteArrayView rest(utf8);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    int number = 0;
    while (!rest.isEmpty()) {
        ++number;
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView bytes = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);

        // A byte order mark further on is a character of the line, not a mark to drop.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        const QString line = decoder.decode(bytes);
        const auto fail = [&](QString problem) {
            result.steps.clear();
            result.error = SequenceError{number, std::move(problem)};
            return result;
        };
        if (decoder.hasError())
            return fail(QStringLiteral("el texto no es UTF-8"));
        if (line.startsWith(kComment) || blank(line))
            continue;
        QString problem;
        std::optional<SequenceStep> step = parseLine(line, problem);
        if (!step)
            return fail(std::move(problem));
        result.steps.append(std::move(*step));
    }
    return result;
}

std::optional<SequenceStep> stepFromSentFrame(const QString &caption, const QByteArray &frame,
                                              qsizetype payloadLength, qsizetype maskLength)
{
    const qsizetype payloadStart = 2;
    if (payloadLength < 0 || frame.size() < payloadStart + payloadLength + 1
        || frame[0] != protocol::STX || frame[payloadStart + payloadLength] != protocol::ETX)
        return std::nullopt;
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    SequenceStep step;
    step.caption = sequenceCaption(caption);
    step.payload = frame.mid(payloadStart, payloadLength - masked);
    step.password = masked > 0;
    return step;
}

SequenceStep stepFromWrite(const QString &caption, const QByteArray &bytes)
{
    SequenceStep step;
    step.caption = sequenceCaption(caption);
    step.payload = bytes;
    step.framed = false;
    return step;
}

FilledPayload fillPassword(const SequenceStep &step, const QByteArray &password)
{
    if (!step.password)
        return {step.payload, 0};
    return {step.payload + password, password.size()};
}

} // namespace fiscal
