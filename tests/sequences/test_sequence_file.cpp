// The sequence file on its own: what is written, what reads back, what is refused and where, and
// steps made from what the traffic history keeps.

#include "commands/network.h"
#include "commands/reports.h"
#include "history/traffichistory.h"
#include "link/frame.h"
#include "link/traffic.h"
#include "sequences/sequencefile.h"

#include <QRegularExpression>
#include <QTest>

using fiscal::SequenceStep;
using namespace std::chrono_literals;

// Checks the text form of step lists by writing steps, parsing text, and comparing both with
// literal lines, steps and error messages written out in the tables. Most tests are a pair: a
// `_data` slot fills a table, and the slot of the same name runs once per row, fetching columns by
// the names given there. The small builders below make the expected steps, so a row states just
// what differs from a default step. Tests that start from traffic put one entry into a history of
// their own, turn that row into a step, and follow it through writing and password filling. No
// state passes from one row to the next.
Q_DECLARE_METATYPE(SequenceStep)
Q_DECLARE_METATYPE(std::optional<SequenceStep>)

namespace {

using Steps = QList<SequenceStep>;

// Takes the literal by reference so that its length is known at compile time. A plain `const char
// *` conversion would stop at the first zero byte, and "\x02\x02\x00" would lose its third byte.
template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the terminating zero the compiler adds, hence N - 1.
    return QByteArray(text, N - 1);
}

// Leaves password, time-out and framing as SequenceStep sets them by default, so changing those
// defaults changes what most rows here expect.
SequenceStep frame(const QString &caption, const QByteArray &payload)
{
    SequenceStep step;
    step.caption = caption;
    step.payload = payload;
    return step;
}

// Like the two builders after it, takes the step by value and returns the changed copy, so calls
// can be nested in any order without touching the step passed in.
SequenceStep withPassword(SequenceStep step)
{
    step.password = true;
    return step;
}

SequenceStep withTimeout(SequenceStep step, std::chrono::milliseconds timeout)
{
    step.timeout = timeout;
    return step;
}

SequenceStep unframed(SequenceStep step)
{
    step.framed = false;
    return step;
}

fiscal::ReplyCheck status(const QByteArray &value)
{
    return {fiscal::ReplyCheck::Kind::Status, 1, value, {}};
}

fiscal::ReplyCheck errorWord(const QByteArray &value)
{
    return {fiscal::ReplyCheck::Kind::Error, 2, value, {}};
}

fiscal::ReplyCheck equals(int field, const QByteArray &value)
{
    return {fiscal::ReplyCheck::Kind::Equals, field, value, {}};
}

fiscal::ReplyCheck matches(int field, const QString &pattern)
{
    return {fiscal::ReplyCheck::Kind::Matches, field, {}, pattern};
}

SequenceStep withChecks(SequenceStep step, const QList<fiscal::ReplyCheck> &checks)
{
    step.checks = checks;
    return step;
}

QByteArray everyByte()
{
    QByteArray all;
    // The counter is an int because a char cannot reach 256, so a char counter would never end the
    // loop.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

// The file's lines after the comment line writeSequence puts first.
QStringList stepLines(const QString &file)
{
    // "# c\nA\t9\n" splits into "# c", "A\t9" and "". The first is dropped as a comment and the
    // last as the trace of the final line end, which leaves "A\t9".
    QStringList lines = file.split(QLatin1Char('\n'));
    // A malformed file gives a one-line list holding the reason instead of failing here, so the
    // caller's QCOMPARE prints that reason next to the line it expected.
    if (lines.size() < 2 || !lines.first().startsWith(QLatin1Char('#')))
        return {QStringLiteral("(no comment line first)")};
    lines.removeFirst();
    // Skipping every leading "#" line cannot hide a step, because a caption starting with "#" is
    // written with a space before it.
    while (lines.size() > 0 && lines.first().startsWith(QLatin1Char('#')))
        lines.removeFirst();
    // split() leaves an empty last element only when the text ends in "\n". Anything else there
    // means the last line was not closed.
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {QStringLiteral("(no line end at the end)")};
    lines.removeLast();
    return lines;
}

// The fixed time handed to each history as its clock, so the rows do not depend on when the test
// runs.
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 30, 0));

} // namespace

class TestSequenceFile final : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void emptySteps();
    void writtenLines_data();
    void writtenLines();
    void sameFormsAsEnviado();
    void reading_data();
    void reading();
    void refused_data();
    void refused();
    void captions_data();
    void captions();
    void fromHistory_data();
    void fromHistory();
    void notAFrame_data();
    void notAFrame();
    void unframedWrites_data();
    void unframedWrites();
    void filledPassword_data();
    void filledPassword();
};

void TestSequenceFile::roundTrip_data()
{
    QTest::addColumn<Steps>("steps");

    QTest::newRow("no steps") << Steps{};
    QTest::newRow("every byte in one payload") << Steps{frame(QStringLiteral("Todo"), everyByte())};
    QTest::newRow("every byte, unframed")
        << Steps{unframed(frame(QStringLiteral("Todo"), everyByte()))};
    for (int b = 0; b < 256; ++b) {
        // Each byte alone, and between two letters: a form must not run into its neighbours.
        const char c = char(b);
        QTest::addRow("byte %d", b)
            << Steps{frame(QStringLiteral("A"), QByteArray(1, c)),
                     frame(QStringLiteral("B"), "x" + QByteArray(1, c) + "y")};
    }
    QTest::newRow("brackets and token look-alikes")
        << Steps{frame(QStringLiteral("X"), "[STX][FS][91][clave]]]][")};
    QTest::newRow("only spaces in the payload") << Steps{frame(QStringLiteral("Espacios"), "   ")};
    QTest::newRow("password") << Steps{
        withPassword(frame(QStringLiteral("Envar Pass"), bytes("\xBB\x1C")))};
    QTest::newRow("password alone") << Steps{withPassword(frame(QStringLiteral("P"), {}))};
    QTest::newRow("password in an unframed write")
        << Steps{withPassword(unframed(frame(QStringLiteral("P"), "SS")))};
    QTest::newRow("time-outs at the edges")
        << Steps{withTimeout(frame(QStringLiteral("A"), "9"), 1ms),
                 withTimeout(frame(QStringLiteral("B"), "9"), 600'000ms)};
    QTest::newRow("every option") << Steps{
        withTimeout(withPassword(unframed(frame(QStringLiteral("A"), "9"))), 2500ms)};
    QTest::newRow("caption starting with #") << Steps{frame(QStringLiteral("#1 X"), "9")};
    QTest::newRow("caption starting with a byte order mark")
        << Steps{frame(QStringLiteral("\uFEFFX"), "9")};
    QTest::newRow("caption in Spanish") << Steps{frame(QStringLiteral("Descripción ñandú €"), "9")};
    QTest::newRow("caption with brackets and #") << Steps{frame(QStringLiteral("a [FS] # b"), "9")};

    // The options on the reply and the values carried between steps.
    SequenceStep serial = frame(QStringLiteral("Serial"), "\x80");
    serial.checks = {status("0600"), errorWord("0000"), equals(3, bytes("2024[233] [91]")),
                     matches(4, QStringLiteral("^Z[0-9A-Z]{9}$")),
                     matches(5, QStringLiteral("\\["))};
    serial.captures = {{4, QStringLiteral("serie")},
                       {3, QStringLiteral("fecha_1")},
                       {4, QStringLiteral("número")}};
    serial.maxElapsed = 1000ms;
    serial.timeout = 3000ms;
    SequenceStep uses = frame(QStringLiteral("Usa"), bytes("\xBB\x1C-\x1C"));
    uses.placeholders = {{0, QStringLiteral("fecha_1")},
                         {2, QStringLiteral("serie")},
                         {2, QStringLiteral("número")},
                         {4, QStringLiteral("serie")}};
    QTest::newRow("every option on the reply, values in every place") << Steps{serial, uses};
    QTest::newRow("checks kept in the file's order")
        << Steps{withChecks(frame(QStringLiteral("A"), "9"), {equals(7, "x"), errorWord("0001"),
                                                              status("8004"), equals(1, "0600")})};
    QTest::newRow("values with spaces at the ends and every byte but FS") << Steps{
        withChecks(frame(QStringLiteral("A"), "9"), {equals(1, " a "), status(" "), errorWord({}),
                                                     equals(2, everyByte().remove(0x1C, 1))})};
    SequenceStep wifi = withPassword(frame(QStringLiteral("SET WIFI"), bytes("\xBE\x1CRed\x1C")));
    wifi.secret = QStringLiteral("wifi");
    SequenceStep valueThenSecret = withPassword(frame(QStringLiteral("P"), "x"));
    valueThenSecret.placeholders = {{1, QStringLiteral("v")}};
    valueThenSecret.secret = QStringLiteral("otra_Clave2");
    QTest::newRow("named secrets") << Steps{wifi, valueThenSecret};
    SequenceStep flow = frame(QStringLiteral("Obtener PASS"), "\x80");
    flow.flow = fiscal::StepFlow::Password;
    QTest::newRow("the password flow")
        << Steps{flow, withPassword(frame(QStringLiteral("Envar Pass"), bytes("\xBB\x1C")))};
    SequenceStep onlyValue = frame(QStringLiteral("Solo valor"), {});
    onlyValue.placeholders = {{0, QStringLiteral("v")}};
    QTest::newRow("a payload of one value") << Steps{onlyValue};
}

void TestSequenceFile::roundTrip()
{
    QFETCH(Steps, steps);
    const QString file = fiscal::writeSequence(steps);
    const fiscal::ParseResult read = fiscal::parseSequence(file.toUtf8());
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error->message()));
    QCOMPARE(read.steps, steps);
    // Written again, the file is the same text.
    QCOMPARE(fiscal::writeSequence(read.steps), file);
    for (const SequenceStep &step : steps)
        QCOMPARE(fiscal::stepProblem(step), QString());
}

void TestSequenceFile::emptySteps()
{
    // A step without caption is written with one; a step that sends nothing says so before it
    // is written, and its line is refused when read.
    const SequenceStep noCaption = frame({}, "9");
    QCOMPARE(fiscal::stepProblem(noCaption), QString());
    const fiscal::ParseResult read =
        fiscal::parseSequence(fiscal::writeSequence({noCaption}).toUtf8());
    QVERIFY(read.ok());
    QCOMPARE(read.steps, Steps{frame(QStringLiteral("(sin leyenda)"), "9")});

    const SequenceStep empty = frame(QStringLiteral("Vacío"), {});
    QCOMPARE(fiscal::stepProblem(empty),
             QStringLiteral("la carga está vacía: un paso tiene que enviar algo"));
    const fiscal::ParseResult refused = fiscal::parseSequence(
        fiscal::writeSequence({frame(QStringLiteral("A"), "9"), empty}).toUtf8());
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error->problem,
             QStringLiteral("falta la carga (la segunda columna está vacía): un paso tiene que "
                            "enviar algo"));
    // A secret alone, or a value alone, is something to send.
    QCOMPARE(fiscal::stepProblem(withPassword(empty)), QString());
}

void TestSequenceFile::writtenLines_data()
{
    QTest::addColumn<SequenceStep>("step");
    QTest::addColumn<QString>("line");

    QTest::newRow("Reporte X") << frame(QStringLiteral("Reporte X"),
                                        fiscal::commands::btrepxPayload())
                               << QStringLiteral("Reporte X\t9[FS]X[FS]T");
    QTest::newRow("Serial") << frame(QStringLiteral("Serial"), fiscal::commands::btSerialPayload())
                            << QStringLiteral("Serial\t[128]");
    QTest::newRow("bracket as a token")
        << frame(QStringLiteral("A"), "a[b]c") << QStringLiteral("A\ta[91]b]c");
    QTest::newRow("frame bytes by name")
        << frame(QStringLiteral("A"), bytes("\x02\x03\x1C")) << QStringLiteral("A\t[STX][ETX][FS]");
    QTest::newRow("readable edges") << frame(QStringLiteral("A"), bytes(" +,z{\x7F\x80\xFF"))
                                    << QStringLiteral("A\t [43],z[123][127][128][255]");
    QTest::newRow("password last")
        << withPassword(frame(QStringLiteral("Envar Pass"), bytes("\xBB\x1C")))
        << QStringLiteral("Envar Pass\t[187][FS][clave]");
    QTest::newRow("time-out") << withTimeout(frame(QStringLiteral("Serial"), "\x80"), 3s)
                              << QStringLiteral("Serial\t[128]\tespera=3000");
    QTest::newRow("time-out below the range")
        << withTimeout(frame(QStringLiteral("A"), "9"), 0ms) << QStringLiteral("A\t9\tespera=1");
    QTest::newRow("time-out above the range") << withTimeout(frame(QStringLiteral("A"), "9"), 1h)
                                              << QStringLiteral("A\t9\tespera=600000");
    QTest::newRow("unframed") << unframed(frame(QStringLiteral("INT S"), "SS"))
                              << QStringLiteral("INT S\tSS\tsin trama");
    QTest::newRow("unframed with a time-out")
        << withTimeout(unframed(frame(QStringLiteral("Reset"), "\x07")), 500ms)
        << QStringLiteral("Reset\t[7]\tespera=500\tsin trama");
    QTest::newRow("caption that would be a comment")
        << frame(QStringLiteral("#2"), "9") << QStringLiteral(" #2\t9");
    QTest::newRow("caption with a tab and a line break")
        << frame(QStringLiteral(" a\tb\r\nc "), "9") << QStringLiteral("a b  c\t9");

    SequenceStep serial = withTimeout(frame(QStringLiteral("Serial"), "\x80"), 3s);
    serial.flow = fiscal::StepFlow::Password;
    serial.maxElapsed = 1500ms;
    serial.checks = {matches(4, QStringLiteral("^Z")), status("0600"), equals(2, " 0 ")};
    serial.captures = {{4, QStringLiteral("serie")}};
    QTest::newRow("options in the order written")
        << serial
        << QStringLiteral("Serial\t[128]\tespera=3000\tmax=1500\tcampo4~^Z\testado=0600\t"
                          "campo2=[32]0[32]\tguardar=4:serie\tflujo=clave");
    SequenceStep values = withPassword(frame(QStringLiteral("X"), "ab{c"));
    values.placeholders = {{0, QStringLiteral("uno")}, {1, QStringLiteral("dos")}};
    values.secret = QStringLiteral("wifi");
    QTest::newRow("values and a named secret")
        << values << QStringLiteral("X\t{uno}a{dos}b[123]c[clave:wifi]");
    QTest::newRow("no caption") << frame({}, "9") << QStringLiteral("(sin leyenda)\t9");
    QTest::newRow("a caption of spaces")
        << frame(QStringLiteral("   "), "9") << QStringLiteral("(sin leyenda)\t9");
}

void TestSequenceFile::writtenLines()
{
    QFETCH(SequenceStep, step);
    QFETCH(QString, line);
    // Compared as a list with one element, so a step that spilled onto a second line would fail
    // too.
    QCOMPARE(stepLines(fiscal::writeSequence({step})), QStringList{line});
}

// The payload column is what "Enviado" shows for the same bytes, but for "[".
void TestSequenceFile::sameFormsAsEnviado()
{
    // Gathers the single-byte forms so that the last check can show a byte's form does not depend
    // on the bytes beside it.
    QString whole;
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        // "[" is the exception because the parser would take a bare one as the start of a token.
        const QString expected = b == '[' ? QStringLiteral("[91]") : fiscal::RenderTraffic(one);
        QCOMPARE(fiscal::payloadText(frame({}, one)), expected);
        whole += expected;
    }
    QCOMPARE(fiscal::payloadText(frame({}, everyByte())), whole);
}

void TestSequenceFile::reading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Steps>("steps");

    const SequenceStep x = frame(QStringLiteral("Reporte X"), bytes("9\x1CX\x1CT"));
    QTest::newRow("comments and blank lines")
        << QByteArray("# una\n\n#otra\tcon tabulador\n   \nReporte X\t9[FS]X[FS]T\n\n") << Steps{x};
    QTest::newRow("CRLF line ends")
        << QByteArray("# c\r\nReporte X\t9[FS]X[FS]T\r\n\r\nINT S\tSS\tsin trama\r\n")
        << Steps{x, unframed(frame(QStringLiteral("INT S"), "SS"))};
    QTest::newRow("no line end at the end") << QByteArray("Reporte X\t9[FS]X[FS]T") << Steps{x};
    QTest::newRow("byte order mark first")
        << QByteArray("\xEF\xBB\xBFReporte X\t9[FS]X[FS]T\n") << Steps{x};
    QTest::newRow("nothing but comments") << QByteArray("# nada\n\n") << Steps{};
    QTest::newRow("empty file") << QByteArray() << Steps{};
    QTest::newRow("bytes in decimal")
        << QByteArray("Reporte X\t[57][28][88][028][84]\n") << Steps{x};
    QTest::newRow("STX in decimal") << QByteArray("A\t[2][002][0]\n")
                                    << Steps{frame(QStringLiteral("A"), bytes("\x02\x02\x00"))};
    QTest::newRow("a closing bracket alone is a byte")
        << QByteArray("A\t]a]\n") << Steps{frame(QStringLiteral("A"), "]a]")};
    QTest::newRow("spaces around caption and options, not the payload")
        << QByteArray("  Serial \t [128] \t espera=3000 \n")
        << Steps{withTimeout(frame(QStringLiteral("Serial"), " \x80 "), 3s)};
    QTest::newRow("options in either order")
        << QByteArray("Reset\t[7]\tsin trama\tespera=500\nB\t9\tespera=007\n")
        << Steps{withTimeout(unframed(frame(QStringLiteral("Reset"), "\x07")), 500ms),
                 withTimeout(frame(QStringLiteral("B"), "9"), 7ms)};
    QTest::newRow("password") << QByteArray("SET WIFI\t[190][FS]MiRed[FS][clave]\n")
                              << Steps{withPassword(frame(QStringLiteral("SET WIFI"),
                                                          bytes("\xBE\x1CMiRed\x1C")))};
    QTest::newRow("a space before # makes a step of the line")
        << QByteArray(" #\t9\n") << Steps{frame(QStringLiteral("#"), "9")};
    QTest::newRow("CR line ends") << QByteArray(
        "# c\rReporte X\t9[FS]X[FS]T\r\rINT S\tSS\tsin trama\r")
                                  << Steps{x, unframed(frame(QStringLiteral("INT S"), "SS"))};
    QTest::newRow("CR line ends, none at the end")
        << QByteArray("Reporte X\t9[FS]X[FS]T\rReporte X\t9[FS]X[FS]T") << Steps{x, x};
    QTest::newRow("LF, CR LF and LF in one file")
        << QByteArray("Reporte X\t9[FS]X[FS]T\r\nReporte X\t9[FS]X[FS]T\n") << Steps{x, x};
    QTest::newRow("leading zeros in a byte")
        << QByteArray("A\t[0001][00000000000000000000057][0255][0000]\n")
        << Steps{frame(QStringLiteral("A"), bytes("\x01\x39\xFF\x00"))};
    SequenceStep checked = withTimeout(frame(QStringLiteral("Serial"), "\x80"), 2s);
    checked.maxElapsed = 900ms;
    checked.checks = {errorWord("0000"), matches(4, QStringLiteral("^Z\\d+ $")), status("0600"),
                      equals(12, bytes("[233]"))};
    checked.captures = {{4, QStringLiteral("serie")}};
    QTest::newRow("options in any order, spaces around them")
        << QByteArray("Serial\t[128]\t error=0000\tguardar=04:serie \tmax=0900\t"
                      "campo4~^Z\\d+ $\tespera=2000\testado=0600\tcampo012=[91]233]\n")
        << Steps{checked};
    SequenceStep placed = frame(QStringLiteral("Usa"), bytes("\xBB\x1C"));
    placed.placeholders = {{2, QStringLiteral("serie")}, {2, QStringLiteral("Año_2")}};
    QTest::newRow("values side by side at the end")
        << QByteArray("Usa\t[187][FS]{serie}{Año_2}\n") << Steps{placed};
}

void TestSequenceFile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(Steps, steps);
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error->message()));
    QCOMPARE(read.steps, steps);
}

void TestSequenceFile::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    const QByteArray three = "# cabecera\n\nReporte X\t9[FS]X[FS]T\n";
    QTest::newRow("unknown token, counted past comments and blank lines")
        << three + "Malo\t9[FOO]\nReporte X\t9\n"
        << QStringLiteral("línea 4: símbolo desconocido [FOO]");
    QTest::newRow("token names are written in capitals")
        << QByteArray("A\t[fs]\n") << QStringLiteral("línea 1: símbolo desconocido [fs]");
    QTest::newRow("password written otherwise")
        << QByteArray("A\t[CLAVE]\n") << QStringLiteral("línea 1: símbolo desconocido [CLAVE]");
    QTest::newRow("empty brackets")
        << QByteArray("A\t[]\n") << QStringLiteral("línea 1: símbolo desconocido []");
    QTest::newRow("sign in a number")
        << QByteArray("A\t[+1]\n") << QStringLiteral("línea 1: símbolo desconocido [+1]");
    QTest::newRow("long token shortened")
        << QByteArray("A\t[ABCDEFGHIJKLMNOPQRSTUVWXYZ]\n")
        << QStringLiteral("línea 1: símbolo desconocido [ABCDEFGHIJKLMNOPQRSTUVW…");
    QTest::newRow("lone bracket") << QByteArray("A\tab[\n")
                                  << QStringLiteral("línea 1: símbolo sin cerrar: [");
    QTest::newRow("token without its end")
        << QByteArray("A\t9[FS\n") << QStringLiteral("línea 1: símbolo sin cerrar: [FS");
    QTest::newRow("literal bracket not written as [91]")
        << QByteArray("A\t[[91]\n") << QStringLiteral("línea 1: símbolo desconocido [[91]");
    QTest::newRow("byte above 255")
        << QByteArray("A\t[256]\n")
        << QStringLiteral("línea 1: byte fuera de rango: [256] (de [0] a [255])");
    QTest::newRow("four digits") << QByteArray(
        "A\t[1000]\n") << QStringLiteral("línea 1: byte fuera de rango: [1000] (de [0] a [255])");
    QTest::newRow("above 255 after leading zeros")
        << QByteArray("A\t[000256]\n")
        << QStringLiteral("línea 1: byte fuera de rango: [000256] (de [0] a [255])");
    QTest::newRow("password before the end")
        << QByteArray("A\t[187][FS][clave]x\n")
        << QStringLiteral("línea 1: [clave] solo puede ir al final de la carga");
    QTest::newRow("password twice")
        << QByteArray("A\t[clave][clave]\n")
        << QStringLiteral("línea 1: [clave] solo puede ir al final de la carga");
    QTest::newRow("raw control character")
        << QByteArray("A\t9\x01X\n")
        << QStringLiteral("línea 1: carácter no admitido en la carga: (U+0001), escríbalo [1]");
    QTest::newRow("raw CR inside a line")
        << QByteArray("A\t9\rX\r\n")
        << QStringLiteral("línea 1: carácter no admitido en la carga: (U+000D), escríbalo [13]");
    QTest::newRow("ASCII not shown as itself")
        << QByteArray("A\t*\n")
        << QStringLiteral(
               "línea 1: carácter no admitido en la carga: «*» (U+002A), escríbalo [42]");
    QTest::newRow("DEL")
        << QByteArray("A\t\x7F\n")
        << QStringLiteral("línea 1: carácter no admitido en la carga: (U+007F), escríbalo [127]");
    QTest::newRow("Latin letter")
        << QByteArray("A\tñ\n")
        << QStringLiteral(
               "línea 1: carácter no admitido en la carga: «ñ» (U+00F1), escríbalo [241]");
    QTest::newRow("C1 control") << QByteArray(
        "A\t\xC2\x85\n") << QStringLiteral("línea 1: carácter no admitido en la carga: (U+0085)");
    QTest::newRow("euro sign") << QByteArray(
        "A\t€\n") << QStringLiteral("línea 1: carácter no admitido en la carga: «€» (U+20AC)");
    QTest::newRow("beyond the basic plane")
        << QByteArray("A\t9\xF0\x9F\x98\x80\n")
        << QStringLiteral("línea 1: carácter no admitido en la carga: «\U0001F600» (U+1F600)");
    QTest::newRow("no tab") << three + "Reporte X 9[FS]X\n"
                            << QStringLiteral("línea 4: se esperan de 2 a 64 columnas separadas "
                                              "por tabulador (leyenda, carga y opciones), hay 1");
    QTest::newRow("a line of tabs is not blank")
        << QByteArray("\t\t\t\t\n")
        << QStringLiteral("línea 1: falta la leyenda (la primera columna está vacía)");
    QTest::newRow("too many columns")
        << QByteArray("A\t9") + QByteArray(63, '\t') + "\n"
        << QStringLiteral("línea 1: se esperan de 2 a 64 columnas separadas por tabulador "
                          "(leyenda, carga y opciones), hay 65");
    QTest::newRow("not a number") << QByteArray("\n\n\n\n\n\n\n\nA\t9\nB\t9\tespera=abc\n")
                                  << QStringLiteral("línea 10: espera no válida: espera=abc "
                                                    "(milisegundos, de 1 a 600000)");
    QTest::newRow("zero") << QByteArray("A\t9\tespera=0\n")
                          << QStringLiteral("línea 1: espera no válida: espera=0 (milisegundos, "
                                            "de 1 a 600000)");
    QTest::newRow("above the range")
        << QByteArray("A\t9\tespera=600001\n")
        << QStringLiteral("línea 1: espera no válida: espera=600001 (milisegundos, de 1 a 600000)");
    QTest::newRow("overflow") << QByteArray("A\t9\tespera=99999999999999999999999\n")
                              << QStringLiteral(
                                     "línea 1: espera no válida: espera=99999999999999999999999 "
                                     "(milisegundos, de 1 a 600000)");
    QTest::newRow("negative") << QByteArray("A\t9\tespera=-5\n")
                              << QStringLiteral("línea 1: espera no válida: espera=-5 "
                                                "(milisegundos, de 1 a 600000)");
    QTest::newRow("unit") << QByteArray("A\t9\tespera=5s\n")
                          << QStringLiteral("línea 1: espera no válida: espera=5s "
                                            "(milisegundos, de 1 a 600000)");
    QTest::newRow("a megabyte of digits")
        << "A\t9\tespera=" + QByteArray(1024 * 1024, '9') + "\n"
        << QStringLiteral("línea 1: espera no válida: espera=%1… (milisegundos, de 1 a 600000)")
               .arg(QString(193, QLatin1Char('9')));
    QTest::newRow("empty value") << QByteArray("A\t9\tespera=\n")
                                 << QStringLiteral("línea 1: espera no válida: espera= "
                                                   "(milisegundos, de 1 a 600000)");
    QTest::newRow("unknown option")
        << QByteArray("A\t9\tsin_trama\n")
        << QStringLiteral(
               "línea 1: opción desconocida: sin_trama (se admiten espera=MS, max=MS, "
               "estado=TEXTO, error=TEXTO, campoN=TEXTO, campoN~EXPRESIÓN, guardar=N:nombre, "
               "flujo=clave y sin trama)");
    QTest::newRow("option in capitals")
        << QByteArray("A\t9\tESPERA=5\n")
        << QStringLiteral(
               "línea 1: opción desconocida: ESPERA=5 (se admiten espera=MS, max=MS, "
               "estado=TEXTO, error=TEXTO, campoN=TEXTO, campoN~EXPRESIÓN, guardar=N:nombre, "
               "flujo=clave y sin trama)");
    QTest::newRow("repeated time-out") << QByteArray("A\t9\tespera=5\tespera=6\n")
                                       << QStringLiteral("línea 1: opción repetida: espera=6");
    QTest::newRow("repeated unframed mark")
        << QByteArray("A\t9\tsin trama\tsin trama\n")
        << QStringLiteral("línea 1: opción repetida: sin trama");
    QTest::newRow("tab left at the end")
        << QByteArray("A\t9\t\n") << QStringLiteral("línea 1: la columna 3 está vacía");
    QTest::newRow("not UTF-8") << QByteArray("A\t9\nB\t9\nDescripci\xF3n\t9\n")
                               << QStringLiteral("línea 3: el texto no es UTF-8");
    QTest::newRow("a surrogate encoded in UTF-8")
        << QByteArray("A\t9\xED\xA0\x80\n") << QStringLiteral("línea 1: el texto no es UTF-8");
    QTest::newRow("byte order mark past the start")
        << QByteArray("A\t9\n\xEF\xBB\xBF"
                      "B\t\xEF\xBB\xBF\n")
        << QStringLiteral("línea 2: carácter no admitido en la carga: «\uFEFF» (U+FEFF)");
    QTest::newRow("CRLF lines counted once") << QByteArray("# c\r\n\r\nA\t9\r\nB\t[X]\r\n")
                                             << QStringLiteral("línea 4: símbolo desconocido [X]");
    QTest::newRow("only the first problem") << QByteArray("A\t[FOO]\tespera=x\nB\t[BAR]\n")
                                            << QStringLiteral("línea 1: símbolo desconocido [FOO]");

    // Text that is not UTF-8, wherever it stands.
    QTest::newRow("not UTF-8 at the end of a line")
        << QByteArray("A\t9\nB\t9\xC3\nC\t9\n") << QStringLiteral("línea 2: el texto no es UTF-8");
    QTest::newRow("not UTF-8 at the end of the file")
        << QByteArray("A\t9\nB\t9\xE2\x82") << QStringLiteral("línea 2: el texto no es UTF-8");
    QTest::newRow("not UTF-8 in a comment")
        << QByteArray("A\t9\n# caf\xE9\n") << QStringLiteral("línea 2: el texto no es UTF-8");
    QTest::newRow("not UTF-8 in a line of spaces")
        << QByteArray("A\t9\n  \xFF\n") << QStringLiteral("línea 2: el texto no es UTF-8");
    QTest::newRow("overlong encoding")
        << QByteArray("A\t\xC0\xAF\n") << QStringLiteral("línea 1: el texto no es UTF-8");
    QTest::newRow("not UTF-8 in a file of CR ends")
        << QByteArray("A\t9\rB\t9\rC\t\x80\r") << QStringLiteral("línea 3: el texto no es UTF-8");
    QTest::newRow("CR ends counted") << QByteArray("# c\r\rA\t9\rB\t[X]\r")
                                     << QStringLiteral("línea 4: símbolo desconocido [X]");

    // A line must say what it is and send something.
    QTest::newRow("a lone TAB") << QByteArray("A\t9\n\t\n")
                                << QStringLiteral("línea 2: falta la leyenda (la primera columna "
                                                  "está vacía)");
    QTest::newRow("no caption") << QByteArray("  \t9\n")
                                << QStringLiteral("línea 1: falta la leyenda (la primera columna "
                                                  "está vacía)");
    QTest::newRow("a caption of control characters")
        << QByteArray("\x01\x02\t9\n")
        << QStringLiteral("línea 1: falta la leyenda (la primera columna está vacía)");
    QTest::newRow("no payload") << QByteArray("Reporte X\t\n")
                                << QStringLiteral(
                                       "línea 1: falta la carga (la segunda columna está "
                                       "vacía): un paso tiene que enviar algo");
    QTest::newRow("no payload, options given")
        << QByteArray("Reporte X\t\testado=0600\n")
        << QStringLiteral("línea 1: falta la carga (la segunda columna está vacía): un paso tiene "
                          "que enviar algo");

    // Values and secrets in the payload.
    const QString rule = QStringLiteral("letras, cifras y _, una letra primero, hasta 32");
    QTest::newRow("value without its end")
        << QByteArray("A\t9{serie\n") << QStringLiteral("línea 1: nombre sin cerrar: {serie");
    QTest::newRow("empty value name")
        << QByteArray("A\t9{}\n") << QStringLiteral("línea 1: nombre no válido: {} (%1)").arg(rule);
    QTest::newRow("value name starting with a digit")
        << QByteArray("A\t9{1a}\n")
        << QStringLiteral("línea 1: nombre no válido: {1a} (%1)").arg(rule);
    QTest::newRow("value name with a space")
        << QByteArray("A\t9{a b}\n")
        << QStringLiteral("línea 1: nombre no válido: {a b} (%1)").arg(rule);
    QTest::newRow("value name too long")
        << QByteArray("A\t{") + QByteArray(33, 'a') + "}\n"
        << QStringLiteral("línea 1: nombre no válido: {aaaaaaaaaaaaaaaaaaaaaaa… (%1)").arg(rule);
    QTest::newRow("closing brace alone")
        << QByteArray("A\t9}\n")
        << QStringLiteral(
               "línea 1: carácter no admitido en la carga: «}» (U+007D), escríbalo [125]");
    QTest::newRow("secret without a name")
        << QByteArray("A\t9[clave:]\n")
        << QStringLiteral("línea 1: nombre de clave no válido: [clave:] (%1)").arg(rule);
    QTest::newRow("secret named clave")
        << QByteArray("A\t9[clave:clave]\n")
        << QStringLiteral("línea 1: escriba [clave] en lugar de [clave:clave]");
    QTest::newRow("named secret before the end")
        << QByteArray("A\t[clave:wifi]{x}\n")
        << QStringLiteral("línea 1: [clave:wifi] solo puede ir al final de la carga");
    QTest::newRow("value after the secret")
        << QByteArray("A\t[clave]{x}\n")
        << QStringLiteral("línea 1: [clave] solo puede ir al final de la carga");

    // Options on the reply.
    QTest::newRow("status with a character the payload refuses")
        << QByteArray("A\t9\testado=06*0\n")
        << QStringLiteral("línea 1: estado=06*0: carácter no admitido en el valor: «*» (U+002A), "
                          "escríbalo [42]");
    QTest::newRow("status holding a separator")
        << QByteArray("A\t9\testado=06[FS]00\n")
        << QStringLiteral("línea 1: estado=06[FS]00: un campo no contiene [FS], que separa los "
                          "campos");
    QTest::newRow("a secret in a value")
        << QByteArray("A\t9\tcampo3=[clave]\n")
        << QStringLiteral("línea 1: campo3=[clave]: [clave] solo puede ir en la carga, no en una "
                          "opción");
    QTest::newRow("a value name in a value")
        << QByteArray("A\t9\terror={x}\n")
        << QStringLiteral("línea 1: error={x}: carácter no admitido en el valor: «{» (U+007B), "
                          "escríbalo [123]");
    QTest::newRow("field 0") << QByteArray("A\t9\tcampo0=1\n")
                             << QStringLiteral(
                                    "línea 1: campo fuera de rango: campo0=1 (de 1 a 999)");
    QTest::newRow("field 1000") << QByteArray("A\t9\tcampo1000~x\n")
                                << QStringLiteral(
                                       "línea 1: campo fuera de rango: campo1000~x (de 1 a 999)");
    QTest::newRow("field without a number")
        << QByteArray("A\t9\tcampo=1\n")
        << QStringLiteral("línea 1: opción no válida: campo=1 (campoN=TEXTO o campoN~EXPRESIÓN, "
                          "N de 1 a 999)");
    QTest::newRow("field without = or ~")
        << QByteArray("A\t9\tcampo3:1\n")
        << QStringLiteral("línea 1: opción no válida: campo3:1 (campoN=TEXTO o campoN~EXPRESIÓN, "
                          "N de 1 a 999)");
    QTest::newRow("expression that does not compile")
        << QByteArray("A\t9\tcampo3~(ab\n")
        << QStringLiteral("línea 1: campo3~(ab: expresión no válida: %1 (en la posición 4)")
               .arg(QRegularExpression(QStringLiteral("(ab")).errorString());
    QTest::newRow("empty expression")
        << QByteArray("A\t9\tcampo3~\n") << QStringLiteral("línea 1: campo3~: falta la expresión");
    QTest::newRow("control character in an expression")
        << QByteArray("A\t9\tcampo3~a\x01\n")
        << QStringLiteral("línea 1: campo3~: la expresión tiene un carácter de control "
                          "(U+0001); escríbalo \\x{1}");
    QTest::newRow("status twice") << QByteArray("A\t9\testado=0600\testado=0601\n")
                                  << QStringLiteral("línea 1: opción repetida: estado=0601");
    QTest::newRow("the same field check twice")
        << QByteArray("A\t9\tcampo3=a\tcampo03=b\n")
        << QStringLiteral("línea 1: opción repetida: campo03=b");
    QTest::newRow("max not a number")
        << QByteArray("A\t9\tmax=1s\n")
        << QStringLiteral("línea 1: demora máxima no válida: max=1s (milisegundos, de 1 a 600000)");
    QTest::newRow("max zero")
        << QByteArray("A\t9\tmax=0\n")
        << QStringLiteral("línea 1: demora máxima no válida: max=0 (milisegundos, de 1 a 600000)");
    QTest::newRow("max twice") << QByteArray("A\t9\tmax=5\tmax=5\n")
                               << QStringLiteral("línea 1: opción repetida: max=5");
    const QString keep = QStringLiteral("(guardar=N:nombre, N de 1 a 999; el nombre: letras, "
                                        "cifras y _, una letra primero, hasta 32)");
    QTest::newRow("capture without a name")
        << QByteArray("A\t9\tguardar=3\n")
        << QStringLiteral("línea 1: opción no válida: guardar=3 %1").arg(keep);
    QTest::newRow("capture of field 0")
        << QByteArray("A\t9\tguardar=0:a\n")
        << QStringLiteral("línea 1: opción no válida: guardar=0:a %1").arg(keep);
    QTest::newRow("capture name starting with a digit")
        << QByteArray("A\t9\tguardar=3:1a\n")
        << QStringLiteral("línea 1: opción no válida: guardar=3:1a %1").arg(keep);
    QTest::newRow("one name kept twice")
        << QByteArray("A\t9\tguardar=3:a\tguardar=4:a\n")
        << QStringLiteral("línea 1: nombre repetido en guardar: a");
    QTest::newRow("unknown flow")
        << QByteArray("A\t9\tflujo=fw\n")
        << QStringLiteral("línea 1: flujo desconocido: flujo=fw (se admite flujo=clave)");
    QTest::newRow("a check on a step without a frame")
        << QByteArray("A\tSS\tsin trama\testado=0600\n")
        << QStringLiteral("línea 1: estado=0600 no cabe en un paso sin trama, que no recibe "
                          "respuesta");
    QTest::newRow("a capture on a step without a frame")
        << QByteArray("A\tSS\tguardar=2:x\tsin trama\n")
        << QStringLiteral("línea 1: guardar=2:x no cabe en un paso sin trama, que no recibe "
                          "respuesta");
    QTest::newRow("max on a step without a frame")
        << QByteArray("A\tSS\tmax=10\tsin trama\n")
        << QStringLiteral("línea 1: max=10 no cabe en un paso sin trama, que no recibe respuesta");
    QTest::newRow("the flow on a step without a frame")
        << QByteArray("A\tSS\tsin trama\tflujo=clave\n")
        << QStringLiteral("línea 1: flujo=clave no cabe en un paso sin trama, que no recibe "
                          "respuesta");
}

void TestSequenceFile::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    QVERIFY(!read.ok());
    QCOMPARE(read.error->message(), message);
    // Pins how message() is put together from the line number and the problem, so code that uses
    // the two fields separately agrees with the full text.
    QCOMPARE(QStringLiteral("línea %1: %2").arg(read.error->line).arg(read.error->problem),
             message);
    // Refused whole: the good lines before the bad one give no steps either.
    QVERIFY(read.steps.isEmpty());
}

void TestSequenceFile::captions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");

    QTest::newRow("as it is") << QStringLiteral("Reporte X") << QStringLiteral("Reporte X");
    QTest::newRow("spaces around") << QStringLiteral("  SET WIFI ") << QStringLiteral("SET WIFI");
    // U+0085 is a control character too and becomes a space. The literal is split after \x01
    // because "e" is a hexadecimal digit and would join the escape.
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\x01"
                                                          "e\u0085f")
                                        << QStringLiteral("a b c d e f");
    // Half a surrogate pair has no UTF-8 form, so it is replaced before writing; otherwise the
    // caption read back could differ from sequenceCaption's result.
    QTest::newRow("lone surrogate")
        << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("?x");
    QTest::newRow("pair kept") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
    QTest::newRow("byte order mark kept") << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFFa");
    // Trimming takes the leading space but stops at the marks, which are not treated as spaces.
    QTest::newRow("two byte order marks kept")
        << QStringLiteral(" \uFEFF\uFEFFa") << QStringLiteral("\uFEFF\uFEFFa");
}

void TestSequenceFile::captions()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QCOMPARE(fiscal::sequenceCaption(text), caption);
    // Cleaning a caption twice must change nothing, or a file read and saved again would drift.
    QCOMPARE(fiscal::sequenceCaption(caption), caption);
    // What is written is what reads back.
    const fiscal::ParseResult read =
        fiscal::parseSequence(fiscal::writeSequence({frame(text, "9")}).toUtf8());
    QVERIFY(read.ok());
    QCOMPARE(read.steps, Steps{frame(caption, "9")});
}

// Steps made from the rows the history records for real sends: the password the echo masks
// never reaches the step, the file or its text.
void TestSequenceFile::fromHistory_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("payload");
    // Counts bytes from the end of the payload; they are the ones the history hides.
    QTest::addColumn<qsizetype>("maskLength");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("secret");

    // The password ends in a non-ASCII letter, while the secret searched for is just its ASCII
    // part, so the check does not depend on how that letter is encoded.
    const auto wifi =
        fiscal::commands::button35Payload(QStringLiteral("MiRed"), QStringLiteral("s3cr3tñ"));
    QTest::newRow("SET WIFI") << QStringLiteral("SET WIFI") << wifi.payload
                              << qsizetype(wifi.maskLength)
                              << QStringLiteral("SET WIFI\t[190][FS]MiRed[FS][clave]")
                              << QByteArray("s3cr3t");
    const auto pass = fiscal::commands::button9Payload(QStringLiteral("Clave-40"));
    QTest::newRow("Envar Pass") << QStringLiteral("Envar Pass") << pass.payload << pass.maskLength
                                << QStringLiteral("Envar Pass\t[187][FS][clave]")
                                << QByteArray("Clave-40");
    // The password contains FS itself. Cutting at the last separator would leave "a" in the step,
    // so the cut has to follow the mask length.
    const auto withFs = fiscal::commands::button9Payload(QStringLiteral("a\x1C"
                                                                        "b"));
    QTest::newRow("password holding a separator")
        << QStringLiteral("Envar Pass") << withFs.payload << withFs.maskLength
        << QStringLiteral("Envar Pass\t[187][FS][clave]")
        << QByteArray("a\x1C"
                      "b");
    // With a mask length of 0 the step gets no password flag, and its line ends at the separator
    // without [clave].
    const auto empty = fiscal::commands::button9Payload({});
    QTest::newRow("empty password: nothing masked, nothing to fill")
        << QStringLiteral("Envar Pass") << empty.payload << empty.maskLength
        << QStringLiteral("Envar Pass\t[187][FS]") << QByteArray();
    QTest::newRow("no password") << QStringLiteral("Reporte X") << fiscal::commands::btrepxPayload()
                                 << qsizetype(0) << QStringLiteral("Reporte X\t9[FS]X[FS]T")
                                 << QByteArray();
    // A mask of 10 over 3 bytes is cut to 3, so the whole payload is treated as password and only
    // [clave] is left.
    QTest::newRow("mask longer than the payload")
        << QStringLiteral("X") << QByteArray("abc") << qsizetype(10) << QStringLiteral("X\t[clave]")
        << QByteArray("abc");
    // A negative length counts as 0, so the payload stays readable and no password flag is set.
    QTest::newRow("negative mask") << QStringLiteral("X") << QByteArray("abc") << qsizetype(-2)
                                   << QStringLiteral("X\tabc") << QByteArray();
    // The end of the payload comes from the recorded length. Searching for the first ETX would cut
    // this one after "x".
    QTest::newRow("payload holding STX and ETX")
        << QStringLiteral("Texto") << bytes("I\x1C\x02x\x03y") << qsizetype(0)
        << QStringLiteral("Texto\tI[FS][STX]x[ETX]y") << QByteArray();
}

void TestSequenceFile::fromHistory()
{
    QFETCH(QString, caption);
    QFETCH(QByteArray, payload);
    QFETCH(qsizetype, maskLength);
    QFETCH(QString, line);
    QFETCH(QByteArray, secret);

    fiscal::TrafficHistory history([] { return kStart; });
    {
        // The history labels what is recorded while this scope is alive with the caption, so the
        // send has to happen inside the block.
        const fiscal::TrafficHistory::SenderScope scope(history, caption);
        history.frameSent(41, fiscal::buildFrame(41, payload), payload.size(), maskLength);
    }
    const fiscal::TrafficRow &row = history.row(0);
    // Works from the row alone: the row's text becomes the caption, and the two lengths say which
    // of the recorded bytes are payload and which of those are password.
    const std::optional<SequenceStep> step =
        fiscal::stepFromSentFrame(row.text, row.bytes, row.payloadLength, row.maskLength);
    QVERIFY(step);
    QCOMPARE(step->caption, caption);

    // The same step from the frame as it went out, before the history masked it.
    QCOMPARE(fiscal::stepFromSentFrame(caption, fiscal::buildFrame(41, payload), payload.size(),
                                       maskLength),
             step);

    const QString file = fiscal::writeSequence({*step});
    QCOMPARE(stepLines(file), QStringList{line});
    // An empty array is contained in every array, so rows without a secret have to skip these
    // checks or they would fail.
    if (!secret.isEmpty()) {
        QVERIFY(!step->payload.contains(secret));
        QVERIFY(!file.toUtf8().contains(secret));
        // Asterisks from the history's mask must not end up in the file as if they were payload.
        QVERIFY(!file.contains(QLatin1Char('*')));
    }

    // Filled with the same password, the step sends what the button sent, masked the same way.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payload.size());
    const fiscal::FilledPayload filled = fiscal::fillPassword(*step, payload.right(masked));
    QCOMPARE(filled.payload, payload);
    QCOMPARE(filled.maskLength, masked);
}

void TestSequenceFile::notAFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<qsizetype>("payloadLength");

    // The payload has 3 bytes, so 3 is the one length that leads to the ETX. The rows below pair
    // this valid frame with wrong lengths, or damage its start.
    const QByteArray good = fiscal::buildFrame(35, "9\x1CX");
    QTest::newRow("negative length") << good << qsizetype(-1);
    QTest::newRow("length past the ETX") << good << qsizetype(4);
    QTest::newRow("length short of the ETX") << good << qsizetype(2);
    QTest::newRow("length beyond the frame") << good << qsizetype(100);
    // The length is right and the ETX is there, but the first byte is not STX.
    QTest::newRow("no STX") << QByteArray("#9\x1CX\x03") + good.right(4) << qsizetype(3);
    QTest::newRow("empty") << QByteArray() << qsizetype(0);
    // Starts correctly and then ends, so the size has to be checked before the place of the ETX is
    // read.
    QTest::newRow("STX alone") << QByteArray("\x02") << qsizetype(0);
}

void TestSequenceFile::notAFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(qsizetype, payloadLength);
    QVERIFY(!fiscal::stepFromSentFrame(QStringLiteral("X"), frame, payloadLength, 0));
}

void TestSequenceFile::unframedWrites_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("line");

    // Bytes 9, 10 and 13 are tab, line feed and carriage return. Written raw they would break the
    // line apart, so they appear as decimal tokens.
    QTest::newRow("Reset") << QStringLiteral("Reset") << fiscal::commands::btresetBytes()
                           << QStringLiteral("Reset\t[7][8][9][10][11][12][13][14]\tsin trama");
    QTest::newRow("INT S") << QStringLiteral("INT S") << fiscal::commands::intsBytes()
                           << QStringLiteral("INT S\tSS\tsin trama");
    QTest::newRow("INT Q") << QStringLiteral("INT Q") << fiscal::commands::intqBytes()
                           << QStringLiteral("INT Q\tQQ\tsin trama");
}

void TestSequenceFile::unframedWrites()
{
    QFETCH(QString, caption);
    QFETCH(QByteArray, written);
    QFETCH(QString, line);

    fiscal::TrafficHistory history([] { return kStart; });
    {
        const fiscal::TrafficHistory::SenderScope scope(history, caption);
        // Recorded without payload or mask lengths, so the whole write becomes the payload of the
        // step.
        history.recordWrite(written);
    }
    const SequenceStep step = fiscal::stepFromWrite(history.row(0).text, history.row(0).bytes);
    QVERIFY(!step.framed);
    const QString file = fiscal::writeSequence({step});
    QCOMPARE(stepLines(file), QStringList{line});
    // The "sin trama" mark has to survive the file; without it the step read back would count as
    // framed and differ from this one.
    QCOMPARE(fiscal::parseSequence(file.toUtf8()).steps, Steps{step});
    // The step has no password flag, so the "x" is ignored and the bytes stay exactly those of the
    // original write.
    QCOMPARE(fiscal::fillPassword(step, "x").payload, written);
}

void TestSequenceFile::filledPassword_data()
{
    QTest::addColumn<SequenceStep>("step");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qsizetype>("maskLength");

    const SequenceStep pass = withPassword(frame(QStringLiteral("Envar Pass"), bytes("\xBB\x1C")));
    // Two payload bytes plus three of password make five, and the mask covers the last three. The
    // literal is split because "a" would extend the \x1C escape.
    QTest::newRow("password last") << pass << QByteArray("abc")
                                   << bytes("\xBB\x1C"
                                            "abc")
                                   << qsizetype(3);
    // Filling with nothing is allowed: the payload stays at its two bytes and there is nothing to
    // mask.
    QTest::newRow("empty password") << pass << QByteArray() << bytes("\xBB\x1C") << qsizetype(0);
    // Without the flag the password must neither be appended nor counted in the mask.
    QTest::newRow("no mark: password ignored")
        << frame(QStringLiteral("X"), "9") << QByteArray("abc") << QByteArray("9") << qsizetype(0);
}

void TestSequenceFile::filledPassword()
{
    QFETCH(SequenceStep, step);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, payload);
    QFETCH(qsizetype, maskLength);
    const fiscal::FilledPayload filled = fiscal::fillPassword(step, password);
    QCOMPARE(filled.payload, payload);
    QCOMPARE(filled.maskLength, maskLength);
}

// Supplies main() without a GUI application, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSequenceFile)
#include "test_sequence_file.moc"
