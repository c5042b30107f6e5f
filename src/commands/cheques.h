#pragma once
// Cheque, endorsement and slip commands.
// Buttons served: "Cheque 1" (Cheque), "Cheque 2" (Cheque2), "Endoso" (btendoso),
// "Slip ON" (SlipON), "SLIP OFF" (SLIPOFF), hidden "Voltea Cheque" (Voltea).

#include <QByteArray>
#include <QString>

namespace fiscal::commands {

// The edits both cheque commands read, in payload order. `ben` is the text after the `cb1`
// rule (benAfterPress), which the window has written back into the edit.
struct ChequeEdits {
    QString mon;
    QString ben;
    QString fec;
    QString c1;
    QString c2;
    QString c3;
    QString c4;
};

// The `cb1` rule, applied first by both cheque buttons: with `cb1` ticked, `ben` gets one
// carriage return appended; the window writes the result back into `ben` (it stays there).
QString benAfterPress(const QString &ben, bool cb1);

// "Cheque 1": 0xAA, FS, mon, FS, ben, FS, fec, FS, "E", FS, c1, FS, c2, FS, c3, FS, c4.
QByteArray chequePayload(const ChequeEdits &edits);
// "Cheque 2": 0xAC, the same fields, then FS, campo1, FS, campo2.
QByteArray cheque2Payload(const ChequeEdits &edits, const QString &campo1, const QString &campo2);
// "Endoso": 0xAB, FS, campo1, FS, campo2, FS, campo3, FS, character 2 of the shown text of
// `tipoendoso` (empty when the text is shorter).
QByteArray btendosoPayload(const QString &campo1, const QString &campo2, const QString &campo3,
                           const QString &tipoendosoShown);
// "Slip ON": 0xA0.
QByteArray slipONPayload();
// "SLIP OFF": 0xA1.
QByteArray slipOFFPayload();
// Hidden "Voltea Cheque": "V".
QByteArray volteaPayload();

} // namespace fiscal::commands
