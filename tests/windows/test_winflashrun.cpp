// The flashing run of the Windows build, under Wine: prog.bat as the console writes it, each of
// its lines run by cmd.exe in the firmware directory (a path with a space and "ñ") against the
// stand-in dfu-util.exe (fake_dfu_util.cpp), which records its runs and can fail or hang.

#include "firmware/flashoutput.h"
#include "firmware/flashrun.h"
#include "firmware/flashscript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "base/windowsapi.h"

using fiscal::FlashResult;
using Outcome = FlashResult::Outcome;
using namespace std::chrono_literals;

namespace {

// Generous: Wine starts each cmd.exe and each tool as a new Windows process.
constexpr int kRunMs = 120000;

const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};
const char *const kControls[] = {"FAKE_DFU_RECORD", "FAKE_DFU_FAIL_ON", "FAKE_DFU_HANG_ON",
                                 "FAKE_DFU_LINES"};

struct Run {
    QString tool;
    qint64 pid = 0;
    QString directory;
    QStringList arguments;
};

// A record that cannot be opened counts as no runs, which lets a test poll before the tool has
// first written. A block joins the list only at its "end" line, so one that is still being written
// is left out.
QList<Run> readRuns(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Run> runs;
    Run run;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(QLatin1String("tool=")))
            run.tool = text.mid(5);
        else if (text.startsWith(QLatin1String("pid=")))
            run.pid = text.mid(4).toLongLong();
        else if (text.startsWith(QLatin1String("cwd=")))
            run.directory = text.mid(4);
        else if (text.startsWith(QLatin1String("arg=")))
            run.arguments.append(text.mid(4));
        else if (text == QLatin1String("end"))
            runs.append(std::exchange(run, {}));
    }
    return runs;
}

// Tells whether the process with this id has ended, without waiting for it; the tests repeat the
// call until it holds.
bool processGone(qint64 pid)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return true;
    // A process handle becomes signalled when its process ends. With a wait of 0 the call returns
    // at once, and a process still running gives WAIT_TIMEOUT.
    const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return gone;
}

} // namespace

// init() gives each test a new directory, script and FlashRun, and gathers the run's signals in
// m_results and m_shown. A test sets the control variables before start(), because the tool reads
// them from the environment it inherits, and then waits with the event loop running until the
// single result arrives. The tool is not installed by init(), as one test needs it missing.
class TestWinFlashRun : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void directoryRefused_data();
    void directoryRefused();
    void scriptFileLines();
    void threeLinesInOrder();
    void failureEndsTheScript_data();
    void failureEndsTheScript();
    void missingToolFailsTheFirstLine();
    void stopEndsTheToolWithTheScript();
    void hangingToolEndsAtTheTimeOut();

private:
    // Kept beside the firmware directory rather than in it, so that directory holds only the
    // images, the script and the tool.
    QString record() const { return m_root->filePath(QStringLiteral("record.txt")); }
    QString script() const { return m_firmware + QStringLiteral("/prog.bat"); }
    QList<QStringList> expectedArguments() const;
    void installTool();
    // The 3 matches the three tool runs that expectedArguments() lists.
    void start() { m_run->start(script(), m_firmware, 3); }

    // Deletes its directory when it is replaced by the next init() or when the test object ends.
    // Declared before m_run, so it is also destroyed after it.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_firmware;
    std::unique_ptr<fiscal::FlashRun> m_run;
    QList<FlashResult> m_results;
    QString m_shown;
};

void TestWinFlashRun::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_firmware = m_root->filePath(QStringLiteral("Firmware de la consola ñ"));
    QVERIFY(QDir().mkpath(m_firmware));
    for (const QString &image : kImages) {
        QFile file(m_firmware + QLatin1Char('/') + image);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The script comes from the program's own functions, so the tests run the bytes the console
    // would write and not a copy kept by hand.
    const QByteArray bytes = fiscal::scriptFileBytes(fiscal::flashScriptLines(m_firmware));
    QFile file(script());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    for (const char *control : kControls)
        qunsetenv(control);
    qputenv("FAKE_DFU_RECORD", QDir::toNativeSeparators(record()).toLocal8Bit());

    m_results.clear();
    m_shown.clear();
    m_run = std::make_unique<fiscal::FlashRun>();
    // Connected before any test calls start(), so no signal is missed. The result is copied into
    // the list and can be read after the signal has returned.
    connect(m_run.get(), &fiscal::FlashRun::ended, this,
            [this](const FlashResult &result) { m_results.append(result); });
    connect(m_run.get(), &fiscal::FlashRun::output, this,
            [this](const QString &text) { m_shown += text; });
}

void TestWinFlashRun::cleanup()
{
    // The run goes first, while its script and directory still exist: m_root is replaced only by
    // the next init().
    m_run.reset();
    for (const char *control : kControls)
        qunsetenv(control);
}

void TestWinFlashRun::installTool()
{
    const QString tool =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fake_dfu_util.exe"));
    QVERIFY2(QFile::copy(tool, m_firmware + QStringLiteral("/dfu-util.exe")), qPrintable(tool));
}

// The arguments as the tool sees them, with the quotes around the path already removed. The
// options split at spaces into seven items, and the path is appended whole as the eighth because
// it contains spaces itself. Addresses are compared as text, so 0x8060000 must keep its seven
// digits.
QList<QStringList> TestWinFlashRun::expectedArguments() const
{
    const QString directory = QDir::toNativeSeparators(m_firmware) + QLatin1Char('\\');
    const QString start = QStringLiteral("-d 2b04:d006 -a 0 -s ");
    return {
        (start + QStringLiteral("0x08020000 -D")).split(QLatin1Char(' '))
            << directory + QStringLiteral("system-part1.bin"),
        (start + QStringLiteral("0x8060000 -D")).split(QLatin1Char(' '))
            << directory + QStringLiteral("system-part2.bin"),
        (start + QStringLiteral("0x080A0000:leave -D")).split(QLatin1Char(' '))
            << directory + QStringLiteral("vor261.bin"),
    };
}

void TestWinFlashRun::directoryRefused_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("refused");
    QTest::newRow("spaces") << "C:\\Program Files\\Prueba Impresora" << false;
    QTest::newRow("ñ and accents") << QStringLiteral("C:\\Users\\Peña\\Música") << false;
    // Accepted because cmd.exe takes these characters literally inside the double quotes around
    // the path.
    QTest::newRow("ampersand, parentheses, quote") << "C:\\it's (v2) & more" << false;
    // Refused because cmd.exe expands percent signs even between double quotes.
    QTest::newRow("percent") << "C:\\100%" << true;
    // A double quote would end the quoted path early.
    QTest::newRow("double quote") << "C:\\a\"b" << true;
    QTest::newRow("no Windows-1252 byte") << QStringLiteral("C:\\Users\\Юрий") << true;
}

void TestWinFlashRun::directoryRefused()
{
    QFETCH(QString, directory);
    QFETCH(bool, refused);
    QCOMPARE(fiscal::programDirectoryRefused(directory), refused);
}

void TestWinFlashRun::scriptFileLines()
{
    const QStringList lines = fiscal::flashScriptLines(m_firmware);
    QCOMPARE(fiscal::scriptFileLines(fiscal::scriptFileBytes(lines)), lines);
    // Both "\r\n" and "\n" end a line, and an empty line is dropped: four lines come in and three
    // go out.
    QCOMPARE(fiscal::scriptFileLines("a\r\n\r\nb\nc"), (QStringList{"a", "b", "c"}));
    // With /s, cmd.exe strips only the first and last quote of what follows /c, so the inner
    // quotes that hold "C:\a b\x.bin" together survive. /d keeps AutoRun commands from the
    // registry out of the run.
    QCOMPARE(fiscal::flashLineArguments(QStringLiteral("dfu-util -D \"C:\\a b\\x.bin\"")),
             QStringLiteral("/d /s /c \"dfu-util -D \"C:\\a b\\x.bin\"\""));
}

void TestWinFlashRun::threeLinesInOrder()
{
    installTool();
    qputenv("FAKE_DFU_LINES", "2");
    // Made before start(), so that the announcement of the first line is counted too.
    QSignalSpy lines(m_run.get(), &fiscal::FlashRun::lineStarted);
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kRunMs);

    const FlashResult &result = m_results.constFirst();
    QCOMPARE(result.outcome, Outcome::Succeeded);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.line, 3);
    QCOMPARE(lines.size(), 3);
    const QList<Run> runs = readRuns(record());
    QCOMPARE(runs.size(), 3);
    QList<QStringList> arguments;
    for (const Run &run : runs) {
        arguments.append(run.arguments);
        // The tool beside the script, run in the firmware directory.
        QCOMPARE(QDir(run.directory).canonicalPath(), QDir(m_firmware).canonicalPath());
        // Canonical paths are compared because the tool reports its path in Windows form, while Qt
        // builds it with forward slashes.
        QCOMPARE(QFileInfo(run.tool).canonicalFilePath(),
                 QFileInfo(m_firmware + QStringLiteral("/dfu-util.exe")).canonicalFilePath());
    }
    QCOMPARE(arguments, expectedArguments());

    // Each line announced, then what the tool printed for it.
    const QStringList script = fiscal::flashScriptLines(m_firmware);
    qsizetype at = 0;
    for (int line = 1; line <= 3; ++line) {
        const QString announced = QStringLiteral("Línea %1: %2\n").arg(line).arg(script[line - 1]);
        const qsizetype found = m_shown.indexOf(announced, at);
        QVERIFY2(found >= at, qPrintable(m_shown));
        at = m_shown.indexOf(QStringLiteral("salida 2 (run %1)").arg(line), found);
        QVERIFY2(at > found, qPrintable(m_shown));
    }
    QVERIFY(m_shown.contains(QStringLiteral("Done! (run 3)")));
}

// The first, middle and last line, so that stopping early and failing at the very end are both
// covered.
void TestWinFlashRun::failureEndsTheScript_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("line 1") << 1;
    QTest::newRow("line 2") << 2;
    QTest::newRow("line 3") << 3;
}

void TestWinFlashRun::failureEndsTheScript()
{
    QFETCH(int, failing);
    installTool();
    // Run numbers equal script lines here, because the record starts empty and each line runs the
    // tool once: 2 makes the second line fail after one good run.
    qputenv("FAKE_DFU_FAIL_ON", QByteArray::number(failing));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kRunMs);

    const FlashResult &result = m_results.constFirst();
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.exitCode, 74);
    QCOMPARE(result.line, failing);
    // No line after the failing one runs.
    QCOMPARE(readRuns(record()).size(), failing);
    // The failing line's own output, without the tool's banner.
    QCOMPARE(
        result.lastLines,
        (QStringList{QStringLiteral("Opening DFU capable USB device... (run %1)").arg(failing),
                     QStringLiteral("No DFU capable USB device available (run %1)").arg(failing)}));
    const QString endLine = fiscal::flashEndLine(result, fiscal::kFlashTimeout);
    QVERIFY2(
        endLine.startsWith(
            QStringLiteral("Falló la línea %1 de prog.bat (estado de salida 74). ").arg(failing)),
        qPrintable(endLine));
}

void TestWinFlashRun::missingToolFailsTheFirstLine()
{
    // Neither beside the script nor on the prefix's PATH.
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kRunMs);
    const FlashResult &result = m_results.constFirst();
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.line, 1);
    // Only a non-zero status is required, as the number here comes from the interpreter and not
    // from the tool.
    QVERIFY(result.exitCode != 0);
}

void TestWinFlashRun::stopEndsTheToolWithTheScript()
{
    installTool();
    qputenv("FAKE_DFU_HANG_ON", "2");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(readRuns(record()).size(), 2, kRunMs);
    QVERIFY(m_run->isRunning());
    const qint64 tool = readRuns(record()).constLast().pid;
    // Checked before the stop; otherwise the later check that the process is gone would prove
    // nothing.
    QVERIFY(!processGone(tool));

    m_run->stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kRunMs);
    QCOMPARE(m_results.constFirst().outcome, Outcome::Stopped);
    QCOMPARE(m_results.constFirst().line, 2);
    // The tool the interpreter started ends with it.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(tool), kRunMs);
    QCOMPARE(readRuns(record()).size(), 2);
}

void TestWinFlashRun::hangingToolEndsAtTheTimeOut()
{
    installTool();
    qputenv("FAKE_DFU_HANG_ON", "1");
    // Set before start() and far below kRunMs, so the run's own time-out ends it long before the
    // test gives up waiting.
    m_run->setTimeout(3s);
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, kRunMs);
    QCOMPARE(m_results.constFirst().outcome, Outcome::TimedOut);
    QCOMPARE(m_results.constFirst().line, 1);
    // The tool may not even have started within the time-out on a loaded machine; if it did,
    // it ended with the run.
    const QList<Run> runs = readRuns(record());
    QVERIFY(runs.size() <= 1);
    for (const Run &run : runs)
        QTRY_VERIFY_WITH_TIMEOUT(processGone(run.pid), kRunMs);
}

// A QCoreApplication without a GUI is enough: it supplies the event loop that delivers the signals
// and the directory installTool() copies from.
QTEST_GUILESS_MAIN(TestWinFlashRun)
#include "test_winflashrun.moc"
