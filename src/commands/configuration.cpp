#include "commands/configuration.h"

#include "base/fiscalerror.h"
#include "base/outsidetext.h"
#include "commands/encoding.h"

namespace fiscal::commands {

namespace {

constexpr int kDateDigits = 4;
constexpr int kRateCharacters = 4;
constexpr qsizetype kFiscalizaFirstPart = 40;
constexpr qsizetype kFiscalizaSecondPart = 80;
const QByteArray kRifPrefix = QByteArrayLiteral("           RIF: ");
const QByteArray kServiceField = QByteArray(1, static_cast<char>(0xE6));

// The empty-field rule runs before the conversion, so the text field holds at least one byte: DEL
// when the edit was empty.
QByteArray textLine(char code, char line, const QString &text)
{
    return joinFields(code, {QByteArray(1, line), toWindows1252(applyEmptyFieldRule(text))});
}

} // namespace

quint16 crc16CcittFalse(const QByteArray &bytes)
{
    constexpr quint16 kPolynomial = 0x1021;
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        // Each byte enters at the top of the register, so bits are processed from the highest
        // down. The ASCII text 123456789 gives 0x29B1, a quick check after any change here.
        crc ^= static_cast<quint16>(static_cast<quint8>(byte) << 8);
        // The top bit is tested before the shift pushes it out; the cast then drops it, since the
        // shift itself is done in a wider int.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ kPolynomial)
                                 : static_cast<quint16>(crc << 1);
    }
    return crc;
}

QString guardCode(const QString &aa, const QString &mm, const QString &dd, const QString &t1,
                  const QString &t2, const QString &t3)
{
    const QString date = aa + mm + dd;
    QByteArray input;
    for (int i = 0; i < kDateDigits; ++i) {
        // The platform's integer conversion of one character; a missing one converts ''.
        // Every earlier character is a digit, so i also counts UTF-16 units.
        const bool pair = i + 1 < date.size() && date.at(i).isHighSurrogate();
        const QString character = date.mid(i, pair ? 2 : 1);
        if (character.isEmpty() || character.at(0) < QLatin1Char('0')
            || character.at(0) > QLatin1Char('9')) {
            throw FiscalError(QLatin1Char('\'') + quoteOutside(character)
                              + QLatin1String("' is not a valid integer value"));
        }
        input.append(static_cast<char>(character.at(0).unicode() - '0'));
    }
    for (const QString *rate : {&t1, &t2, &t3}) {
        QByteArray codes = toWindows1252(*rate).left(kRateCharacters);
        codes.append(kRateCharacters - codes.size(), '\0');
        input.append(codes);
    }
    return QStringLiteral("%1").arg(crc16CcittFalse(input), 4, 16, QLatin1Char('0')).toUpper();
}

QByteArray cambiatasaPayload(const RateChangeEdits &edits)
{
    // The code covers at most four characters of each rate, while the fields below carry the full
    // texts. The date goes into the code alone.
    const QString code = guardCode(edits.aa, edits.mm, edits.dd, edits.t1, edits.t2, edits.t3);
    return joinFields('r', {
                               toWindows1252(edits.t1),
                               toWindows1252(edits.t2),
                               toWindows1252(edits.t3),
                               code.toLatin1(),
                           });
}

std::optional<QByteArray> button33Payload(int tccSelectedIndex)
{
    static const char *const kLetters[] = {"F", "N", " "};
    if (tccSelectedIndex < 0 || tccSelectedIndex > 2)
        return std::nullopt;
    return joinFields(0x81, {kLetters[tccSelectedIndex]});
}

QByteArray button10Payload(const QString &edit1)
{
    return textLine('q', '1', edit1);
}
QByteArray button11Payload(const QString &edit2)
{
    return textLine('q', '2', edit2);
}
QByteArray button12Payload(const QString &edit3)
{
    return textLine('q', '3', edit3);
}
QByteArray button13Payload(const QString &edit4)
{
    return textLine(']', '1', edit4);
}
QByteArray button16Payload(const QString &edit5)
{
    return textLine(']', '2', edit5);
}
QByteArray button17Payload(const QString &edit6)
{
    return textLine(']', '3', edit6);
}
QByteArray button18Payload(const QString &edit7)
{
    return textLine(']', '4', edit7);
}
QByteArray button19Payload(const QString &edit8)
{
    return textLine(']', '5', edit8);
}
QByteArray button26Payload(const QString &edit4)
{
    return textLine('^', '1', edit4);
}
QByteArray button27Payload(const QString &edit5)
{
    return textLine('^', '2', edit5);
}
QByteArray button28Payload(const QString &edit6)
{
    return textLine('^', '3', edit6);
}
QByteArray button29Payload(const QString &edit7)
{
    return textLine('^', '4', edit7);
}
QByteArray button30Payload(const QString &edit8)
{
    return textLine('^', '5', edit8);
}

QByteArray fiscalizaPayload(const QString &razon, const QString &rif)
{
    const QByteArray name = toWindows1252(razon);
    // Sizes count converted bytes, one per character. A razon of 130 gives bytes 1-40 and 41-120
    // and drops the last 10; one of exactly 40 leaves the second field as DEL.
    const bool split = name.size() > kFiscalizaFirstPart;
    return joinFields(0x91,
                      {
                          name.left(kFiscalizaFirstPart),
                          split ? name.mid(kFiscalizaFirstPart, kFiscalizaSecondPart) : delField(),
                          kRifPrefix + toWindows1252(rif),
                      });
}

QByteArray button3Payload(const QString &serial)
{
    return joinFields(0x83, {toWindows1252(serial)});
}

QByteArray button4Payload()
{
    return joinFields(0xBF, {kServiceField});
}

QByteArray button8Payload()
{
    return joinFields(0xBD, {kServiceField});
}

} // namespace fiscal::commands
