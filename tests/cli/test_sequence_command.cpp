// fiscal-console --sequence: the real program against the real printer stand-in, with no
// display and a platform plugin that does not exist (nothing of the GUI may load): one line per
// step and the summary, each fault's verdict on its step with exit status 1, a refused file
// with its line and nothing sent, a port that does not open, the password from standard input
// and never in the output, two runs on two ports at once.

#include "base/messagereporter.h"
#include "link/frame.h"
#include "link/seriallink.h"
#include "support/files.h"
#include "support/notation.h"
#include "support/ordinaryuser.h"
#include "support/printerstandin.h"
#include "support/recording.h"
#include "support/sequencefixture.h"
#include "support/sequenceprogram.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = ProgramRun;

// The five steps of the README's example, one of each verdict against the faults.
const QByteArray kFiveSteps = "# One of each verdict against the stand-in's faults\n"
                              "Reporte X\t9[FS]X[FS]T\n"
                              "Serial\t[128]\n"
                              "Lee Reloj\tY\n"
                              "Cortar Papel\tK\n"
                              "Estatus Fiscal\t8[FS]N\n";

} // namespace

class TestSequenceCommand final : public SequenceProgramTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultsGiveTheirVerdicts_data();
    void faultsGiveTheirVerdicts();
    void stopsAtTheFirstErrorWithoutKeepGoing();
    void repeats();
    void refusedFileSendsNothing_data();
    void refusedFileSendsNothing();
    void cannotRun_data();
    void cannotRun();
    void unreadableFileAsAnOrdinaryUser();
    void passwordComesFromStandardInput();
    void emptyPasswordStopsBeforeItsStep();
    void twoPortsAtOnce();
    void loadsNoQtPlugin();

private:
    QString writeSequence(const QString &name, const QByteArray &text) { return write(name, text); }
    // Returns while the program is still running, so that twoPortsAtOnce() can have three going
    // together; finish() then waits for each and gives its result.
    QProcess *start(const QStringList &arguments, const QByteArray &input = {},
                    const QProcessEnvironment &extra = {})
    {
        SequenceProgram::Options options;
        options.input = input;
        options.extra = extra;
        return m_program->start(arguments, options);
    }
    static Run finish(QProcess &program) { return SequenceProgram::finish(program); }
    Run run(const QStringList &arguments, const QByteArray &input = {})
    {
        return m_program->run(arguments, input);
    }
};

void TestSequenceCommand::init()
{
    QVERIFY(makeFixture());
}

void TestSequenceCommand::cleanup()
{
    dropFixture();
}

void TestSequenceCommand::faultsGiveTheirVerdicts_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("verdicts");

    const QString ok = QStringLiteral("correcta");
    QTest::newRow("none") << QStringList() << QStringList(5, ok);
    QTest::newRow("checksum 2") << QStringList{"--fault-checksum", "2"}
                                << QStringList{ok, "suma incorrecta", ok, "suma incorrecta", ok};
    QTest::newRow("sequence 3") << QStringList{"--fault-sequence", "3"}
                                << QStringList{ok, ok, "secuencia distinta", ok, ok};
    QTest::newRow("silent 4") << QStringList{"--fault-silent", "4"}
                              << QStringList{ok, ok, ok, "sin respuesta", ok};
    QTest::newRow("garbage 1") << QStringList{"--fault-garbage", "1"}
                               << QStringList(5, "sin formato de trama");
}

void TestSequenceCommand::faultsGiveTheirVerdicts()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, verdicts);
    QVERIFY(m_printer->start(m_ports, faults));
    const QString file = writeSequence(QStringLiteral("five.txt"), kFiveSteps);

    // --keep-going is needed to reach the steps after a fault. The timeout sets how long the
    // silent step waits and appears in its line, and the Qt option must pass unused, since no GUI
    // is built.
    const Run result =
        run({"--sequence", file, "--keep-going", "--timeout", "1000", "-platform", "xcb"});
    const bool allCorrect = verdicts == QStringList(5, QStringLiteral("correcta"));
    QCOMPARE(result.status, allCorrect ? 0 : 1);
    // Five step lines and the summary. The size is checked first because the loop and last() below
    // read by position.
    QCOMPARE(result.out.size(), 6);
    const QStringList captions{"Reporte X", "Serial", "Lee Reloj", "Cortar Papel",
                               "Estatus Fiscal"};
    for (int i = 0; i < 5; ++i) {
        const QString verdict = verdicts[i];
        // A silent step has no measured time, so its line shows the timeout instead; the other
        // lines end in a time that varies and is matched as digits.
        const QString expected =
            verdict == QStringLiteral("sin respuesta")
                ? QStringLiteral("^paso %1/5 %2: sin respuesta \\(nada en 1000 ms\\)$")
                : QStringLiteral("^paso %1/5 %2: %3 \\d+ ms$");
        QVERIFY2(QRegularExpression(expected.arg(i + 1).arg(captions[i], verdict))
                     .match(result.out[i])
                     .hasMatch(),
                 qPrintable(result.out[i]));
    }
    const auto correct = verdicts.count(QStringLiteral("correcta"));
    // The nouns take the singular for exactly 1: the sequence fault gives "5 pasos: 4 correctos, 1
    // fallido" and the garbage one "5 pasos: 0 correctos, 5 fallidos".
    QCOMPARE(result.out.last(), QStringLiteral("5 pasos: %1 %2, %3 %4")
                                    .arg(correct)
                                    .arg(correct == 1 ? "correcto" : "correctos")
                                    .arg(5 - correct)
                                    .arg(5 - correct == 1 ? "fallido" : "fallidos"));
    QCOMPARE(result.err, QString());
    // Every step reached the printer, in order.
    QTRY_COMPARE(m_printer->received().size(), 5);
}

void TestSequenceCommand::stopsAtTheFirstErrorWithoutKeepGoing()
{
    QVERIFY(m_printer->start(m_ports, {"--fault-sequence", "3"}));
    const Run result = run({"--sequence", writeSequence(QStringLiteral("five.txt"), kFiveSteps)});
    QCOMPARE(result.status, 1);
    // Steps 1 and 2, the failed step 3 and the summary, whose counts add up to the file's five: 2
    // + 1 + 2.
    QCOMPARE(result.out.size(), 4);
    QVERIFY(result.out[2].startsWith(QStringLiteral("paso 3/5 Lee Reloj: secuencia distinta ")));
    QCOMPARE(result.out[3], QStringLiteral("5 pasos: 2 correctos, 1 fallido, 2 sin ejecutar"));
    QCOMPARE(result.err, QStringLiteral("fiscal-console: Detenida en el paso 3/5 (Lee Reloj): "
                                        "secuencia distinta.\n"));
    QTRY_COMPARE(m_printer->received().size(), 3);
}

void TestSequenceCommand::repeats()
{
    QVERIFY(m_printer->start(m_ports));
    const QString file =
        writeSequence(QStringLiteral("two.txt"), "Reporte X\t9[FS]X[FS]T\nLee Reloj\tY\n");
    const Run result = run({"--sequence", file, "--repeat", "3", "--port", "1"});
    QCOMPARE(result.status, 0);
    // Two steps three times make six lines, and the summary is the seventh, so index 5 is the last
    // step of the last round. The summary counts 6 steps, not 2.
    QCOMPARE(result.out.size(), 7);
    QVERIFY2(result.out[5].startsWith(QStringLiteral("vuelta 3/3, paso 2/2 Lee Reloj: correcta ")),
             qPrintable(result.out[5]));
    QCOMPARE(result.out[6], QStringLiteral("6 pasos: 6 correctos, 0 fallidos"));
}

void TestSequenceCommand::refusedFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem");

    QTest::newRow("unknown symbol") << QByteArray("Reporte X\t9[FS]X[FS]T\n# fine\n\nMal\t[FOO]\n")
                                    << QStringLiteral("línea 4: símbolo desconocido [FOO]");
    QTest::newRow("bad wait") << QByteArray("Reporte X\t9[FS]X[FS]T\tespera=abc\n")
                              << QStringLiteral("línea 1: espera no válida: espera=abc "
                                                "(milisegundos, de 1 a 600000)");
    QTest::newRow("no step") << QByteArray("# nothing but a comment\n")
                             << QStringLiteral("no tiene ningún paso");
}

void TestSequenceCommand::refusedFileSendsNothing()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    QVERIFY(m_printer->start(m_ports));
    const QString file = writeSequence(QStringLiteral("refused.txt"), text);
    const Run result = run({"--sequence", file});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QStringList());
    QCOMPARE(result.err, QStringLiteral("fiscal-console: %1: %2\n").arg(file, problem));

    // The port was never even opened: a frame sent now is the first the printer gets.
    RecordingReporter reporter;
    fiscal::SerialLink port(reporter);
    port.OpenPort(m_printer->link());
    QVERIFY(port.isOpen());
    // The checksum expected below, worked out: the bytes STX, 40, Y and ETX add up to 2 + 40 + 89
    // + 3 = 134, which is 86 in hexadecimal, hence 0086.
    port.WritePort(fiscal::buildFrame(40, "Y"));
    QTRY_COMPARE(m_printer->received().size(), 1);
    QCOMPARE(m_printer->received().constFirst(), QStringLiteral("[STX][40]Y[ETX]0086"));
}

void TestSequenceCommand::cannotRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    // FILE stands for a good sequence file.
    QTest::newRow("no such device") << QStringList{"--sequence", "FILE", "--port", "7"}
                                    << QStringLiteral("Unable to open \\\\.\\COM7");
    // Why a file cannot be read, in Spanish: not the system's English.
    QTest::newRow("missing folder")
        << QStringList{"--sequence", "/nonexistent/seq.txt"}
        << QStringLiteral("no se pudo leer /nonexistent/seq.txt: no existe la carpeta "
                          "/nonexistent\n");
    QTest::newRow("missing file") << QStringList{"--sequence", "DIR/no-such.txt"}
                                  << QStringLiteral("no se pudo leer DIR/no-such.txt: no existe "
                                                    "ese archivo (compruebe el nombre y la "
                                                    "carpeta)\n");
    QTest::newRow("a directory") << QStringList{"--sequence", "DIR"}
                                 << QStringLiteral("no se pudo leer DIR: es una carpeta, no un "
                                                   "archivo\n");
}

void TestSequenceCommand::cannotRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QVERIFY(m_printer->start(m_ports));
    // The rows are built before init() makes the fixture, so they cannot hold its paths; the two
    // placeholders are filled in here, and DIR in the expected reason too, before the run.
    arguments.replaceInStrings(QStringLiteral("FILE"),
                               writeSequence(QStringLiteral("five.txt"), kFiveSteps));
    arguments.replaceInStrings(QStringLiteral("DIR"), m_dir->path());
    reason.replace(QStringLiteral("DIR"), m_dir->path());
    const Run result = run(arguments);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.out, QStringList());
    QVERIFY2(result.err.startsWith(QStringLiteral("fiscal-console: ") + reason),
             qPrintable(result.err));
    QCOMPARE(m_printer->received(), QStringList());
}

// A file its reader may not read is refused in our words, with its owner and mode.
void TestSequenceCommand::unreadableFileAsAnOrdinaryUser()
{
    RUN_AS_ORDINARY_USER();
    const QString file = writeSequence(QStringLiteral("locked.txt"), kFiveSteps);
    // Write permission alone gives the mode -w------- quoted in the message below: the owner
    // itself may not read the file.
    QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
    const Run result = run({"--sequence", file});
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err, "fiscal-console: no se pudo leer " + file
                             + ": no tiene permiso para leerlo (dueño nobody, permisos "
                               "-w-------): pida acceso a su dueño, o use una copia que pueda "
                               "leer\n");
}

void TestSequenceCommand::passwordComesFromStandardInput()
{
    QVERIFY(m_printer->start(m_ports));
    const QString file = writeSequence(QStringLiteral("password.txt"),
                                       "Serial\t[128]\nEnvar Pass\t[187][FS][clave]\n"
                                       "SET WIFI\t[190][FS]red[FS][clave]\n");
    // Only the first line of the input is the password. It is read once and serves both [clave]
    // steps; the second line, if it were taken for the later step, would change that step's
    // checksum below.
    const Run result = run({"--sequence", file}, "s3cr3t\nnot read\n");
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out.size(), 4);
    QCOMPARE(result.out.last(), QStringLiteral("3 pasos: 3 correctos, 0 fallidos"));
    QVERIFY(!result.out.join('\n').contains(QStringLiteral("s3cr3t")));
    QVERIFY(!result.err.contains(QStringLiteral("s3cr3t")));
    // The one password went into both steps: the checksums are those of the real bytes.
    QTRY_COMPARE(m_printer->received().size(), 3);
    const QStringList frames = m_printer->received();
    const auto checksumOf = [](const QString &frame) { return frame.section(']', -1); };
    // The sequence number follows [STX], either in brackets or as the character itself. For
    // [STX][40]Y the closing bracket is at index 8, so 8 - 6 = 2 characters are taken and the
    // number is 40.
    const auto sequenceOf = [](const QString &frame) {
        return frame.startsWith(QStringLiteral("[STX]["))
                   ? frame.mid(6, frame.indexOf(']', 6) - 6).toInt()
                   : frame.at(5).unicode();
    };
    // The frame is built again with the recorded sequence number, which the checksum covers, and
    // the real password; its last four bytes must agree. [187] in the file is <xBB> here, and
    // [190] is <xBE>.
    QCOMPARE(checksumOf(frames[1]),
             QString::fromLatin1(
                 fiscal::buildFrame(sequenceOf(frames[1]), wire("<xBB><FS>s3cr3t")).right(4)));
    QCOMPARE(
        checksumOf(frames[2]),
        QString::fromLatin1(
            fiscal::buildFrame(sequenceOf(frames[2]), wire("<xBE><FS>red<FS>s3cr3t")).right(4)));
}

void TestSequenceCommand::emptyPasswordStopsBeforeItsStep()
{
    QVERIFY(m_printer->start(m_ports));
    const QString file = writeSequence(QStringLiteral("password.txt"),
                                       "Serial\t[128]\nEnvar Pass\t[187][FS][clave]\nLee "
                                       "Reloj\tY\n");
    // The input is one empty line, so there is a password but it is empty. --keep-going does not
    // help: the run stops all the same.
    const Run result = run({"--sequence", file, "--keep-going"}, "\n");
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out.size(), 3);
    QCOMPARE(result.out[1], QStringLiteral("paso 2/3 Envar Pass: no enviado (sin clave: la clave "
                                           "leída de la entrada estándar está "
                                           "vacía)"));
    // The unsent step counts as failed and the one after it as not run: 1 + 1 + 1 make the three
    // steps.
    QCOMPARE(result.out[2], QStringLiteral("3 pasos: 1 correcto, 1 fallido, 1 sin ejecutar"));
    QVERIFY(result.err.contains(QStringLiteral("Detenida antes del paso 2/3 (Envar Pass)")));
    QTRY_COMPARE(m_printer->received().size(), 1);
}

void TestSequenceCommand::twoPortsAtOnce()
{
    PrinterStandIn second;
    QVERIFY(m_printer->start(m_ports));
    QVERIFY(second.start(m_ports, {}, 2));
    const QString file = writeSequence(QStringLiteral("five.txt"), kFiveSteps);

    // A third program holds port 3's device: a run there fails as the window's open would.
    PrinterStandIn third;
    QVERIFY(third.start(m_ports, {}, 3));
    RecordingReporter reporter;
    fiscal::SerialLink holder(reporter);
    holder.OpenPort(third.link());
    QVERIFY(holder.isOpen());

    // All three are started before the first is waited for; with run() they would go one after
    // another and the test would show nothing about sharing.
    QProcess *one = start({"--sequence", file, "--repeat", "2"});
    QProcess *two = start({"--sequence", file, "--port", "2", "--repeat", "2"});
    QProcess *held = start({"--sequence", file, "--port", "3"});
    const Run heldRun = finish(*held);
    const Run first = finish(*one);
    const Run other = finish(*two);
    QCOMPARE(first.status, 0);
    QCOMPARE(other.status, 0);
    QCOMPARE(first.out.last(), QStringLiteral("10 pasos: 10 correctos, 0 fallidos"));
    QCOMPARE(other.out.last(), QStringLiteral("10 pasos: 10 correctos, 0 fallidos"));
    QTRY_COMPARE(m_printer->received().size(), 10);
    QTRY_COMPARE(second.received().size(), 10);

    QCOMPARE(heldRun.status, 2);
    QCOMPARE(heldRun.out, QStringList());
    QVERIFY2(heldRun.err.startsWith(QStringLiteral("fiscal-console: Unable to open \\\\.\\COM3")),
             qPrintable(heldRun.err));
    // The holder has the device open but sends nothing, so an empty record means that the refused
    // run sent nothing either.
    QCOMPARE(third.received(), QStringList());
}

// A whole run, port and all, loads no Qt plugin of any kind: Qt's plugin loader would say so
// on standard error under QT_DEBUG_PLUGINS.
void TestSequenceCommand::loadsNoQtPlugin()
{
    QVERIFY(m_printer->start(m_ports));
    const QString file = writeSequence(QStringLiteral("one.txt"), "Reporte X\t9[FS]X[FS]T\n");
    QProcessEnvironment debug;
    debug.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    QProcess &program = *start({"--sequence", file}, {}, debug);
    const Run result = finish(program);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out.size(), 2);
    // The plugin loader would have written here, so an empty standard error is the proof; the two
    // output lines show that the step was really run.
    QCOMPARE(result.err, QString());
}

QTEST_MAIN(TestSequenceCommand)
#include "test_sequence_command.moc"
