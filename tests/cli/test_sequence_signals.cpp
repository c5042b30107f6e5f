// Signals sent to `fiscal-console --sequence`, the real program as a child process: SIGINT and
// SIGTERM end the step under way at once (its wait would last ten minutes), print the summary
// with "interrumpida en el paso N", write the JUnit report, release the port and exit with 130
// and 143; whatever the signal, a terminal whose echo the password prompt turned off gets it
// back; a password typed at the prompt is not echoed.

#include "base/messagereporter.h"
#include "link/seriallink.h"
#include "support/files.h"
#include "support/printerstandin.h"
#include "support/sequencefixture.h"
#include "support/sequenceprogram.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A terminal as an operator's is: line by line, echoing what is typed. The test keeps both
// sides open to look at its settings and type into it.
class Terminal final {
public:
    // A constructor cannot report failure, so a step that fails before the device is open returns
    // early and leaves m_device at -1, which isValid() turns into the answer the tests check
    // first.
    Terminal()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process itself.
        m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_controller < 0 || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0)
            return;
        // ptsname() may hand out a static buffer, so the path is copied into a QString at once.
        m_path = QString::fromLocal8Bit(::ptsname(m_controller));
        m_device = ::open(::ptsname(m_controller), O_RDWR | O_NOCTTY);
        termios settings{};
        if (m_device < 0 || ::tcgetattr(m_device, &settings) != 0)
            return;
        // Line mode and echo are set explicitly, so the starting state does not depend on the
        // defaults of the system. The controller side is then made non-blocking for the sake of
        // shown().
        settings.c_lflag |= ICANON | ECHO;
        ::tcsetattr(m_device, TCSANOW, &settings);
        ::fcntl(m_controller, F_SETFL, ::fcntl(m_controller, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal()
    {
        for (const int fd : {m_device, m_controller}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // A copy would close the same two descriptors a second time.
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    bool isValid() const { return m_device >= 0; }
    QString path() const { return m_path; }
    // Terminal settings belong to the device, not to one descriptor, so a change made by the child
    // through its own descriptor is visible through m_device here.
    bool echoes() const
    {
        termios settings{};
        return ::tcgetattr(m_device, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    // Bytes written to the controller side arrive at the device as keystrokes. In line mode the
    // reader gets them only after a newline, so the text has to end with one.
    void type(const QByteArray &text) const
    {
        [[maybe_unused]] const ssize_t written =
            ::write(m_controller, text.constData(), size_t(text.size()));
    }
    // What the terminal shows: its echo of what was typed.
    QByteArray shown() const
    {
        QByteArray all;
        char chunk[256];
        ssize_t got = 0;
        // With the controller non-blocking, an empty queue makes read() return -1 and ends the
        // loop instead of hanging the test. What was read is gone, so a second call gives only
        // newer output.
        while ((got = ::read(m_controller, chunk, sizeof chunk)) > 0)
            all.append(chunk, got);
        return all;
    }

private:
    int m_controller = -1;
    int m_device = -1;
    QString m_path;
};

// Drops the messages of the link opened in the test, where isOpen() alone decides the result.
class QuietReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &) override {}
    void showError(const QString &) override {}
};

} // namespace

class TestSequenceSignals final : public SequenceProgramTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void signalEndsTheStepUnderWay_data();
    void signalEndsTheStepUnderWay();
    void terminalPutBackOnAnySignal_data();
    void terminalPutBackOnAnySignal();
    void typedPasswordIsNotEchoed();
};

// Qt Test calls this before each data row as well, so each row works on a fixture of its own.
void TestSequenceSignals::init()
{
    QVERIFY(makeFixture());
}

void TestSequenceSignals::cleanup()
{
    dropFixture();
}

void TestSequenceSignals::signalEndsTheStepUnderWay_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("json");

    // The status follows the shell convention of 128 plus the signal number: 128 + 2 = 130 for
    // SIGINT and 128 + 15 = 143 for SIGTERM.
    QTest::newRow("SIGINT") << int(SIGINT) << 130 << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143 << false;
    QTest::newRow("SIGINT, JSON Lines") << int(SIGINT) << 130 << true;
}

void TestSequenceSignals::signalEndsTheStepUnderWay()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    QFETCH(bool, json);
    // The second frame gets no reply: its step waits for ten minutes.
    QVERIFY(m_printer->start(m_ports, {"--fault-silent", "2"}));
    // Three steps cover the three states at the time of the signal: the first has ended, the
    // second is waiting and the third has not begun.
    const QString file = write(QStringLiteral("tres.txt"), "Reporte X\t9[FS]X[FS]T\n"
                                                           "Serial\t[128]\n"
                                                           "Lee Reloj\tY\n");
    const QString junit = m_dir->filePath(QStringLiteral("tres.xml"));
    QStringList arguments{"--sequence", file, "--timeout", "600000", "--junit", junit};
    if (json)
        arguments.append(QStringLiteral("--json"));
    QProcess *program = m_program->start(arguments);
    // The second frame at the printer proves that step 2 is under way. A signal sent earlier could
    // hit step 1 and change the step number and the counts.
    QTRY_COMPARE_WITH_TIMEOUT(m_printer->received().size(), 2, SequenceProgram::kRunMs);
    QCOMPARE(::kill(pid_t(program->processId()), signal), 0);
    const ProgramRun run = SequenceProgram::finish(*program);

    QCOMPARE(run.status, status);
    // One line for step 1 and one for the summary: the interrupted step gets no line of its own.
    QCOMPARE(run.out.size(), 2);
    const QString name = signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
    const QString where = QStringLiteral("interrumpida en el paso 2/3 (Serial)");
    if (json) {
        const QJsonObject summary = QJsonDocument::fromJson(run.out[1].toUtf8()).object();
        QCOMPARE(summary.value(QLatin1String("end")).toString(), QStringLiteral("interrumpida"));
        QCOMPARE(summary.value(QLatin1String("message")).toString(),
                 where + QStringLiteral(" por ") + name);
        // Steps 2 and 3 both count as not run, since the interrupted one has no result.
        QCOMPARE(summary.value(QLatin1String("notRun")).toInt(), 2);
    } else {
        QVERIFY2(run.out[0].startsWith(QStringLiteral("paso 1/3 Reporte X: correcta ")),
                 qPrintable(run.out[0]));
        // The plain summary names the place but not the signal; the signal is named on standard
        // error, in the JSON message and in the report.
        QCOMPARE(run.out[1],
                 QStringLiteral("3 pasos: 1 correcto, 0 fallidos, 2 sin ejecutar, ") + where);
    }
    QCOMPARE(
        run.err,
        QStringLiteral("fiscal-console: Interrumpida en el paso 2/3 (Serial) por %1.\n").arg(name));

    // The report was written, the two steps that did not end skipped.
    QXmlStreamReader xml(readFile(junit));
    int cases = 0;
    int skipped = 0;
    QString ending;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testcase")
            ++cases;
        else if (xml.name() == u"skipped")
            ++skipped;
        else if (xml.name() == u"property"
                 && xml.attributes().value(QLatin1String("name")) == u"fin")
            ending = xml.attributes().value(QLatin1String("value")).toString();
    }
    // atEnd() is also true after a parse error, so without this check a report cut short after the
    // last counted element would pass.
    QVERIFY(!xml.hasError());
    QCOMPARE(cases, 3);
    QCOMPARE(skipped, 2);
    QCOMPARE(ending, where + QStringLiteral(" por ") + name);

    // Nothing more reached the printer, and the port is free for the next program.
    QCOMPARE(m_printer->received().size(), 2);
    // The child has ended by now, so opening the same link from this process shows that it let go
    // of the port.
    QuietReporter reporter;
    fiscal::SerialLink port(reporter);
    port.OpenPort(m_printer->link());
    QVERIFY(port.isOpen());
}

void TestSequenceSignals::terminalPutBackOnAnySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status"); // -1: ended by the signal itself

    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    // For these two the process still dies by the signal, so there is no exit status of its own to
    // compare, but the echo has to be back all the same.
    QTest::newRow("SIGHUP") << int(SIGHUP) << -1;
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << -1;
}

void TestSequenceSignals::terminalPutBackOnAnySignal()
{
    QFETCH(int, signal);
    QFETCH(int, status);
    Terminal terminal;
    QVERIFY(terminal.isValid());
    // Without this check the last one would prove nothing, as the echo could have been off or on
    // from the start.
    QVERIFY(terminal.echoes());
    QVERIFY(m_printer->start(m_ports));
    const QString file = write(QStringLiteral("clave.txt"), "Envar Pass\t[187][FS][clave]\n");
    SequenceProgram::Options options;
    options.inputFile = terminal.path();
    // SIGQUIT would leave a core file behind.
    options.inChild = [] {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    };
    QProcess *program = m_program->start({"--sequence", file}, options);
    // The prompt is up once the echo is off.
    QTRY_VERIFY_WITH_TIMEOUT(!terminal.echoes(), SequenceProgram::kRunMs);
    QCOMPARE(::kill(pid_t(program->processId()), signal), 0);
    const ProgramRun run = SequenceProgram::finish(*program);

    QVERIFY(terminal.echoes());
    if (status < 0) {
        QVERIFY(run.crashed);
        // For a process ended by a signal, QProcess on Unix gives the signal number as the exit
        // code.
        QCOMPARE(program->exitCode(), signal);
    } else {
        QCOMPARE(run.status, status);
        QCOMPARE(run.out.last(), QStringLiteral("1 paso: 0 correctos, 0 fallidos, 1 sin "
                                                "ejecutar, interrumpida en el paso 1/1 "
                                                "(Envar Pass)"));
    }
    QVERIFY2(run.err.startsWith(QStringLiteral("Clave para \"Envar Pass\": ")),
             qPrintable(run.err));
    // The password is asked for before anything is sent, so an interrupted prompt leaves the
    // printer untouched.
    QCOMPARE(m_printer->received(), QStringList());
}

void TestSequenceSignals::typedPasswordIsNotEchoed()
{
    Terminal terminal;
    QVERIFY(terminal.isValid());
    QVERIFY(m_printer->start(m_ports));
    const QString file =
        write(QStringLiteral("claves.txt"), "Envar Pass\t[187][FS][clave]\n"
                                            "SET WIFI\t[190][FS]red[FS][clave:wifi]\n");
    SequenceProgram::Options options;
    options.inputFile = terminal.path();
    QProcess *program = m_program->start({"--sequence", file}, options);
    // Reading standard error drains it, so the pieces read while waiting are collected here;
    // run.err later holds only the rest, and the two together are the whole output.
    QString err;
    const QStringList prompts{QStringLiteral("Clave para \"Envar Pass\": "),
                              QStringLiteral("Clave «wifi» para \"SET WIFI\": ")};
    // Each password is typed only after its own prompt is seen and the echo is off; typed sooner,
    // the terminal would echo it and the test would fail for its own haste.
    for (int i = 0; i < prompts.size(); ++i) {
        // Its prompt is out, and the echo off.
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(program->readAllStandardError()),
                                  err.contains(prompts[i]) && !terminal.echoes()),
                                 SequenceProgram::kRunMs);
        terminal.type(i == 0 ? "s3cr3t-com\n" : "s3cr3t-wifi\n");
    }
    const ProgramRun run = SequenceProgram::finish(*program);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out.last(), QStringLiteral("2 pasos: 2 correctos, 0 fallidos"));
    // With the echo off, the Enter key does not move the cursor either, so the line break after
    // each prompt has to come from the program.
    QCOMPARE(err + run.err, prompts[0] + QLatin1Char('\n') + prompts[1] + QLatin1Char('\n'));
    QVERIFY(terminal.echoes());
    // Read once at the end, this holds whatever the terminal echoed during the whole run, both
    // passwords included.
    const QByteArray shown = terminal.shown();
    QVERIFY2(!shown.contains("s3cr3t"), shown.constData());
    QVERIFY(!run.outBytes.contains("s3cr3t"));
    QTRY_COMPARE(m_printer->received().size(), 2);
}

// The class is declared in a source file, so its moc output has to be included after it for the
// slots to be found.
QTEST_MAIN(TestSequenceSignals)
#include "test_sequence_signals.moc"
