#pragma once
// Configuration commands.
// Buttons served: "Cambia tasa" (cambiatasa), "Tipo Contrib" (Button33), the hidden line
// buttons "Enviar" (Button10 to Button13, Button16 to Button19) and "P1" to "P5" (Button26 to
// Button30), hidden "Fiscaliza" (Fiscaliza), "Certifica" (Button3), "INTERV" (Button4) and
// "Int Aud" (Button8).

#include <QByteArray>
#include <QString>

#include <optional>

namespace fiscal::commands {

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
quint16 crc16CcittFalse(const QByteArray &bytes);

// The "Cambia tasa" guard code: CRC-16/CCITT-FALSE over 16 bytes, the digit values (0 to 9)
// of the first four characters of aa + mm + dd, then the Windows-1252 codes of the first four
// characters of t1, t2 and t3 (a missing character counts as 0x00); four upper-case hex
// digits. A non-digit or missing date character throws
// FiscalError("'<character>' is not a valid integer value") (empty quotes when missing).
QString guardCode(const QString &aa, const QString &mm, const QString &dd, const QString &t1,
                  const QString &t2, const QString &t3);

struct RateChangeEdits {
    QString t1;
    QString t2;
    QString t3;
    QString dd;
    QString mm;
    QString aa;
};
// "Cambia tasa": "r", FS, t1, FS, t2, FS, t3, FS, guard code. Throws as guardCode: then
// nothing is sent.
QByteArray cambiatasaPayload(const RateChangeEdits &edits);

// "Tipo Contrib": 0x81, FS, "F" / "N" / " " for the selected index 0 / 1 / 2 of `TCC`;
// nothing for any other index.
std::optional<QByteArray> button33Payload(int tccSelectedIndex);

// The hidden line buttons. Each takes the text of its edit as read at the press and applies
// the empty-field rule itself; the window writes applyEmptyFieldRule(text) (encoding.h) back
// into the edit, so an empty edit keeps DEL.
// "q", FS, line digit, FS, text: "Enviar" of Edit1 to Edit3.
QByteArray button10Payload(const QString &edit1);
QByteArray button11Payload(const QString &edit2);
QByteArray button12Payload(const QString &edit3);
// "]", FS, line digit, FS, text: "Enviar" of Edit4 to Edit8.
QByteArray button13Payload(const QString &edit4);
QByteArray button16Payload(const QString &edit5);
QByteArray button17Payload(const QString &edit6);
QByteArray button18Payload(const QString &edit7);
QByteArray button19Payload(const QString &edit8);
// "^", FS, line digit, FS, text: "P1" to "P5" of Edit4 to Edit8.
QByteArray button26Payload(const QString &edit4);
QByteArray button27Payload(const QString &edit5);
QByteArray button28Payload(const QString &edit6);
QByteArray button29Payload(const QString &edit7);
QByteArray button30Payload(const QString &edit8);

// Hidden "Fiscaliza": 0x91, FS, Razon characters 1-40, FS, characters 41-120 or DEL when Razon
// has at most 40 characters, FS, "           RIF: " followed by Rif.
QByteArray fiscalizaPayload(const QString &razon, const QString &rif);
// Hidden "Certifica": 0x83, FS, serial.
QByteArray button3Payload(const QString &serial);
// Hidden "INTERV": 0xBF, FS, 0xE6.
QByteArray button4Payload();
// Hidden "Int Aud": 0xBD, FS, 0xE6.
QByteArray button8Payload();

} // namespace fiscal::commands
