// The sequence file on its own: what is written, what reads back, what is refused and where, and
// steps made from what the traffic history keeps.

#include "commands/network.h"
#include "commands/reports.h"
#include "history/traffichistory.h"
#include "link/frame.h"
#include "link/traffic.h"
#include "sequences/sequencefile.h"

#include <QTest>

using fiscal::SequenceStep;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SequenceStep)
Q_DECLARE_METATYPE(std::optional<SequenceStep>)

namespace {

using Steps = QList<SequenceStep>;

template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

SequenceStep frame(const QString &caption, const QByteArray &payload)
{
    SequenceStep step;
    step.caption = caption;
    step.payload = payload;
    return step;
}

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

QByteArray everyByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    return all;
}

// The file's lines after the comment line writeSequence puts first.
QStringList stepLines(const QString &file)
{
    QStringList lines = file.split(QLatin1Char('\n'));
    if (lines.size() < 2 || !lines.first().startsWith(QLatin1Char('#')))
        return {QStringLiteral("(no comment line first)")};
    lines.removeFirst();
    while (lines.size() > 0 && lines.first().startsWith(QLatin1Char('#')))
        lines.removeFirst();
    if (lines.isEmpty() || !lines.last().isEmpty())
        return {QStringLiteral("(no line end at the end)")};
    lines.removeLast();
    return lines;
}

const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 30, 0));

} // namespace

class TestSequenceFile final : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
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
    QTest::newRow("empty payload") << Steps{frame(QStringLiteral("Vacío"), {})};
    QTest::newRow("empty caption") << Steps{frame({}, "9")};
    QTest::newRow("empty caption and payload") << Steps{frame({}, {})};
    QTest::newRow("only spaces in the payload") << Steps{frame({}, "   ")};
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
}

void TestSequenceFile::roundTrip()
{
    QFETCH(Steps, steps);
    const QString file = fiscal::writeSequence(steps);
    const fiscal::ParseResult read = fiscal::parseSequence(file.toUtf8());
    QVERIFY2(read.ok(), qPrintable(read.error->message()));
    QCOMPARE(read.steps, steps);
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
}

void TestSequenceFile::writtenLines()
{
    QFETCH(SequenceStep, step);
    QFETCH(QString, line);
    QCOMPARE(stepLines(fiscal::writeSequence({step})), QStringList{line});
}

// The payload column is what "Enviado" shows for the same bytes, but for "[".
void TestSequenceFile::sameFormsAsEnviado()
{
    QString whole;
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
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
}

void TestSequenceFile::reading()
{
    QFETCH(QByteArray, file);
    QFETCH(Steps, steps);
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    QVERIFY2(read.ok(), qPrintable(read.error->message()));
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
        "A\t[0001]\n") << QStringLiteral("línea 1: byte fuera de rango: [0001] (de [0] a [255])");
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
                            << QStringLiteral("línea 4: se esperan de 2 a 4 columnas separadas por "
                                              "tabulador (leyenda, carga y opciones), hay 1");
    QTest::newRow("a line of tabs is not blank")
        << QByteArray("\t\t\t\t\n")
        << QStringLiteral("línea 1: se esperan de 2 a 4 columnas separadas por tabulador "
                          "(leyenda, carga y opciones), hay 5");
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
               "línea 1: opción desconocida: sin_trama (se admiten espera=MS y sin trama)");
    QTest::newRow("option in capitals")
        << QByteArray("A\t9\tESPERA=5\n")
        << QStringLiteral(
               "línea 1: opción desconocida: ESPERA=5 (se admiten espera=MS y sin trama)");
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
}

void TestSequenceFile::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    QVERIFY(!read.ok());
    QCOMPARE(read.error->message(), message);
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
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\rd\x01"
                                                          "e\u0085f")
                                        << QStringLiteral("a b c d e f");
    QTest::newRow("lone surrogate")
        << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("?x");
    QTest::newRow("pair kept") << QStringLiteral("\U0001F600") << QStringLiteral("\U0001F600");
    QTest::newRow("byte order mark kept") << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFFa");
    QTest::newRow("two byte order marks kept")
        << QStringLiteral(" \uFEFF\uFEFFa") << QStringLiteral("\uFEFF\uFEFFa");
}

void TestSequenceFile::captions()
{
    QFETCH(QString, text);
    QFETCH(QString, caption);
    QCOMPARE(fiscal::sequenceCaption(text), caption);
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
    QTest::addColumn<qsizetype>("maskLength");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("secret");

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
    const auto withFs = fiscal::commands::button9Payload(QStringLiteral("a\x1C"
                                                                        "b"));
    QTest::newRow("password holding a separator")
        << QStringLiteral("Envar Pass") << withFs.payload << withFs.maskLength
        << QStringLiteral("Envar Pass\t[187][FS][clave]")
        << QByteArray("a\x1C"
                      "b");
    const auto empty = fiscal::commands::button9Payload({});
    QTest::newRow("empty password: nothing masked, nothing to fill")
        << QStringLiteral("Envar Pass") << empty.payload << empty.maskLength
        << QStringLiteral("Envar Pass\t[187][FS]") << QByteArray();
    QTest::newRow("no password") << QStringLiteral("Reporte X") << fiscal::commands::btrepxPayload()
                                 << qsizetype(0) << QStringLiteral("Reporte X\t9[FS]X[FS]T")
                                 << QByteArray();
    QTest::newRow("mask longer than the payload")
        << QStringLiteral("X") << QByteArray("abc") << qsizetype(10) << QStringLiteral("X\t[clave]")
        << QByteArray("abc");
    QTest::newRow("negative mask") << QStringLiteral("X") << QByteArray("abc") << qsizetype(-2)
                                   << QStringLiteral("X\tabc") << QByteArray();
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
        const fiscal::TrafficHistory::SenderScope scope(history, caption);
        history.frameSent(41, fiscal::buildFrame(41, payload), payload.size(), maskLength);
    }
    const fiscal::TrafficRow &row = history.row(0);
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
    if (!secret.isEmpty()) {
        QVERIFY(!step->payload.contains(secret));
        QVERIFY(!file.toUtf8().contains(secret));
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

    const QByteArray good = fiscal::buildFrame(35, "9\x1CX");
    QTest::newRow("negative length") << good << qsizetype(-1);
    QTest::newRow("length past the ETX") << good << qsizetype(4);
    QTest::newRow("length short of the ETX") << good << qsizetype(2);
    QTest::newRow("length beyond the frame") << good << qsizetype(100);
    QTest::newRow("no STX") << QByteArray("#9\x1CX\x03") + good.right(4) << qsizetype(3);
    QTest::newRow("empty") << QByteArray() << qsizetype(0);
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
        history.recordWrite(written);
    }
    const SequenceStep step = fiscal::stepFromWrite(history.row(0).text, history.row(0).bytes);
    QVERIFY(!step.framed);
    const QString file = fiscal::writeSequence({step});
    QCOMPARE(stepLines(file), QStringList{line});
    QCOMPARE(fiscal::parseSequence(file.toUtf8()).steps, Steps{step});
    QCOMPARE(fiscal::fillPassword(step, "x").payload, written);
}

void TestSequenceFile::filledPassword_data()
{
    QTest::addColumn<SequenceStep>("step");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qsizetype>("maskLength");

    const SequenceStep pass = withPassword(frame(QStringLiteral("Envar Pass"), bytes("\xBB\x1C")));
    QTest::newRow("password last") << pass << QByteArray("abc")
                                   << bytes("\xBB\x1C"
                                            "abc")
                                   << qsizetype(3);
    QTest::newRow("empty password") << pass << QByteArray() << bytes("\xBB\x1C") << qsizetype(0);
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

QTEST_GUILESS_MAIN(TestSequenceFile)
#include "test_sequence_file.moc"
