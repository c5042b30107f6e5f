/*
 * Builds the payloads of the report, query and printer buttons, and the texts for the clock edits.
 * Most functions hand joinFields a command byte and ready-made fields, with the option letters
 * taken from the shared rules of the encoding header. The reset and interrupt bytes bypass
 * joinFields, because they go to the port raw.
 */
#include "commands/reports.h"

#include "commands/encoding.h"

namespace fiscal::commands {

namespace {

// The year written into `edfecha` is counted from this one.
constexpr int kCenturyBase = 2000;

// Both memory reports come through here and differ in the code byte alone. An empty bound keeps
// its place as an empty field, so the mode is still the third one.
QByteArray memoryReport(char code, const QString &from, const QString &to, const QString &mode)
{
    return joinFields(code, {toWindows1252(from), toWindows1252(to), memoryReportMode(mode)});
}

QByteArray twoDigitTexts(int first, int second, int third)
{
    // The precision pads with zeros but does not cut: 7 March 2025 gives "250307". The date
    // therefore keeps its six digits for the years 2000 to 2099.
    return QString::asprintf("%2.2d%2.2d%2.2d", first, second, third).toLatin1();
}

} // namespace

QByteArray btrepzPayload()
{
    return joinFields('9', {"Z", "T"});
}

QByteArray btrepxPayload()
{
    return joinFields('9', {"X", "T"});
}

QByteArray repMemNFPayload(const QString &desf, const QString &hasf, const QString &modmemShown)
{
    return memoryReport(':', desf, hasf, modmemShown);
}

QByteArray repMemoriaNumeroPayload(const QString &desn, const QString &hasn,
                                   const QString &modmemShown)
{
    return memoryReport(';', desn, hasn, modmemShown);
}

QByteArray button15Payload(int edtipdPickedIndex, const QString &ednum)
{
    return joinFields(0xBA, {auditDocumentType(edtipdPickedIndex), toWindows1252(ednum)});
}

QByteArray estatusPayload(int opcionesPickedIndex, const QString &opcionesPickedText)
{
    // The index goes along with the text because it alone tells whether an entry is picked. With a
    // negative one the letter is empty, yet its FS is still sent.
    return joinFields('8', {statusOptionLetter(opcionesPickedIndex, opcionesPickedText)});
}

QByteArray btSerialPayload()
{
    return joinFields(0x80, {});
}

QByteArray leerelojPayload()
{
    return joinFields('Y', {});
}

QByteArray btcambiofechaPayload(const QString &edfecha, const QString &edhora)
{
    return joinFields('X', {toWindows1252(edfecha), toWindows1252(edhora)});
}

ClockTexts btactualTexts(const QDate &date, const QTime &time)
{
    return {
        QString::fromLatin1(twoDigitTexts(date.year() - kCenturyBase, date.month(), date.day())),
        QString::fromLatin1(twoDigitTexts(time.hour(), time.minute(), time.second())),
    };
}

ClockTexts btactualTexts(const QDateTime &now)
{
    // Both parts come from one QDateTime, so date and time belong to the same instant even around
    // midnight.
    return btactualTexts(now.date(), now.time());
}

QByteArray cortarPayload()
{
    return joinFields('K', {});
}

QByteArray gavetaPayload()
{
    return joinFields('{', {});
}

QByteArray button1Payload()
{
    return joinFields('P', {});
}

QByteArray button23Payload(int cbregPickedIndex)
{
    return joinFields(0x82, {registerLetter(cbregPickedIndex)});
}

QByteArray button24Payload()
{
    // Shares the command byte with button23Payload. ">" is byte 62, below the "@" (64) and the
    // letters from "A" (65) sent there, so the field tells the two commands apart.
    return joinFields(0x82, {">"});
}

QByteArray button5Payload()
{
    return joinFields(0xBF, {});
}

QString btresetEchoText()
{
    return QStringLiteral("RESETEANDO");
}

QByteArray btresetBytes()
{
    return QByteArray("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E", 8);
}

QByteArray intsBytes()
{
    return QByteArray("SS");
}

QByteArray intrBytes()
{
    return QByteArray("RR");
}

QByteArray intqBytes()
{
    return QByteArray("QQ");
}

QByteArray logoPayload()
{
    return joinFields('U', {});
}

QByteArray display471Payload(const QString &edlinea)
{
    return joinFields('Q', {toWindows1252(edlinea)});
}

} // namespace fiscal::commands
