// The flashing run in its dialog, offscreen, with the real script (CR LF lines) run by sh and
// the stand-in flashing tool, which records its runs and can fail, print progress or hang.

#include "console/flashdialog.h"
#include "firmware/flashrun.h"
#include "firmware/flashscript.h"
#include "support/fakeflashtool.h"
#include "support/files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using fiscal::FlashResult;
using Outcome = FlashResult::Outcome;
using namespace std::chrono_literals;

namespace {

const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};
const char *const kControls[] = {"FAKE_DFU_RECORD", "FAKE_DFU_FAIL_ON", "FAKE_DFU_HANG_ON",
                                 "FAKE_DFU_PROGRESS"};

// Drops the pid, tool and directory of each run, so that one comparison checks the number of runs,
// their order and every argument.
QList<QStringList> argumentsOf(const QList<fake_flash_tool::Run> &runs)
{
    QList<QStringList> arguments;
    for (const fake_flash_tool::Run &run : runs)
        arguments.append(run.arguments);
    return arguments;
}

// Answers the next question box with the button of that text.
class Answerer final : public QObject {
public:
    explicit Answerer(QString answer) : m_answer(std::move(answer))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            question = box->text();
            caption = box->windowTitle();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == m_answer) {
                    m_poll.stop();
                    button->click();
                }
            }
        });
        m_poll.start(10ms);
    }
    QString question;
    QString caption;

private:
    QString m_answer;
    QTimer m_poll;
};

} // namespace

class TestFlashDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failureText_data();
    void failureText();
    void command();
    void threeLinesInOrder_data();
    void threeLinesInOrder();
    void failureEndsTheScript_data();
    void failureEndsTheScript();
    void outputShownWhileRunning();
    void hangingToolEndsAtTheTimeOut();
    void closingTheDialogWhileRunning();
    void consoleClosingEndsTheScript();
    void scriptThatCannotBeRead();

private:
    QString path(const QString &name) const { return m_root->filePath(name); }
    QString script() const { return m_firmware + "/prog.bat"; }
    QString record() const { return path("record.txt"); }
    QList<fake_flash_tool::Run> runs() const { return fake_flash_tool::readRuns(record()); }
    QList<QStringList> expectedArguments() const;
    QString shownText() const
    {
        return m_dialog->findChild<QPlainTextEdit *>("salida")->toPlainText();
    }
    QPushButton *closeButton() const { return m_dialog->findChild<QPushButton *>("cerrar"); }
    void start() { m_dialog->start(script(), m_firmware, 3); }

    // Owns everything on disk that a test uses. Resetting it deletes the tree, so nothing may
    // still run from there by then.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_firmware;
    // The PATH the test program was started with, put back by cleanup().
    QByteArray m_path;
    QByteArray m_scriptBytes;
    std::unique_ptr<fiscal::FlashDialog> m_dialog;
    // Filled by the dialog's ended signal. Waiting for a size of 1 is how the tests learn that a
    // run is over.
    QList<FlashResult> m_results;
};

void TestFlashDialog::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_firmware = path("Firmware de la consola");
    QVERIFY(QDir().mkpath(m_firmware));
    for (const QString &image : kImages) {
        QFile file(m_firmware + '/' + image);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_scriptBytes = fiscal::scriptFileBytes(fiscal::flashScriptLines(m_firmware));
    QFile file(script());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_scriptBytes), m_scriptBytes.size());
    file.close();

    // The tool comes from PATH, as Debian's package installs it.
    QVERIFY(QDir().mkpath(path("bin")));
    QVERIFY(fake_flash_tool::install(path("bin")));
    m_path = qgetenv("PATH");
    qputenv("PATH", path("bin").toLocal8Bit() + ':' + m_path);
    for (const char *name : kControls)
        qunsetenv(name);
    qputenv("FAKE_DFU_RECORD", record().toLocal8Bit());

    m_results.clear();
    m_dialog = std::make_unique<fiscal::FlashDialog>();
    connect(m_dialog.get(), &fiscal::FlashDialog::ended, this,
            [this](const FlashResult &result) { m_results.append(result); });
}

void TestFlashDialog::cleanup()
{
    // The dialog goes first: destroying it ends a tool that a failed test left running. Only then
    // may PATH change and the directory holding the tool and its record disappear.
    m_dialog.reset();
    qputenv("PATH", m_path);
    for (const char *name : kControls)
        qunsetenv(name);
    m_root.reset();
}

QList<QStringList> TestFlashDialog::expectedArguments() const
{
    // Arguments are compared as text, not as numbers. The second address is written with one digit
    // fewer than the others, and ":leave" stands on the last write only, so tidying either here
    // would break the comparison with the script.
    const QString dir = m_firmware + '/';
    const QStringList start = {"-d", "2b04:d006", "-a", "0", "-s"};
    return {start + QStringList{"0x08020000", "-D", dir + "system-part1.bin"},
            start + QStringList{"0x8060000", "-D", dir + "system-part2.bin"},
            start + QStringList{"0x080A0000:leave", "-D", dir + "vor261.bin"}};
}

void TestFlashDialog::failureText_data()
{
    // The outcome travels as an int and is cast back in failureText(), so the enum needs no
    // metatype of its own for the data table.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lastLines");
    QTest::addColumn<QString>("text");
    QTest::newRow("line 2 failed")
        << int(Outcome::Failed) << 2 << 74
        << QStringList{"dfu-util 0.11", "No DFU capable USB device available"}
        << "Error actualizando firware en la línea 2 de prog.bat (estado de salida 74):\n"
           "dfu-util 0.11\nNo DFU capable USB device available";
    // The exit code of -1 must not show up in the text. A time out is described by its limit
    // instead, and the 10 minutes come from the kFlashTimeout that failureText() passes in.
    QTest::newRow("timed out on line 3")
        << int(Outcome::TimedOut) << 3 << -1 << QStringList{"Download [==   ]  10%"}
        << "Error actualizando firware en la línea 3 de prog.bat (sin terminar después de 10 "
           "minutos; detenido):\nDownload [==   ]  10%";
    QTest::newRow("before the first line, silent")
        << int(Outcome::Failed) << 0 << 125 << QStringList{}
        << "Error actualizando firware al ejecutar prog.bat (estado de salida 125)";
}

void TestFlashDialog::failureText()
{
    QFETCH(int, outcome);
    QFETCH(int, line);
    QFETCH(int, exitCode);
    QFETCH(QStringList, lastLines);
    QFETCH(QString, text);
    FlashResult result;
    result.outcome = Outcome(outcome);
    result.line = line;
    result.exitCode = exitCode;
    result.lastLines = lastLines;
    QCOMPARE(fiscal::flashFailureText(result, fiscal::kFlashTimeout), text);
}

void TestFlashDialog::command()
{
    // A made-up environment with a known PATH keeps the check independent of the host. Nothing is
    // run here.
    QProcessEnvironment base;
    base.insert("PATH", "/usr/bin:/bin");
    const fiscal::FlashCommand command = fiscal::flashCommand(script(), m_firmware, base);
    QCOMPARE(command.program, QStringLiteral("sh"));
    QCOMPARE(command.workingDirectory, m_firmware);
    // The firmware directory goes in front, so a dfu-util lying there wins over an installed one.
    // The second row of threeLinesInOrder() checks the same with a real run.
    QCOMPARE(command.environment.value("PATH"), m_firmware + ":/usr/bin:/bin");
    // The script's path travels as an argument of its own, never inside the shell text.
    QCOMPARE(command.arguments.last(), script());
    QVERIFY(!command.arguments[1].contains(m_firmware));
}

void TestFlashDialog::threeLinesInOrder_data()
{
    QTest::addColumn<bool>("toolInFirmware");
    QTest::newRow("tool on PATH") << false;
    QTest::newRow("tool in the firmware directory, before PATH") << true;
}

void TestFlashDialog::threeLinesInOrder()
{
    QFETCH(bool, toolInFirmware);
    if (toolInFirmware)
        QVERIFY(fake_flash_tool::install(m_firmware));
    qputenv("FAKE_DFU_PROGRESS", "1");

    start();
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Actualizando firmware"));
    QVERIFY(!closeButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);

    QCOMPARE(m_results[0].outcome, Outcome::Succeeded);
    QCOMPARE(m_results[0].exitCode, 0);
    QCOMPARE(m_results[0].line, 3);
    const QList<fake_flash_tool::Run> ran = runs();
    QCOMPARE(argumentsOf(ran), expectedArguments());
    for (const fake_flash_tool::Run &run : ran) {
        QCOMPARE(run.directory, m_firmware);
        QCOMPARE(run.tool, (toolInFirmware ? m_firmware : path("bin")) + "/dfu-util");
    }
    QVERIFY(closeButton()->isEnabled());
    // The file keeps its CR LF lines.
    QCOMPARE(readFile(script()), m_scriptBytes);

    const QString text = shownText();
    for (int line = 1; line <= 3; ++line) {
        QVERIFY2(
            text.contains(QStringLiteral("Línea %1: dfu-util -d 2b04:d006 -a 0 -s ").arg(line)),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Done! (run %1)").arg(line)), qPrintable(text));
    }
    // Each progress bar was redrawn in place: only its last state is left.
    QCOMPARE(text.count("Download"), 3);
    QCOMPARE(text.count("100%"), 3);
    QVERIFY(!text.contains("25%"));

    closeButton()->click();
    QVERIFY(!m_dialog->isVisible());
}

void TestFlashDialog::failureEndsTheScript_data()
{
    QTest::addColumn<int>("failing");
    QTest::newRow("line 1") << 1;
    QTest::newRow("line 2") << 2;
    QTest::newRow("line 3") << 3;
}

void TestFlashDialog::failureEndsTheScript()
{
    QFETCH(int, failing);
    qputenv("FAKE_DFU_FAIL_ON", QByteArray::number(failing));

    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);

    const FlashResult &result = m_results[0];
    QCOMPARE(result.outcome, Outcome::Failed);
    QCOMPARE(result.exitCode, 74);
    QCOMPARE(result.line, failing);
    // The lines after the failing one never ran.
    QCOMPARE(argumentsOf(runs()), expectedArguments().mid(0, failing));
    const QString text = fiscal::flashFailureText(result, fiscal::kFlashTimeout);
    QCOMPARE(text, QStringLiteral("Error actualizando firware en la línea %1 de prog.bat (estado "
                                  "de salida 74):\ndfu-util 0.11 (stand-in), run %1\nNo DFU "
                                  "capable USB device available (run %1)")
                       .arg(failing));
    QVERIFY(closeButton()->isEnabled());
    QVERIFY(shownText().contains(
        QStringLiteral("No DFU capable USB device available (run %1)").arg(failing)));
}

void TestFlashDialog::outputShownWhileRunning()
{
    qputenv("FAKE_DFU_PROGRESS", "1");
    // Run 2 draws its bar to the end and then hangs. This holds the script at a point where output
    // is complete but the run is not.
    qputenv("FAKE_DFU_HANG_ON", "2");

    start();
    // Line 1's output and line 2's progress arrive while the tool still runs.
    QTRY_VERIFY_WITH_TIMEOUT(
        shownText().contains("Done! (run 1)") && shownText().count("100%") == 2, 30000);
    QVERIFY(m_dialog->isRunning());
    QVERIFY(!closeButton()->isEnabled());
    QVERIFY(m_results.isEmpty());
    // Stops the run directly, past the question that closing the dialog would raise.
    m_dialog->run().stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Stopped);
}

void TestFlashDialog::hangingToolEndsAtTheTimeOut()
{
    qputenv("FAKE_DFU_HANG_ON", "2");
    m_dialog->run().setTimeout(1500ms);

    start();
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 2, 30000);
    const qint64 hanging = runs()[1].pid;
    QVERIFY(!fake_flash_tool::processGone(hanging));
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 30000);

    const FlashResult &result = m_results[0];
    QCOMPARE(result.outcome, Outcome::TimedOut);
    QCOMPARE(result.line, 2);
    QCOMPARE(runs().size(), 2);
    // The tool itself was ended, not only the shell running the script.
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 5000);
    QCOMPARE(fiscal::flashFailureText(result, 1500ms),
             QStringLiteral("Error actualizando firware en la línea 2 de prog.bat (sin terminar "
                            "después de 1 segundos; detenido):\ndfu-util 0.11 (stand-in), run 2"));
    QVERIFY(closeButton()->isEnabled());
}

void TestFlashDialog::closingTheDialogWhileRunning()
{
    qputenv("FAKE_DFU_HANG_ON", "1");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 30000);
    const qint64 hanging = runs()[0].pid;

    {
        Answerer no("No");
        m_dialog->close();
        QCOMPARE(no.question, QStringLiteral("La actualización sigue en curso. ¿Cerrar de todos "
                                             "modos? Se detendrá dfu-util."));
        QCOMPARE(no.caption, QStringLiteral("Prueba Impresora Fiscal VOR PF"));
    }
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_dialog->isRunning());
    QVERIFY(!fake_flash_tool::processGone(hanging));

    {
        // Escape takes the same road.
        Answerer yes("Sí");
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        QVERIFY(!yes.question.isEmpty());
    }
    QVERIFY(!m_dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Stopped);
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 5000);
}

void TestFlashDialog::consoleClosingEndsTheScript()
{
    qputenv("FAKE_DFU_HANG_ON", "1");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 30000);
    const qint64 hanging = runs()[0].pid;
    {
        Answerer yes("Sí");
        QVERIFY(m_dialog->mayClose());
        QVERIFY(!yes.question.isEmpty());
    }
    // The program exits at once: the dialog goes with the window, and the tool with it.
    m_dialog.reset();
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 5000);

    // Without a script running, nothing is asked.
    fiscal::FlashDialog idle;
    QVERIFY(idle.mayClose());
}

void TestFlashDialog::scriptThatCannotBeRead()
{
    // Only the script goes. The directory and images stay, so sh itself starts and then fails to
    // read the file.
    QVERIFY(QFile::remove(script()));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Failed);
    QCOMPARE(m_results[0].line, 0);
    QVERIFY(runs().isEmpty());
    // The comparison stops before the number, since shells differ in the status they give for a
    // script they can't open.
    QVERIFY(fiscal::flashFailureText(m_results[0], fiscal::kFlashTimeout)
                .startsWith("Error actualizando firware al ejecutar prog.bat (estado de salida "));
}

// Provides main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFlashDialog)
#include "test_flash_dialog.moc"
