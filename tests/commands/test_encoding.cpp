// Field encodings, the Descuento conversion and the "Cambia tasa" guard code.

#include "base/fiscalerror.h"
#include "commands/configuration.h"
#include "commands/documents.h"
#include "commands/encoding.h"
#include "support/notation.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace fiscal::commands;

namespace {

// The 19 entries of `opciones`, as Unicode texts of the window.
const QStringList kStatusOptions = {
    QStringLiteral("‘N’= datos de los contadores"),
    QStringLiteral("‘E’= valor de ventas exentas"),
    QStringLiteral("‘A’= valor de base imponible general + impuestos"),
    QStringLiteral("‘B’= valor de base imponible reducido + impuestos"),
    QStringLiteral("‘C’= valor de base imponible aumentado + impuestos"),
    QStringLiteral("‘D’= valor de descuentos + impuestos"),
    QStringLiteral("´O´= valor de exento de devlucion"),
    QStringLiteral("´P´= valor base imponible general + impuesto devolucion"),
    QStringLiteral("´Q´= valor base imponible reducido + impuesto devolucion"),
    QStringLiteral("´R´= valor base imponible aumentado + impuesto devolucion"),
    QStringLiteral("’F’= near end papel de recibo"),
    QStringLiteral("‘J’= near end papel de auditoria."),
    QStringLiteral("‘S’= desactiva el autocutter."),
    QStringLiteral("‘U’= Verifica si hay papel en el slip de la impresora."),
    QStringLiteral("´T´= Ultimo Numero de Devolucion"),
    QStringLiteral("´U´= IGTF fac/nc"),
    QStringLiteral("´V´= Version"),
    QStringLiteral("'G' = Jumper y UFcomp"),
    QStringLiteral("'W' = tasas"),
};

// Runs the action and gives the text of the FiscalError it throws. If nothing is thrown the result
// is a marker that matches no expected message, so a missing error fails the comparison; an
// exception of another type passes through to Qt Test.
QString errorText(const std::function<void()> &action)
{
    try {
        action();
    } catch (const fiscal::FiscalError &error) {
        return error.text();
    }
    return QStringLiteral("<no error>");
}

} // namespace

class TestEncoding : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the slot of the same name plus _data and runs it once per row,
    // so the two have to be renamed together.
    void formatFixed_data();
    void formatFixed();
    void formatFixedLongText();

    void windows1252HighTable_data();
    void windows1252HighTable();
    void windows1252Others_data();
    void windows1252Others();
    void windows1252RoundTrip();

    void itemLine();
    void emptyFieldRule();
    void characterAtPositions();

    void statusLetters_data();
    void statusLetters();
    void registerLetters_data();
    void registerLetters();
    void auditTypes_data();
    void auditTypes();
    void memoryModes_data();
    void memoryModes();
    void endorsementLetters_data();
    void endorsementLetters();

    void discount_data();
    void discount();
    void discountErrors_data();
    void discountErrors();
    void currencyValues();

    void crcCheckValue();
    void guardCodeValues_data();
    void guardCodeValues();
    void guardCodeIgnoresDay();
    void guardCodeErrors_data();
    void guardCodeErrors();
};

// The rows fix a rule on text, not on numbers: the first point or comma is removed, the next
// places characters are kept, missing ones are filled with 0 and the rest is dropped. Nothing is
// checked for being a digit.
void TestEncoding::formatFixed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");

    QTest::newRow("1, 3") << "1" << 3 << "1000";
    QTest::newRow("1000, 2") << "1000" << 2 << "100000";
    QTest::newRow("12,5, 2") << "12,5" << 2 << "1250";
    // Cut, not rounded: 12 and the first two of 345 give 1234, and the next row turns 0.999 into
    // 099, not 100.
    QTest::newRow("12.345, 2") << "12.345" << 2 << "1234";
    QTest::newRow("0.999, 2") << "0.999" << 2 << "099";
    QTest::newRow("5., 2") << "5." << 2 << "500";
    QTest::newRow(".5, 3") << ".5" << 3 << "500";
    QTest::newRow("empty, 2") << "" << 2 << "00";
    QTest::newRow("empty, 3") << "" << 3 << "000";
    // The sign is an ordinary character of the whole part and stays in front.
    QTest::newRow("-3, 2") << "-3" << 2 << "-300";
    // The comma is the first separator here, so the whole part is 1 and the decimals are 000.50,
    // of which two are kept: 100.
    QTest::newRow("1,000.50, 2") << "1,000.50" << 2 << "100";
    // The second point counts as a decimal: after the first one comes 2.3, cut to "2.", which
    // gives "12.".
    QTest::newRow("1.2.3, 2") << "1.2.3" << 2 << "12.";
    QTest::newRow("abc, 2") << "abc" << 2 << "abc00";
    QTest::newRow("space 7, 2") << " 7" << 2 << " 700";
    // Further rows of the edge cases of the field encodings.
    QTest::newRow("2,5, 3") << "2,5" << 3 << "2500";
    QTest::newRow("99.999, 2") << "99.999" << 2 << "9999";
    QTest::newRow("1100, 2") << "1100" << 2 << "110000";
    QTest::newRow("10000, 2") << "10000" << 2 << "1000000";
    QTest::newRow("007, 2") << "007" << 2 << "00700";
    // A place is a full character, not a UTF-16 unit. Counting units would use up both places on
    // the emoji and lose the 5.
    QTest::newRow("surrogate pair is one place")
        << QStringLiteral("1.😀5x") << 2 << QStringLiteral("1😀5");
}

void TestEncoding::formatFixed()
{
    QFETCH(QString, text);
    QFETCH(int, places);
    QFETCH(QString, expected);
    QCOMPARE(FormatFixed(text, places), expected);
}

// Neither part has a length limit: 300 digits before the comma come out whole, and 1000 decimals
// are still cut to the places asked for.
void TestEncoding::formatFixedLongText()
{
    const QString whole(300, QLatin1Char('9'));
    QCOMPARE(FormatFixed(whole + QStringLiteral(",12345"), 2), whole + QStringLiteral("12"));
    QCOMPARE(FormatFixed(whole, 3), whole + QStringLiteral("000"));
    const QString decimals(1000, QLatin1Char('5'));
    QCOMPARE(FormatFixed(QStringLiteral("1.") + decimals, 3), QStringLiteral("1555"));
}

void TestEncoding::windows1252HighTable_data()
{
    QTest::addColumn<uint>("codePoint");
    QTest::addColumn<int>("byte");

    // The characters for bytes 0x80 to 0x9F, in byte order, so entry i belongs to byte 0x80 + i.
    // The five bytes to which Windows-1252 assigns no character (0x81, 0x8D, 0x8F, 0x90 and 0x9D)
    // stand for the control character of the same value, which keeps the conversion reversible.
    const uint table[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    for (int i = 0; i < 32; ++i) {
        // Addition binds tighter than the stream operator, so the second value is the sum, an int
        // as its column demands.
        QTest::addRow("U+%04X -> 0x%02X", table[i], 0x80 + i) << table[i] << 0x80 + i;
    }
}

void TestEncoding::windows1252HighTable()
{
    QFETCH(uint, codePoint);
    QFETCH(int, byte);
    // Each entry of the table lies in the basic plane, so a single UTF-16 unit is enough.
    const QString text{QChar(char16_t(codePoint))};
    QCOMPARE(toWindows1252(text), QByteArray(1, static_cast<char>(byte)));
    QCOMPARE(fromWindows1252(QByteArray(1, static_cast<char>(byte))), text);
}

// These rows go one way only, from text to bytes: a character replaced by ? cannot be brought
// back.
void TestEncoding::windows1252Others_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("ascii") << QStringLiteral("producto Exento") << QByteArray("producto Exento");
    QTest::newRow("opening quote") << QStringLiteral("‘") << wire("<x91>");
    QTest::newRow("closing quote") << QStringLiteral("’") << wire("<x92>");
    QTest::newRow("acute accent") << QStringLiteral("´") << wire("<xB4>");
    QTest::newRow("latin-1 letters") << QStringLiteral("ñÁü") << wire("<xF1><xC1><xFC>");
    QTest::newRow("no-break space") << QStringLiteral("\u00A0") << wire("<xA0>");
    QTest::newRow("euro in text") << QStringLiteral("5€") << wire("5<x80>");
    QTest::newRow("FS and DEL unchanged") << QStringLiteral("a\x1C\x7F") << wire("a<FS><DEL>");
    QTest::newRow("no byte: A macron") << QStringLiteral("\u0100") << QByteArray("?");
    // Byte 0x80 is taken by the euro sign, so U+0080 has no byte, unlike U+0081, which keeps its
    // own value in the table above.
    QTest::newRow("no byte: C1 control U+0080") << QStringLiteral("\u0080") << QByteArray("?");
    QTest::newRow("no byte: CJK") << QStringLiteral("a\u4E2Db") << QByteArray("a?b");
    // One character that cannot be encoded gives one ?, although it takes two units in the string.
    QTest::newRow("surrogate pair is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    // An unpaired surrogate is replaced on its own; the letter after it must not be swallowed as
    // its other half.
    QTest::newRow("lone high surrogate")
        << (QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b")) << QByteArray("a?b");
    QTest::newRow("lone low surrogate")
        << (QString(QChar(0xDE00)) + QStringLiteral("b")) << QByteArray("?b");
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestEncoding::windows1252Others()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(toWindows1252(text), expected);
}

// Each of the 256 byte values has to survive decoding and encoding. This would break if two bytes
// shared a character or if one of the five unassigned bytes decoded to a replacement character.
void TestEncoding::windows1252RoundTrip()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    QCOMPARE(toWindows1252(fromWindows1252(all)), all);
}

void TestEncoding::itemLine()
{
    // The second argument is sent with three places and the third with two, so "1" becomes 1000
    // and "1000" becomes 100000. The fourth goes out as given, and the mark and three DEL fields
    // close the line.
    QCOMPARE(
        itemLinePayload(QStringLiteral("producto Exento"), QStringLiteral("1"),
                        QStringLiteral("1000"), QStringLiteral("0000"), ItemMark::Sale),
        wire("B<FS>producto Exento<FS>1000<FS>100000<FS>0000<FS>M<FS><DEL><FS><DEL><FS><DEL>"));
    // With all texts empty the two numeric fields still carry their zeros, 000 and 00, while the
    // first and fourth stay empty instead of becoming DEL: the rule tested next is not applied to
    // them. The void mark differs from the sale mark only in case.
    QCOMPARE(itemLinePayload(QString(), QString(), QString(), QString(), ItemMark::Void),
             wire("B<FS><FS>000<FS>00<FS><FS>m<FS><DEL><FS><DEL><FS><DEL>"));
}

// Only a text of no characters becomes DEL; a single space counts as content. Applying the rule to
// its own result changes nothing.
void TestEncoding::emptyFieldRule()
{
    const QString del(QChar(0x7F));
    QCOMPARE(applyEmptyFieldRule(QString()), del);
    QCOMPARE(applyEmptyFieldRule(del), del);
    QCOMPARE(applyEmptyFieldRule(QStringLiteral(" ")), QStringLiteral(" "));
    QCOMPARE(applyEmptyFieldRule(QStringLiteral("linea")), QStringLiteral("linea"));
}

// Positions count from 1 and in full characters, so after an emoji the next letter is at 2, not 3.
// A position before the first or past the last gives an empty result, not an error, and the
// character comes back as its Windows-1252 byte.
void TestEncoding::characterAtPositions()
{
    QCOMPARE(characterAt(QStringLiteral("‘A’"), 1), wire("<x91>"));
    QCOMPARE(characterAt(QStringLiteral("‘A’"), 2), QByteArray("A"));
    QCOMPARE(characterAt(QStringLiteral("‘A’"), 4), QByteArray());
    QCOMPARE(characterAt(QStringLiteral("😀A"), 2), QByteArray("A"));
    QCOMPARE(characterAt(QString(), 1), QByteArray());
    QCOMPARE(characterAt(QStringLiteral("x"), 0), QByteArray());
}

void TestEncoding::statusLetters_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("letter");

    // One letter per entry of kStatusOptions, in the same order, so a change to the list needs the
    // same change here. Each is the second character of its entry, whatever style of quote stands
    // first. U occurs twice, for entries 14 and 16.
    const char *letters = "NEABCDOPQRFJSUTUVGW";
    for (int i = 0; i < kStatusOptions.size(); ++i) {
        QTest::addRow("entry %d", i + 1) << i << kStatusOptions.at(i) << QByteArray(1, letters[i]);
    }
    QTest::newRow("none picked, entry 1 shown") << -1 << QString() << QByteArray();
    // Without a picked index the text is ignored, even if it is that of a valid entry.
    QTest::newRow("none picked, stray text") << -1 << kStatusOptions.at(0) << QByteArray();
}

void TestEncoding::statusLetters()
{
    QFETCH(int, index);
    QFETCH(QString, entry);
    QFETCH(QByteArray, letter);
    QCOMPARE(statusOptionLetter(index, entry), letter);
}

// The letter is the character code of A plus the index, running on through ASCII without a jump
// between upper and lower case: 65 + 26 = 91 is [, 65 + 31 = 96 is the backquote and 65 + 32 = 97
// is a.
void TestEncoding::registerLetters_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("letter");

    QTest::newRow("A") << 0 << QByteArray("A");
    QTest::newRow("K") << 10 << QByteArray("K");
    // From here on the row names are numbers three above the index: 11 is named 14 and 57 is named
    // 60.
    QTest::newRow("14") << 11 << QByteArray("L");
    QTest::newRow("28") << 25 << QByteArray("Z");
    QTest::newRow("29") << 26 << QByteArray("[");
    QTest::newRow("34") << 31 << wire("<x60>");
    QTest::newRow("35") << 32 << QByteArray("a");
    QTest::newRow("60") << 57 << QByteArray("z");
    // The same sum with -1 gives 64, the @ sign, so here an empty choice still sends a character,
    // unlike in the status options.
    QTest::newRow("none picked") << -1 << QByteArray("@");
}

void TestEncoding::registerLetters()
{
    QFETCH(int, index);
    QFETCH(QByteArray, letter);
    QCOMPARE(registerLetter(index), letter);
}

void TestEncoding::auditTypes_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("type");

    const char *entries[] = {"1 Factura",         "2 Nota de Credito",   "3 No fiscal",
                             "4 Reporte Memoria", "5 Reporte Auditoria", "6 Reporte Z",
                             "7 Resumen DIA"};
    // The type is the index plus one in decimal, which matches the digit that opens each entry.
    for (int i = 0; i < 7; ++i)
        QTest::newRow(entries[i]) << i << QByteArray::number(i + 1);
    // Again the plain sum: -1 + 1 = 0.
    QTest::newRow("none picked") << -1 << QByteArray("0");
}

void TestEncoding::auditTypes()
{
    QFETCH(int, index);
    QFETCH(QByteArray, type);
    QCOMPARE(auditDocumentType(index), type);
}

// The mode is the first character of the text shown, whether it was picked or typed. Typed text is
// neither checked against the known modes nor changed to upper case.
void TestEncoding::memoryModes_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("mode");

    QTest::newRow("D Por Dia") << "D Por Dia" << QByteArray("D");
    QTest::newRow("M Por Mes") << "M Por Mes" << QByteArray("M");
    QTest::newRow("C Por PC") << "C Por PC" << QByteArray("C");
    QTest::newRow("typed M") << "M" << QByteArray("M");
    QTest::newRow("typed x") << "x" << QByteArray("x");
    // The character is encoded like other text, so a typographic quote becomes its Windows-1252
    // byte 0x91.
    QTest::newRow("typed quote") << QStringLiteral("‘Z") << wire("<x91>");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestEncoding::memoryModes()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, mode);
    QCOMPARE(memoryReportMode(shown), mode);
}

// Here the letter is the second character, as the first is the opening quote, curly or straight.
// Nothing checks that it is a quote, so "xQ" gives Q, and a text of one character gives an empty
// letter.
void TestEncoding::endorsementLetters_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("letter");

    QTest::newRow("item A") << QStringLiteral("‘A’= Endoso c/datos cuenta") << QByteArray("A");
    QTest::newRow("item B") << QStringLiteral("‘B’= Endoso c/Datos Cliente") << QByteArray("B");
    QTest::newRow("item C") << QStringLiteral("‘C’= Endoso c/Datos Banco") << QByteArray("C");
    QTest::newRow("item D") << QStringLiteral("'D'= Endoso Normal") << QByteArray("D");
    QTest::newRow("default text") << QStringLiteral("‘A’= Endoso para banco") << QByteArray("A");
    QTest::newRow("typed") << QStringLiteral("xQ") << QByteArray("Q");
    QTest::newRow("one character") << QStringLiteral("X") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void TestEncoding::endorsementLetters()
{
    QFETCH(QString, shown);
    QFETCH(QByteArray, letter);
    QCOMPARE(endorsementTypeLetter(shown), letter);
}

void TestEncoding::discount_data()
{
    QTest::addColumn<QString>("montod");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QByteArray>("amount");

    // The amount is 100 less the typed value, times 1000000: 12.5 leaves 87.5 and gives 87500000.
    // The typed value is first rounded to four decimals. Above 100 nothing is sent, at exactly 100
    // a 0 is sent, and a negative value gives more than 100000000.
    struct Row {
        const char *text;
        bool sent;
        // Empty in the rows where nothing is sent; discount() does not compare it there.
        const char *amount;
    };
    // Written with "." for the point; each row runs with "." and, translated, with ",".
    const Row rows[] = {
        {"10", true, "90000000"},
        {"12.5", true, "87500000"},
        {"99.9999", true, "100"},
        {"100", true, "0"},
        {"0", true, "100000000"},
        {"-10", true, "110000000"},
        {"1000", false, ""},
        {"100.0001", false, ""},
        {"100.00001", true, "0"},        // rounds down to 100
        {"100.00005", false, ""},        // rounds up to 100.0001
        {"99.99995", true, "0"},         // half away from zero: 100.0000
        {"99.99994", true, "100"},       // 99.9999
        {"-0.00005", true, "100000100"}, // half away from zero: -0.0001
        {"-0.00004", true, "100000000"},
        {".5", true, "99500000"},
        {"5.", true, "95000000"},
        {"+10", true, "90000000"},
        {"  10  ", true, "90000000"},
        {"-0", true, "100000000"},
        {"0010", true, "90000000"},
        {"-922337103.6854", true, "922337203685400"},
        {"922337203685477.5807", false, ""},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromLatin1(row.text);
        QTest::addRow("'%s' point", row.text) << text << row.sent << QByteArray(row.amount);
        // A text without a point would read the same in both forms, so it gets one row only.
        if (text.contains(QLatin1Char('.'))) {
            QString comma = text;
            comma.replace(QLatin1Char('.'), QLatin1Char(','));
            QTest::addRow("'%s' comma", qPrintable(comma))
                << comma << row.sent << QByteArray(row.amount);
        }
    }
}

void TestEncoding::discount()
{
    QFETCH(QString, montod);
    QFETCH(bool, sent);
    QFETCH(QByteArray, amount);
    // The separator is taken from the text itself; a text with neither gets the point, where the
    // choice makes no difference.
    const QChar point = montod.contains(QLatin1Char(',')) ? QLatin1Char(',') : QLatin1Char('.');
    const std::optional<QByteArray> result = discountAmount(montod, point);
    QCOMPARE(result.has_value(), sent);
    if (sent) {
        QCOMPARE(*result, amount);
        // The payload has to carry the very amount checked above, between the code passed in and
        // the fixed closing fields.
        QCOMPARE(*descuentoPayload(montod, QStringLiteral("1234567890"), point),
                 wire("D<FS>1234567890<FS>") + amount + wire("<FS>D<FS><DEL>"));
    } else {
        // A value above 100 is a quiet refusal: no payload, and no exception either.
        QVERIFY(!descuentoPayload(montod, QStringLiteral("1234567890"), point));
    }
}

void TestEncoding::discountErrors_data()
{
    QTest::addColumn<QString>("montod");
    QTest::addColumn<QChar>("point");
    QTest::addColumn<QString>("error");

    // Two messages for two stages: this one when the text cannot be read as a currency value, the
    // next when it can but the calculation leaves the range.
    const QString notFloat = QStringLiteral("'%1' is not a valid floating point value");
    const QString invalidOp = QStringLiteral("Invalid floating point operation");
    const QChar dot = QLatin1Char('.');
    const QChar comma = QLatin1Char(',');
    QTest::newRow("letters") << "abc" << dot << notFloat.arg("abc");
    QTest::newRow("empty") << "" << dot << notFloat.arg("");
    // The message quotes the text as typed, with its blanks, although blanks around a number are
    // accepted.
    QTest::newRow("blank") << "  " << dot << notFloat.arg("  ");
    QTest::newRow("sign alone") << "-" << dot << notFloat.arg("-");
    QTest::newRow("point alone") << "." << dot << notFloat.arg(".");
    QTest::newRow("point where the region uses comma") << "12.5" << comma << notFloat.arg("12.5");
    QTest::newRow("comma where the region uses point") << "12,5" << dot << notFloat.arg("12,5");
    QTest::newRow("thousands separator") << "1,000.5" << dot << notFloat.arg("1,000.5");
    QTest::newRow("two points") << "1.2.3" << dot << notFloat.arg("1.2.3");
    // Stricter than a usual floating point parser: no exponent and, further down, no tab around
    // the number.
    QTest::newRow("exponent") << "1e2" << dot << notFloat.arg("1e2");
    QTest::newRow("two signs") << "--1" << dot << notFloat.arg("--1");
    QTest::newRow("inner blank") << "1 0" << dot << notFloat.arg("1 0");
    QTest::newRow("tab") << "\t10" << dot << notFloat.arg("\t10");
    // One ten-thousandth above the largest currency value, so the text itself is refused.
    QTest::newRow("above the currency range")
        << "922337203685477.5808" << dot << notFloat.arg("922337203685477.5808");
    QTest::newRow("far above the range")
        << "99999999999999999999999" << dot << notFloat.arg("99999999999999999999999");
    // A message quotes at most 200 characters of a text, however long the edit held.
    QTest::newRow("a megabyte of text") << QString(1024 * 1024, QLatin1Char('x')) << dot
                                        << notFloat.arg(QString(200, QLatin1Char('x')) + u'…');
    QTest::newRow("below the currency range")
        << "-922337203685477.5809" << dot << notFloat.arg("-922337203685477.5809");
    // The text is valid, but 100 + 922337103.6855 = 922337203.6855, and times 1000000 that is
    // 922337203685500, above the currency limit of 922337203685477.5807. With .6854 the result is
    // 922337203685400 and still fits, as a row of discount_data() shows.
    QTest::newRow("amount overflows") << "-922337103.6855" << dot << invalidOp;
    QTest::newRow("amount overflows, comma") << "-922337103,6855" << comma << invalidOp;
    // Rounding comes before the calculation: .68545 becomes .6855, half away from zero, and so
    // overflows like the row above.
    QTest::newRow("amount overflows after rounding") << "-922337103.68545" << dot << invalidOp;
    // The smallest value can be read, but subtracting it from 100 already leaves the range.
    QTest::newRow("currency minimum") << "-922337203685477.5808" << dot << invalidOp;
}

void TestEncoding::discountErrors()
{
    QFETCH(QString, montod);
    QFETCH(QChar, point);
    QFETCH(QString, error);
    QCOMPARE(errorText([&] { descuentoPayload(montod, QStringLiteral("x"), point); }), error);
}

// The result is the value times 10000 as an integer: 12,5 gives 125000. In the second line
// -0.00015 is -1.5 ten-thousandths and rounds away from zero to -2.
void TestEncoding::currencyValues()
{
    QCOMPARE(currencyTenThousandths(QStringLiteral("12,5"), QLatin1Char(',')), 125000);
    QCOMPARE(currencyTenThousandths(QStringLiteral("-0.00015"), QLatin1Char('.')), -2);
    QCOMPARE(currencyTenThousandths(QStringLiteral("922337203685477.5807"), QLatin1Char('.')),
             std::numeric_limits<qint64>::max());
    // The size of this value without its sign does not fit a qint64, so a parser that builds the
    // positive number first and negates it at the end would fail here.
    QCOMPARE(currencyTenThousandths(QStringLiteral("-922337203685477.5808"), QLatin1Char('.')),
             std::numeric_limits<qint64>::min());
}

void TestEncoding::crcCheckValue()
{
    // 29B1 is the published check value of this CRC for the digits 1 to 9. The empty input gives
    // the starting value FFFF, as no final step changes it.
    QCOMPARE(crc16CcittFalse(QByteArray("123456789")), quint16(0x29B1));
    QCOMPARE(crc16CcittFalse(QByteArray()), quint16(0xFFFF));
}

void TestEncoding::guardCodeValues_data()
{
    QTest::addColumn<QString>("aa");
    QTest::addColumn<QString>("mm");
    QTest::addColumn<QString>("dd");
    QTest::addColumn<QString>("t1");
    QTest::addColumn<QString>("t2");
    QTest::addColumn<QString>("t3");
    QTest::addColumn<QString>("code");

    // Values from an independent CRC-16/CCITT-FALSE implementation.
    QTest::newRow("defaults, March 2024") << "24"
                                          << "03"
                                          << "05"
                                          << "1600"
                                          << "0800"
                                          << "3100"
                                          << "AA23";
    QTest::newRow("December 2025") << "25"
                                   << "12"
                                   << "01"
                                   << "1600"
                                   << "0800"
                                   << "3100"
                                   << "3ADD";
    QTest::newRow("t1 changed") << "24"
                                << "03"
                                << "05"
                                << "1800"
                                << "0800"
                                << "3100"
                                << "F959";
    QTest::newRow("short t1 padded with 0x00") << "24"
                                               << "03"
                                               << "05"
                                               << "16"
                                               << "0800"
                                               << "3100"
                                               << "F3BA";
    // Empty rates are no error; they still give a code.
    QTest::newRow("empty rates") << "24"
                                 << "03"
                                 << "05"
                                 << ""
                                 << ""
                                 << ""
                                 << "7E74";
    // The three date texts are joined before they are read: 1, 2 and 34 make 1234, so the borders
    // between the edits do not matter, only the first four characters.
    QTest::newRow("first four of the joined text") << "1"
                                                   << "2"
                                                   << "34"
                                                   << "1600"
                                                   << "0800"
                                                   << "3100"
                                                   << "D3AE";
    // The four characters become four bytes in Windows-1252, so this rate needs no padding. In
    // UTF-8 they would take more bytes and change the code.
    QTest::newRow("Windows-1252 rate characters") << "24"
                                                  << "03"
                                                  << "05" << QStringLiteral("€ñ‘x") << "0800"
                                                  << "3100"
                                                  << "7A9F";
    // The code is always four upper case hexadecimal digits here, so a CRC of 14 is written 000E,
    // not E.
    QTest::newRow("leading zeros") << "56"
                                   << "05"
                                   << "01"
                                   << "1600"
                                   << "0800"
                                   << "3100"
                                   << "000E";
    QTest::newRow("small value") << "78"
                                 << "12"
                                 << "01"
                                 << "1600"
                                 << "0800"
                                 << "3100"
                                 << "0020";
}

void TestEncoding::guardCodeValues()
{
    QFETCH(QString, aa);
    QFETCH(QString, mm);
    QFETCH(QString, dd);
    QFETCH(QString, t1);
    QFETCH(QString, t2);
    QFETCH(QString, t3);
    QFETCH(QString, code);
    QCOMPARE(guardCode(aa, mm, dd, t1, t2, t3), code);
}

// Year and month already supply the four characters, so the day is never read: even "xx" or an
// empty text gives the same code and no error. The last check makes sure that the month does
// count.
void TestEncoding::guardCodeIgnoresDay()
{
    const QString base = guardCode("24", "03", "05", "1600", "0800", "3100");
    for (const char *day : {"01", "31", "", "xx", "9"})
        QCOMPARE(guardCode("24", "03", QString::fromLatin1(day), "1600", "0800", "3100"), base);
    QVERIFY(guardCode("24", "04", "05", "1600", "0800", "3100") != base);
}

// The four characters are read one by one from the left, and the message quotes only the first
// that is not a digit: "0a" is reported as 'a'.
void TestEncoding::guardCodeErrors_data()
{
    QTest::addColumn<QString>("aa");
    QTest::addColumn<QString>("mm");
    QTest::addColumn<QString>("dd");
    QTest::addColumn<QString>("error");

    QTest::newRow("letter in mm") << "24"
                                  << "0a"
                                  << "05"
                                  << "'a' is not a valid integer value";
    QTest::newRow("letter first in mm") << "24"
                                        << "x3"
                                        << "05"
                                        << "'x' is not a valid integer value";
    QTest::newRow("space in aa") << " 4"
                                 << "03"
                                 << "05"
                                 << "' ' is not a valid integer value";
    // A character that is missing is reported as an empty quote. The next row does the same with
    // 243, where the fourth one is absent.
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "'' is not a valid integer value";
    QTest::newRow("three characters") << "2"
                                      << "4"
                                      << "3"
                                      << "'' is not a valid integer value";
    // Signs and spaces are not digits here, although a number parser would accept them.
    QTest::newRow("sign") << "-1"
                          << "03"
                          << "05"
                          << "'-' is not a valid integer value";
    // The message has to quote the whole emoji; half of its surrogate pair would be broken text.
    QTest::newRow("character outside the basic plane")
        << "2" << QStringLiteral("😀1") << "05"
        << QStringLiteral("'😀' is not a valid integer value");
}

void TestEncoding::guardCodeErrors()
{
    QFETCH(QString, aa);
    QFETCH(QString, mm);
    QFETCH(QString, dd);
    QFETCH(QString, error);
    QCOMPARE(errorText([&] { guardCode(aa, mm, dd, "1600", "0800", "3100"); }), error);
    // The fields run in another order than the arguments of guardCode(): rates first, then day,
    // month and year. All are texts, so a swap would compile and show only in the results.
    RateChangeEdits edits{"1600", "0800", "3100", dd, mm, aa};
    // The payload builder has to let the error of the guard code through unchanged.
    QCOMPARE(errorText([&] { cambiatasaPayload(edits); }), error);
}

// As Q_OBJECT is used in a source file, the moc output is included below the class it describes.
QTEST_MAIN(TestEncoding)
#include "test_encoding.moc"
