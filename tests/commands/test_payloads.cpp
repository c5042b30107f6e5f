// The payload of every command button for the default control texts of the window, and
// the edge cases that matter.

#include "commands/cheques.h"
#include "commands/configuration.h"
#include "commands/documents.h"
#include "commands/encoding.h"
#include "commands/network.h"
#include "commands/reports.h"
#include "support/notation.h"

#include <QtTest>

#include <optional>

using namespace fiscal::commands;

namespace {

// The default texts of the window. `maqui`, `serial` and the date edits are the
// window's choice or today's date: fixed samples here.
struct Defaults {
    // The first six fields of the payload opened by "@" are filled from these, in this order.
    // Editing a sample here also means editing the expected strings of the rows that print it.
    CustomerData customer{"DEMO DEMO DEMO", "J000000000", "0000001",
                          "ABC1234567",     "12/10/2019", "12:25"};
    // Quantity goes out with three decimal places and amount with two, both without a separator,
    // so "1" becomes 1000 and "1000" becomes 100000 in the rows below.
    ItemLineEdits exento{"producto Exento", "1", "1000"};
    ItemLineEdits lineG{"producto Tasa 16", "1", "100"};
    ItemLineEdits lineR{"producto Tasa 8", "1", "10"};
    ItemLineEdits lineA{"producto Tasa 31", "1", "1"};
    ItemLineEdits perceived{"Producto Percibido", "1", "100"};
    // The rows index this list by position: 0 for exento, 1 for lineG, 2 for lineR and 3 for
    // lineA. Reordering it would pair items with the wrong rate.
    QStringList iva{"0000", "1600", "0800", "3100"};
    int ivaSelected = 1;
    QString textadic = "producto de prueba";
    QString montop = "Pago 1000.00";
    QString monto = "1000";
    QString montod = "1000";
    QString edbarra = "1234567890";
    // The same text is encoded in two ways: Descuento2 sends it as typed, 1100, while bttotaligtf
    // and cierrePigtf add two decimal places and send 110000.
    QString eddesc = "1100";
    QString mtoper = "10000";
    QString edlinea = "linea de prueba texto";

    QString desf = "060101", hasf = "060101", desn = "0001", hasn = "0001";
    QString modmem = "D Por Dia";
    QString ednum = "00000000";
    // An index of -1 stands for a list with nothing selected. The payload carries the index plus
    // one, so -1 gives "0" and 6 gives "7".
    int edtipd = -1;
    int opciones = -1;
    QString edfecha = "110515", edhora = "060001";
    // The register letter is "A" plus the index, so -1 lands one code before "A", which is "@".
    // Index 11 gives "L" and index 57 gives "z".
    int cbreg = -1;

    ChequeEdits cheque{"", "", "", "1", "1", "1", "1"};
    bool cb1 = false;
    QString campo1 = "Campo 1", campo2 = "Campo 2", campo3 = "Campo 3";
    // Only the second character of this text is sent, the letter between the quotes. The
    // typographic quotes count as one character each, so the text has to stay a QString literal
    // and not be read byte by byte.
    QString tipoendoso = QStringLiteral("‘A’= Endoso para banco");

    // The first three texts travel as they are. The others reach the payload at most through the
    // four hex digits that close it.
    RateChangeEdits rates{"1600", "0800", "3100", "05", "03", "24"};
    int tcc = 0;
    // An empty text makes the line buttons send DEL as their last field instead of leaving that
    // field empty.
    QString lineEdit; // Edit1 to Edit8 start empty
    QString serial = "XYZ7654321";

    QString nzc = "0";
    QString ssid, pass;
    QString passcom;
    // The leading number is the selected index and travels plus one: 0 is sent as "1" and 1 as
    // "2". The four addresses follow in this order, as typed.
    IpSettings ip{0, "001001001001", "255255255000", "001001001001", "008008008008"};
    int radioantena = 0;
};

// Takes an optional so that "nothing is sent" stays distinct from "an empty payload is sent". A
// plain QByteArray converts to an optional with a value, so builders of either kind can be passed
// here.
void addRow(const char *name, const std::optional<QByteArray> &payload, const char *expected)
{
    // The values must be streamed in the order and with the types that addColumns() declares. A
    // null expected text is tested before wire() is called, so wire() gets only real strings, and
    // the unused payload column is filled with an empty array on both sides.
    QTest::newRow(name) << payload.has_value() << payload.value_or(QByteArray())
                        << (expected != nullptr) << (expected ? wire(expected) : QByteArray());
}

// Passed as the expected text when pressing the button must send nothing. It is typed as const
// char * so that it fits addRow() directly.
constexpr const char *kNothing = nullptr;

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data to fill its table. The helpers are declared outside the slots section, so they are not
// taken for tests.
class TestPayloads : public QObject {
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void edgeCases_data();
    void edgeCases();
    void ahoraTexts();
    void benAfterPressRule();
    void maskedPayloads_data();
    void maskedPayloads();
    void lineButtonKeepsDel();

private:
    void addColumns();
    void compareRow();
};

// Shared by the two tables that addRow() fills. It has to run before the first row is added,
// because newRow() needs the columns to exist.
void TestPayloads::addColumns()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("expectedSent");
    QTest::addColumn<QByteArray>("expected");
}

// Reads the current row by column name, so the variable names here must match the strings in
// addColumns().
void TestPayloads::compareRow()
{
    QFETCH(bool, sent);
    QFETCH(QByteArray, payload);
    QFETCH(bool, expectedSent);
    QFETCH(QByteArray, expected);
    // Compared first, so a button that wrongly sends or withholds its payload is reported as such
    // and not as a difference in bytes.
    QCOMPARE(sent, expectedSent);
    QCOMPARE(payload, expected);
}

void TestPayloads::defaults_data()
{
    addColumns();
    const Defaults d;
    // The decimal separator is handed to the builder explicitly, so the discount rows do not
    // depend on the locale of the machine that runs the test.
    const QChar point = QLatin1Char('.');

    // Documents
    addRow("btabrefiscal, box not ticked", btabrefiscalPayload(false, d.customer),
           "@<FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS>T<FS><DEL><FS><DEL>");
    addRow("btabrefiscal, box ticked", btabrefiscalPayload(true, d.customer),
           "@<FS>DEMO DEMO DEMO<FS>J000000000<FS>0000001<FS>ABC1234567<FS>12/10/2019<FS>12:25"
           "<FS>T<FS><DEL><FS><DEL>");
    // There is no box argument here: the customer texts are sent in every case, and the letter D
    // takes the place of T.
    addRow("Devolucion", devolucionPayload(d.customer),
           "@<FS>DEMO DEMO DEMO<FS>J000000000<FS>0000001<FS>ABC1234567<FS>12/10/2019<FS>12:25"
           "<FS>D<FS><DEL><FS><DEL>");
    addRow("btrenglon", btrenglonPayload(d.exento, d.iva[0]),
           "B<FS>producto Exento<FS>1000<FS>100000<FS>0000<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    // Differs from the btrenglon row only in the lower-case m. The same holds for the other pairs
    // of item rows, so a change to the shared item format must show up in both.
    addRow("Dev", devPayload(d.exento, d.iva[0]),
           "B<FS>producto Exento<FS>1000<FS>100000<FS>0000<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    addRow("veng", vengPayload(d.lineG, d.iva[1]),
           "B<FS>producto Tasa 16<FS>1000<FS>10000<FS>1600<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("devg", devgPayload(d.lineG, d.iva[1]),
           "B<FS>producto Tasa 16<FS>1000<FS>10000<FS>1600<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    addRow("venr", venrPayload(d.lineR, d.iva[2]),
           "B<FS>producto Tasa 8<FS>1000<FS>1000<FS>0800<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("devr", devrPayload(d.lineR, d.iva[2]),
           "B<FS>producto Tasa 8<FS>1000<FS>1000<FS>0800<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    addRow("vena", venaPayload(d.lineA, d.iva[3]),
           "B<FS>producto Tasa 31<FS>1000<FS>100<FS>3100<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("deva", devaPayload(d.lineA, d.iva[3]),
           "B<FS>producto Tasa 31<FS>1000<FS>100<FS>3100<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    // No rate is passed in: the builder itself supplies the fixed 0001.
    addRow("Button32", button32Payload(d.perceived),
           "B<FS>Producto Percibido<FS>1000<FS>10000<FS>0001<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("Button31", button31Payload(d.perceived),
           "B<FS>Producto Percibido<FS>1000<FS>10000<FS>0001<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    addRow("Tfiscal", tfiscalPayload(d.textadic), "A<FS>producto de prueba<FS>S");
    addRow("Button21", button21Payload(d.montop), "A<FS>Pago 1000.00<FS>S");
    addRow("Button14", button14Payload(), "C");
    // The amount field is not parsed as a number here, so the words in the text go out with it.
    addRow("Pago", pagoPayload(d.montop), "D<FS>COBRANZA<FS>Pago 1000.00<FS>T<FS><DEL>");
    addRow("CancelaDoc", cancelaDocPayload(d.monto), "D<FS>COBRANZA<FS>1000<FS>C<FS><DEL>");
    // The sample of 1000 exceeds the limit of 100 for a percentage, so the default texts yield no
    // payload. Values that do get through are in edgeCases_data().
    addRow("Descuento", descuentoPayload(d.montod, d.edbarra, point), kNothing);
    addRow("Descuento2", descuento2Payload(d.eddesc), "D<FS><DEL><FS>1100<FS>D<FS><DEL>");
    addRow("Promocion", promocionPayload(d.monto, d.iva[d.ivaSelected]),
           "D<FS>PROMOCION<FS>1000<FS>P<FS>1600");
    addRow("bttotal", bttotalPayload(), "E<FS>T");
    addRow("bttotaligtf", bttotaligtfPayload(d.eddesc), "E<FS>U<FS>110000");
    addRow("parcial", parcialPayload(), "E<FS>A");
    addRow("cierrePigtf", cierrePigtfPayload(d.eddesc), "E<FS>B<FS>110000");
    // Unlike cierrePigtf, this payload ends with a separator after the amount, which leaves an
    // empty last field.
    addRow("Button25", button25Payload(d.mtoper), "E<FS>B<FS>1000000<FS>");
    addRow("toteconomico", toteconomicoPayload(), "E<FS>E");
    addRow("Barra", barraPayload(d.edbarra), "T<FS>1234567890");
    addRow("AbreNF", abreNFPayload(), "H");
    addRow("LineaNF", lineaNFPayload(d.edlinea), "I<FS>linea de prueba texto");
    addRow("CierraNF", cierraNFPayload(), "J<FS><DEL>");

    // Reports, queries and services
    addRow("btrepz", btrepzPayload(), "9<FS>Z<FS>T");
    addRow("btrepx", btrepxPayload(), "9<FS>X<FS>T");
    // Only the first character of the mode text is sent, here the D of "D Por Dia".
    addRow("repMemNF", repMemNFPayload(d.desf, d.hasf, d.modmem), ":<FS>060101<FS>060101<FS>D");
    addRow("RepMemoriaNumero", repMemoriaNumeroPayload(d.desn, d.hasn, d.modmem),
           ";<FS>0001<FS>0001<FS>D");
    addRow("Button15", button15Payload(d.edtipd, d.ednum), "<xBA><FS>0<FS>00000000");
    addRow("estatus", estatusPayload(d.opciones, QString()), "8<FS>");
    addRow("BtSerial", btSerialPayload(), "<x80>");
    addRow("Leereloj", leerelojPayload(), "Y");
    addRow("btcambiofecha", btcambiofechaPayload(d.edfecha, d.edhora), "X<FS>110515<FS>060001");
    addRow("Cortar", cortarPayload(), "K");
    addRow("Gaveta", gavetaPayload(), "{");
    addRow("Button1", button1Payload(), "P");
    addRow("Button23", button23Payload(d.cbreg), "<x82><FS>@");
    addRow("Button24", button24Payload(), "<x82><FS>>");
    addRow("Button5", button5Payload(), "<xBF>");
    addRow("btreset (raw)", btresetBytes(), "<x07><x08><x09><x0A><x0B><x0C><x0D><x0E>");
    addRow("ints (raw)", intsBytes(), "SS");
    addRow("intr (raw)", intrBytes(), "RR");
    addRow("intq (raw)", intqBytes(), "QQ");
    addRow("Logo", logoPayload(), "U");
    addRow("Display471", display471Payload(d.edlinea), "Q<FS>linea de prueba texto");

    // Cheques, endorsements and slip
    ChequeEdits cheque = d.cheque;
    // The window's rule for this field is applied before the payload is built. With cb1 false it
    // returns the text unchanged.
    cheque.ben = benAfterPress(cheque.ben, d.cb1);
    addRow("Cheque", chequePayload(cheque), "<xAA><FS><FS><FS><FS>E<FS>1<FS>1<FS>1<FS>1");
    addRow("Cheque2", cheque2Payload(cheque, d.campo1, d.campo2),
           "<xAC><FS><FS><FS><FS>E<FS>1<FS>1<FS>1<FS>1<FS>Campo 1<FS>Campo 2");
    addRow("btendoso", btendosoPayload(d.campo1, d.campo2, d.campo3, d.tipoendoso),
           "<xAB><FS>Campo 1<FS>Campo 2<FS>Campo 3<FS>A");
    addRow("SlipON", slipONPayload(), "<xA0>");
    addRow("SLIPOFF", slipOFFPayload(), "<xA1>");
    addRow("Voltea", volteaPayload(), "V");

    // Configuration
    addRow("cambiatasa", cambiatasaPayload(d.rates), "r<FS>1600<FS>0800<FS>3100<FS>AA23");
    addRow("Button33", button33Payload(d.tcc), "<x81><FS>F");
    // The builder receives the empty text itself, so these rows prove that it applies the DEL rule
    // without help from the caller. The thirteen line buttons differ only in their command
    // character and line number.
    addRow("Button10", button10Payload(d.lineEdit), "q<FS>1<FS><DEL>");
    addRow("Button11", button11Payload(d.lineEdit), "q<FS>2<FS><DEL>");
    addRow("Button12", button12Payload(d.lineEdit), "q<FS>3<FS><DEL>");
    addRow("Button13", button13Payload(d.lineEdit), "]<FS>1<FS><DEL>");
    addRow("Button16", button16Payload(d.lineEdit), "]<FS>2<FS><DEL>");
    addRow("Button17", button17Payload(d.lineEdit), "]<FS>3<FS><DEL>");
    addRow("Button18", button18Payload(d.lineEdit), "]<FS>4<FS><DEL>");
    addRow("Button19", button19Payload(d.lineEdit), "]<FS>5<FS><DEL>");
    addRow("Button26", button26Payload(d.lineEdit), "^<FS>1<FS><DEL>");
    addRow("Button27", button27Payload(d.lineEdit), "^<FS>2<FS><DEL>");
    addRow("Button28", button28Payload(d.lineEdit), "^<FS>3<FS><DEL>");
    addRow("Button29", button29Payload(d.lineEdit), "^<FS>4<FS><DEL>");
    addRow("Button30", button30Payload(d.lineEdit), "^<FS>5<FS><DEL>");
    // The name is split after 40 characters into two fields. This one fits in the first, so the
    // second holds DEL.
    addRow("Fiscaliza", fiscalizaPayload(d.customer.razon, d.customer.rif),
           "<x91><FS>DEMO DEMO DEMO<FS><DEL><FS>           RIF: J000000000");
    addRow("Button3", button3Payload(d.serial), "<x83><FS>XYZ7654321");
    addRow("Button4", button4Payload(), "<xBF><FS><xE6>");
    addRow("Button8", button8Payload(), "<xBD><FS><xE6>");

    // Network module
    addRow("Button37", button37Payload(), "<xB8>");
    addRow("Button36", button36Payload(), "<xB9>");
    addRow("Button34", button34Payload(d.nzc), "<xBC><FS>0");
    addRow("Button20", button20Payload(), "<xBD>");
    // Empty texts stay empty fields here; the DEL rule of the line buttons does not apply.
    addRow("Button35", button35Payload(d.ssid, d.pass).payload, "<xBE><FS><FS>");
    addRow("Button7", button7Payload(), "<xC0>");
    addRow("Button40", button40Payload(d.ip),
           "<xC1><FS>1<FS>001001001001<FS>255255255000<FS>001001001001<FS>008008008008");
    addRow("Button41", button41Payload(), "<xC2>");
    addRow("Button6", button6Payload(), "<xC3>");
    addRow("Button39", button39Payload(), "<xC4>");
    addRow("Button42", button42Payload(), "<xC5>");
    addRow("Button43", button43Payload(), "<xC6>");
    addRow("Button45", button45Payload(), "<xC7>");
    addRow("setantena", setantenaPayload(d.radioantena), "<xC8><FS>I");
    addRow("Button44", button44Payload(), "<xCA>");
    addRow("Button9", button9Payload(d.passcom).payload, "<xBB><FS>");
}

void TestPayloads::defaults()
{
    compareRow();
}

void TestPayloads::edgeCases_data()
{
    addColumns();
    const Defaults d;
    const QChar point = QLatin1Char('.');
    const QChar comma = QLatin1Char(',');
    const CustomerData empty;

    // Field encodings
    ItemLineEdits exento = d.exento;
    addRow("percibido ignores IVA", button32Payload(d.perceived),
           "B<FS>Producto Percibido<FS>1000<FS>10000<FS>0001<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    // The rate is whatever text the caller passes, not a value looked up in a fixed list, so an
    // edited rate must reach the payload.
    addRow("IVA G after t1 = 1800", vengPayload(d.lineG, "1800"),
           "B<FS>producto Tasa 16<FS>1000<FS>10000<FS>1800<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("Anu G after t1 = 1800", devgPayload(d.lineG, "1800"),
           "B<FS>producto Tasa 16<FS>1000<FS>10000<FS>1800<FS>m<FS><DEL><FS><DEL><FS><DEL>");
    // An emptied rate gives an empty field, neither DEL nor 0000.
    addRow("IVA G after t1 emptied", vengPayload(d.lineG, ""),
           "B<FS>producto Tasa 16<FS>1000<FS>10000<FS><FS>M<FS><DEL><FS><DEL><FS><DEL>");
    // A comma works as a separator as well as a point. "2,5" is padded to three places and gives
    // 2500, while "99.999" is cut to two and gives 9999; rounding would have given 10000.
    exento.quantity = "2,5";
    exento.amount = "99.999";
    addRow("quantity 2,5 amount 99.999", btrenglonPayload(exento, d.iva[0]),
           "B<FS>producto Exento<FS>2500<FS>9999<FS>0000<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    // With no digits only the padding is left: 000 for the three places of the quantity and 00 for
    // the two of the amount.
    exento.quantity = "";
    exento.amount = "";
    addRow("empty quantity and amount", btrenglonPayload(exento, d.iva[0]),
           "B<FS>producto Exento<FS>000<FS>00<FS>0000<FS>M<FS><DEL><FS><DEL><FS><DEL>");
    addRow("Estatus, entry 1 picked",
           estatusPayload(0, QStringLiteral("‘N’= datos de los contadores")), "8<FS>N");
    addRow("Estatus, entry 14",
           estatusPayload(13,
                          QStringLiteral("‘U’= Verifica si hay papel en el slip de la impresora.")),
           "8<FS>U");
    // This entry is quoted with acute accents instead of curly quotes. The letter is found by its
    // position, so the kind of quote makes no difference.
    addRow("Estatus, entry 16", estatusPayload(15, QStringLiteral("´U´= IGTF fac/nc")), "8<FS>U");
    addRow("Registro, entry 14", button23Payload(11), "<x82><FS>L");
    addRow("Registro, entry 60", button23Payload(57), "<x82><FS>z");
    addRow("Memoria AUD, 7 Resumen DIA", button15Payload(6, d.ednum), "<xBA><FS>7<FS>00000000");
    addRow("Memoria F, typed M", repMemNFPayload(d.desf, d.hasf, "M"),
           ":<FS>060101<FS>060101<FS>M");
    // The character is sent as typed: it is neither checked against the known modes nor turned
    // into upper case.
    addRow("Memoria #, typed x", repMemoriaNumeroPayload(d.desn, d.hasn, "x"),
           ";<FS>0001<FS>0001<FS>x");
    addRow("Memoria F, empty mode", repMemNFPayload(d.desf, d.hasf, ""),
           ":<FS>060101<FS>060101<FS>");

    // Documents
    addRow("Abre Doc Fiscal unticked, empty edits", btabrefiscalPayload(false, empty),
           "@<FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS>T<FS><DEL><FS><DEL>");
    CustomerData noName = d.customer;
    // With the box ticked an empty name is sent as an empty field. DEL appears only when the box
    // is not ticked.
    noName.razon.clear();
    addRow("Abre Doc Fiscal ticked, empty Razon", btabrefiscalPayload(true, noName),
           "@<FS><FS>J000000000<FS>0000001<FS>ABC1234567<FS>12/10/2019<FS>12:25"
           "<FS>T<FS><DEL><FS><DEL>");
    addRow("Abre NC, empty edits", devolucionPayload(empty),
           "@<FS><FS><FS><FS><FS><FS><FS>D<FS><DEL><FS><DEL>");
    addRow("Promociones, third item selected", promocionPayload(d.monto, d.iva[2]),
           "D<FS>PROMOCION<FS>1000<FS>P<FS>0800");
    addRow("Promociones, t2 edited", promocionPayload(d.monto, "0900"),
           "D<FS>PROMOCION<FS>1000<FS>P<FS>0900");
    // What is sent is the share left after the discount, times 1000000: 100 - 10 = 90 gives
    // 90000000, and 12,5 leaves 87.5, which gives 87500000.
    addRow("Descuento 10", descuentoPayload("10", d.edbarra, point),
           "D<FS>1234567890<FS>90000000<FS>D<FS><DEL>");
    addRow("Descuento 12,5 with comma", descuentoPayload("12,5", d.edbarra, comma),
           "D<FS>1234567890<FS>87500000<FS>D<FS><DEL>");
    // The limit is inclusive: exactly 100 is still sent, with nothing left to pay, while the next
    // row shows that 100.0001 is refused.
    addRow("Descuento 100", descuentoPayload("100", d.edbarra, point),
           "D<FS>1234567890<FS>0<FS>D<FS><DEL>");
    addRow("Descuento 100.0001", descuentoPayload("100.0001", d.edbarra, point), kNothing);
    // An empty line is not sent at all, but a single space is text and goes out. Display471
    // differs: it sends its command even with an empty field.
    addRow("LineaNF empty", lineaNFPayload(""), kNothing);
    addRow("LineaNF space", lineaNFPayload(" "), "I<FS> ");
    addRow("Total Doc IGTF 12,34", bttotaligtfPayload("12,34"), "E<FS>U<FS>1234");
    addRow("IVA PERCIBIDO empty", button25Payload(""), "E<FS>B<FS>00<FS>");
    // Each of these characters takes one byte in Windows-1252: ñ is F1 and € is 80. UTF-8 would
    // give two and three bytes.
    addRow("Barra, Windows-1252 text", barraPayload(QStringLiteral("año€")), "T<FS>a<xF1>o<x80>");

    // Reports, queries and services
    addRow("Display, empty edlinea", display471Payload(""), "Q<FS>");
    addRow("Cambio de Fecha, empty", btcambiofechaPayload("", ""), "X<FS><FS>");

    // Cheques, endorsements and slip
    ChequeEdits named = d.cheque;
    // The cheque amount is not run through the decimal encoding, so the comma the user typed
    // survives.
    named.mon = "12,50";
    named.ben = benAfterPress("Juan", true);
    addRow("Cheque 1, comma amount, cb1 once", chequePayload(named),
           "<xAA><FS>12,50<FS>Juan<CR><FS><FS>E<FS>1<FS>1<FS>1<FS>1");
    // Feeds the earlier result back in, as a second press would, so the carriage returns add up
    // and the payload holds two.
    named.ben = benAfterPress(named.ben, true);
    addRow("Cheque 2, cb1 twice", cheque2Payload(named, d.campo1, d.campo2),
           "<xAC><FS>12,50<FS>Juan<CR><CR><FS><FS>E<FS>1<FS>1<FS>1<FS>1<FS>Campo 1<FS>Campo 2");
    addRow("Endoso, fourth item",
           btendosoPayload(d.campo1, d.campo2, d.campo3, "'D'= Endoso Normal"),
           "<xAB><FS>Campo 1<FS>Campo 2<FS>Campo 3<FS>D");
    // A text of one character has no second one to send. The builder must leave the field empty
    // rather than read past the end.
    addRow("Endoso, one character", btendosoPayload(d.campo1, d.campo2, d.campo3, "X"),
           "<xAB><FS>Campo 1<FS>Campo 2<FS>Campo 3<FS>");
    addRow("Endoso, empty fields", btendosoPayload("", "", "", ""), "<xAB><FS><FS><FS><FS>");

    // Configuration
    RateChangeEdits rates = d.rates;
    // The closing digits stay AA23, which shows that dd plays no part in them. The edits below
    // build on the same object, so this value remains in the later rows.
    rates.dd = "31";
    addRow("Cambia tasa, other day", cambiatasaPayload(rates), "r<FS>1600<FS>0800<FS>3100<FS>AA23");
    rates.t1 = "1800";
    addRow("Cambia tasa, t1 = 1800", cambiatasaPayload(rates), "r<FS>1800<FS>0800<FS>3100<FS>F959");
    rates.aa = "78";
    rates.mm = "12";
    // Puts back the value changed for the row above, so that the next result comes from the new aa
    // and mm alone.
    rates.t1 = "1600";
    // A small result must still fill four hex digits, hence 0020 and not 20.
    addRow("Cambia tasa, leading zeros", cambiatasaPayload(rates),
           "r<FS>1600<FS>0800<FS>3100<FS>0020");
    addRow("Tipo Contrib, No Sujeto", button33Payload(1), "<x81><FS>N");
    addRow("Tipo Contrib, Ordinario", button33Payload(2), "<x81><FS> ");
    // Only the indexes 0, 1 and 2 have a letter: F, N and a space. Anything outside, on either
    // side, must send nothing.
    addRow("Tipo Contrib, index 3", button33Payload(3), kNothing);
    addRow("Tipo Contrib, index -1", button33Payload(-1), kNothing);
    addRow("line button, space", button13Payload(" "), "]<FS>1<FS> ");
    // The text is already DEL when it reaches the builder, which must pass it on once and not add
    // another.
    addRow("line button, DEL kept", button26Payload(applyEmptyFieldRule("")), "^<FS>1<FS><DEL>");
    addRow("line button, text", button19Payload("hola"), "]<FS>5<FS>hola");
    // Exactly the length of the first name field. The rows below append to it to show where the
    // split falls: one more character moves "Z" alone into the second field.
    const QString forty(40, QLatin1Char('N'));
    addRow(
        "Fiscaliza, 40 characters", fiscalizaPayload(forty, d.customer.rif),
        "<x91><FS>NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN<FS><DEL><FS>           RIF: J000000000");
    addRow("Fiscaliza, 41 characters", fiscalizaPayload(forty + "Z", d.customer.rif),
           "<x91><FS>NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN<FS>Z<FS>           RIF: J000000000");
    addRow("Fiscaliza, 100 characters", fiscalizaPayload(forty + QString(60, QLatin1Char('s')), ""),
           "<x91><FS>NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN<FS>"
           "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss<FS>           RIF: ");
    // The second field is limited to 80 characters, so the last 10 of the 90 that remain after the
    // split are dropped.
    addRow("Fiscaliza, 130 characters", fiscalizaPayload(forty + QString(90, QLatin1Char('s')), ""),
           "<x91><FS>NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN<FS>"
           "ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss"
           "<FS>           RIF: ");
    addRow("Fiscaliza, empty Razon and Rif", fiscalizaPayload("", ""),
           "<x91><FS><FS><DEL><FS>           RIF: ");

    // Network module
    IpSettings manual = d.ip;
    manual.dhcpSelectedIndex = 1;
    addRow("SET IP, Manual", button40Payload(manual),
           "<xC1><FS>2<FS>001001001001<FS>255255255000<FS>001001001001<FS>008008008008");
    // The addresses are neither padded nor checked: dots are kept and an empty text gives an empty
    // field. The index set above still applies, so the mode stays 2.
    manual.ip = "10.0.0.1";
    manual.dns = "";
    addRow("SET IP, odd addresses", button40Payload(manual),
           "<xC1><FS>2<FS>10.0.0.1<FS>255255255000<FS>001001001001<FS>");
    addRow("Set Antena, Externa", setantenaPayload(1), "<xC8><FS>E");
    addRow("Enviar Z, empty", button34Payload(""), "<xBC><FS>");
    addRow("SET WIFI, both set", button35Payload("Casa", QStringLiteral("clave€")).payload,
           "<xBE><FS>Casa<FS>clave<x80>");
}

void TestPayloads::edgeCases()
{
    compareRow();
}

// Dates are written as year, month and day, and times as hours, minutes and seconds, each part
// padded to two digits.
void TestPayloads::ahoraTexts()
{
    ClockTexts texts = btactualTexts(QDate(2024, 3, 5), QTime(14, 7, 9));
    QCOMPARE(texts.edfecha, QStringLiteral("240305"));
    QCOMPARE(texts.edhora, QStringLiteral("140709"));
    // The overload that takes a QDateTime must give the same format. The samples are chosen for
    // their zeros: year 09 and midnight.
    texts = btactualTexts(QDateTime(QDate(2009, 12, 31), QTime(0, 0, 0)));
    QCOMPARE(texts.edfecha, QStringLiteral("091231"));
    QCOMPARE(texts.edhora, QStringLiteral("000000"));
    // The year is counted from 2000 and its width is a minimum, so 2100 gives 100 and the text
    // grows to seven digits.
    texts = btactualTexts(QDate(2100, 1, 2), QTime(23, 59, 58));
    QCOMPARE(texts.edfecha, QStringLiteral("1000102"));
    QCOMPARE(texts.edhora, QStringLiteral("235958"));
}

// Pressing with the flag set appends one carriage return each time, even to an empty text. With
// the flag clear nothing is added and nothing already there is removed.
void TestPayloads::benAfterPressRule()
{
    QCOMPARE(benAfterPress("Juan", false), QStringLiteral("Juan"));
    QCOMPARE(benAfterPress("Juan", true), QStringLiteral("Juan\r"));
    QCOMPARE(benAfterPress(benAfterPress("", true), true), QStringLiteral("\r\r"));
    QCOMPARE(benAfterPress("Juan\r", false), QStringLiteral("Juan\r"));
}

// The mask length must equal the number of payload bytes the password takes up at the end. It
// counts encoded bytes, not bytes of the UTF-8 source, and leaves out the network name.
void TestPayloads::maskedPayloads_data()
{
    QTest::addColumn<QByteArray>("builtPayload");
    QTest::addColumn<qsizetype>("builtMaskLength");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qsizetype>("maskLength");
    // Qt Test requires each streamed value to have the exact type of its column. The qsizetype
    // parameter converts the plain int literals of the rows, which would not match if streamed
    // directly.
    const auto row = [](const char *name, const MaskedPayload &built, const char *payload,
                        qsizetype maskLength) {
        QTest::newRow(name) << built.payload << built.maskLength << wire(payload) << maskLength;
    };
    // Seven characters become seven bytes, so the mask is 7; in UTF-8 the same password would take
    // 10.
    row("SET WIFI, single-byte password", button35Payload("Casa", QStringLiteral("clave€ñ")),
        "<xBE><FS>Casa<FS>clave<x80><xF1>", 7);
    // The emoji is two UTF-16 units in the QString but is replaced by a single "?". Taking the
    // length of the QString would give 3, one more than the bytes sent.
    row("SET WIFI, no byte for a character", button35Payload("Casa", QStringLiteral("a😀")),
        "<xBE><FS>Casa<FS>a?", 2);
    // With no password the mask is 0, although the payload still carries the network name.
    row("SET WIFI, no password", button35Payload("Casa", ""), "<xBE><FS>Casa<FS>", 0);
    row("SET WIFI, nothing", button35Payload("", ""), "<xBE><FS><FS>", 0);
    row("Envar Pass, 40 characters",
        button9Payload(QStringLiteral("Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-")),
        "<xBB><FS>Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-", 40);
    row("Envar Pass, single-byte password", button9Payload(QStringLiteral("€ñ")),
        "<xBB><FS><x80><xF1>", 2);
    row("Envar Pass, no byte for a character", button9Payload(QStringLiteral("a😀")), "<xBB><FS>a?",
        2);
    row("Envar Pass, empty", button9Payload(""), "<xBB><FS>", 0);
}

// Payload and mask length are checked for the same built object, since a mask is only right for
// the bytes it goes with.
void TestPayloads::maskedPayloads()
{
    QFETCH(QByteArray, builtPayload);
    QFETCH(qsizetype, builtMaskLength);
    QFETCH(QByteArray, payload);
    QFETCH(qsizetype, maskLength);
    QCOMPARE(builtPayload, payload);
    QCOMPARE(builtMaskLength, maskLength);
}

void TestPayloads::lineButtonKeepsDel()
{
    // The window writes the rule's result back; the next press finds DEL and sends it again.
    QString edit4;
    edit4 = applyEmptyFieldRule(edit4);
    QCOMPARE(edit4, QString(QChar(0x7F)));
    QCOMPARE(button13Payload(edit4), wire("]<FS>1<FS><DEL>"));
    // Applying the rule a second time must change nothing, because DEL is no longer an empty text.
    edit4 = applyEmptyFieldRule(edit4);
    QCOMPARE(button26Payload(edit4), wire("^<FS>1<FS><DEL>"));
}

// Generates main(), which runs the slots above. The moc include after it is needed because a class
// with Q_OBJECT is defined in a .cpp file, and without it the meta-object code would not be linked
// in.
QTEST_MAIN(TestPayloads)
#include "test_payloads.moc"
