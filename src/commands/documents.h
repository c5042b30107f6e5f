#pragma once
// Fiscal and non-fiscal document commands.
// Buttons served: "Abre Doc Fiscal" (btabrefiscal), "Abre NC" (Devolucion), the item lines
// "Exento"/"Anu" (btrenglon, Dev), "IVA G"/"Anu" (veng, devg), "IVA R"/"Anu" (venr, devr),
// "IVA A"/"Anu" (vena, deva), "percibido"/"Anu" (Button32, Button31), "Texto Adicional"
// (Tfiscal), "Pago" (Button21), "Sub Total" (Button14), "Pago" (Pago), "Cancelar Doc"
// (CancelaDoc), hidden "Descuento" (Descuento, Descuento2), hidden "Promociones" (Promocion),
// "Total Doc" (bttotal), "Total Doc IGTF" (bttotaligtf), "Cierre Parcial" (parcial),
// "Cierre P IGTF" (cierrePigtf), "IVA PERCIBIDO" (Button25), hidden "Total Economico"
// (toteconomico), "Barra" (Barra), "AbreNF" (AbreNF), "LineaNF" (LineaNF), "CierraNF" (CierraNF).

#include <QByteArray>
#include <QChar>
#include <QString>

#include <optional>

namespace fiscal::commands {

// The six customer edits, read in this order when they are read at all.
struct CustomerData {
    QString razon;
    QString rif;
    QString comp;
    QString maqui;
    QString fecha;
    QString hora;
};

// The three edits of one item line: description, quantity, amount.
struct ItemLineEdits {
    QString description;
    QString quantity;
    QString amount;
};

// "Abre Doc Fiscal": the customer data only when `datoscliente` is ticked, else six DEL.
QByteArray btabrefiscalPayload(bool datoscliente, const CustomerData &customer);
// "Abre NC": always with the customer data.
QByteArray devolucionPayload(const CustomerData &customer);

// Item lines; `ivaItemN` is the current text of item N of the radio group `IVA` (not the
// selected item). Edits: Descripcion/cantidad/monto, desg/cang/mong, desr/canr/monr,
// desa/cana/mona, Edit9/Edit10/Edit11.
QByteArray btrenglonPayload(const ItemLineEdits &line, const QString &ivaItem0);
QByteArray devPayload(const ItemLineEdits &line, const QString &ivaItem0);
QByteArray vengPayload(const ItemLineEdits &line, const QString &ivaItem1);
QByteArray devgPayload(const ItemLineEdits &line, const QString &ivaItem1);
QByteArray venrPayload(const ItemLineEdits &line, const QString &ivaItem2);
QByteArray devrPayload(const ItemLineEdits &line, const QString &ivaItem2);
QByteArray venaPayload(const ItemLineEdits &line, const QString &ivaItem3);
QByteArray devaPayload(const ItemLineEdits &line, const QString &ivaItem3);
// Perceived-tax lines: rate "0001" whatever `IVA` holds.
QByteArray button32Payload(const ItemLineEdits &line);
QByteArray button31Payload(const ItemLineEdits &line);

// "Texto Adicional": "A", FS, textadic, FS, "S".
QByteArray tfiscalPayload(const QString &textadic);
// "Pago" (Button21): "A", FS, montop, FS, "S".
QByteArray button21Payload(const QString &montop);
// "Sub Total": "C".
QByteArray button14Payload();
// "Pago" (Pago): "D", FS, "COBRANZA", FS, montop, FS, "T", FS, DEL.
QByteArray pagoPayload(const QString &montop);
// "Cancelar Doc": "D", FS, "COBRANZA", FS, monto, FS, "C", FS, DEL.
QByteArray cancelaDocPayload(const QString &monto);

// The value of `montod` in ten-thousandths, read like the platform's currency conversion.
// A number is: optional spaces, an optional "+" or "-", decimal digits with at most one
// `decimalPoint` among them (at least one digit in all, "5" "5," ",5" are numbers), optional
// spaces. No thousands separators, no exponent, no other blanks. More than four decimals are
// rounded half away from zero. Anything else, or a value outside the signed 64-bit count of
// ten-thousandths, throws FiscalError("'<text>' is not a valid floating point value").
qint64 currencyTenThousandths(const QString &text, QChar decimalPoint);
// The discount amount (100 - v) x 1,000,000 in plain digits, or nothing when v > 100.
// Throws as currencyTenThousandths, and FiscalError("Invalid floating point operation") when
// the amount does not fit a signed 64-bit count of ten-thousandths.
std::optional<QByteArray> discountAmount(const QString &montod, QChar decimalPoint);
// Hidden "Descuento": "D", FS, edbarra, FS, amount, FS, "D", FS, DEL; nothing above 100.
// The window passes QLocale::system().decimalPoint().
std::optional<QByteArray> descuentoPayload(const QString &montod, const QString &edbarra,
                                           QChar decimalPoint);
// Hidden "Descuento" (Descuento2): "D", FS, DEL, FS, eddesc, FS, "D", FS, DEL.
QByteArray descuento2Payload(const QString &eddesc);
// Hidden "Promociones": "D", FS, "PROMOCION", FS, monto, FS, "P", FS, selected IVA item text.
QByteArray promocionPayload(const QString &monto, const QString &selectedIvaItem);

// "Total Doc": "E", FS, "T".
QByteArray bttotalPayload();
// "Total Doc IGTF": "E", FS, "U", FS, FormatFixed(eddesc, 2).
QByteArray bttotaligtfPayload(const QString &eddesc);
// "Cierre Parcial": "E", FS, "A".
QByteArray parcialPayload();
// "Cierre P IGTF": "E", FS, "B", FS, FormatFixed(eddesc, 2).
QByteArray cierrePigtfPayload(const QString &eddesc);
// "IVA PERCIBIDO": "E", FS, "B", FS, FormatFixed(mtoper, 2), FS.
QByteArray button25Payload(const QString &mtoper);
// Hidden "Total Economico": "E", FS, "E".
QByteArray toteconomicoPayload();

// "Barra": "T", FS, edbarra.
QByteArray barraPayload(const QString &edbarra);
// "AbreNF": "H".
QByteArray abreNFPayload();
// "LineaNF": "I", FS, edlinea; nothing when edlinea is empty.
std::optional<QByteArray> lineaNFPayload(const QString &edlinea);
// "CierraNF": "J", FS, DEL.
QByteArray cierraNFPayload();

} // namespace fiscal::commands
