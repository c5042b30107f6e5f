/*
 * Builds the payload bytes of the cheque, endorsement and slip commands: one code byte, then
 * FS-separated fields converted to Windows-1252. Both cheque commands share one field list, so a
 * change to it alters both. The payload functions do not apply the cb1 rule themselves; the caller
 * runs benAfterPress first and passes its result in ben.
 */
#include "commands/cheques.h"

#include "commands/encoding.h"

namespace fiscal::commands {

namespace {

QByteArray cheque(quint8 code, const ChequeEdits &e)
{
    return joinFields(code, {
                                toWindows1252(e.mon),
                                toWindows1252(e.ben),
                                toWindows1252(e.fec),
                                "E",
                                toWindows1252(e.c1),
                                toWindows1252(e.c2),
                                toWindows1252(e.c3),
                                toWindows1252(e.c4),
                            });
}

} // namespace

QString benAfterPress(const QString &ben, bool cb1)
{
    // Appends on each call: once the result is written back to the edit, a second press leaves two
    // carriage returns.
    return cb1 ? ben + QLatin1Char('\r') : ben;
}

QByteArray chequePayload(const ChequeEdits &edits)
{
    return cheque(0xAA, edits);
}

QByteArray cheque2Payload(const ChequeEdits &edits, const QString &campo1, const QString &campo2)
{
    // campo1 and campo2 follow the eight shared fields, as fields nine and ten.
    return appendFields(cheque(0xAC, edits), {toWindows1252(campo1), toWindows1252(campo2)});
}

QByteArray btendosoPayload(const QString &campo1, const QString &campo2, const QString &campo3,
                           const QString &tipoendosoShown)
{
    return joinFields(0xAB, {
                                toWindows1252(campo1),
                                toWindows1252(campo2),
                                toWindows1252(campo3),
                                endorsementTypeLetter(tipoendosoShown),
                            });
}

QByteArray slipONPayload()
{
    return joinFields(0xA0, {});
}

QByteArray slipOFFPayload()
{
    return joinFields(0xA1, {});
}

QByteArray volteaPayload()
{
    return joinFields('V', {});
}

} // namespace fiscal::commands
