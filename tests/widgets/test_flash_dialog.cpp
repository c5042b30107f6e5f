// The flashing run in its dialog, offscreen, with the real script (CR LF lines) run by sh and
// the stand-in flashing tool, which records its runs and can fail, print progress or hang.

#include "firmware/flashrun.h"
#include "firmware/flashscript.h"
#include "support/answerer.h"
#include "support/fakeflashtool.h"
#include "support/files.h"
#include "support/scratchpath.h"
#include "widgets/flashdialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <memory>

using fiscal::FlashResult;
using Outcome = FlashResult::Outcome;
using namespace std::chrono_literals;

namespace {

const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};
// These variables belong to the whole process, so init() and cleanup() both clear them; one
// missing from this list would carry over from one test or data row into the next.
const char *const kControls[] = {"FAKE_DFU_RECORD",     "FAKE_DFU_FAIL_ON", "FAKE_DFU_HANG_ON",
                                 "FAKE_DFU_PROGRESS",   "FAKE_DFU_LINES",   "FAKE_DFU_LONG_LINE",
                                 "FAKE_DFU_IGNORE_TERM"};
// Follows the result in the dialog's last line however the run ended, success included.
const QString kPortClosed = QStringLiteral(
    ". El puerto serie quedó cerrado: ábralo nuevamente con \"Abrir Puerto\" para continuar.");
// Marks the place where an overlong line was cut, both in the dialog and in the lines kept for the
// failure text.
const QString kCut = QString::fromUtf16(fiscal::kCutMark);

// Keeps the order of the runs but drops pid, directory and tool, so that one comparison covers the
// number of runs, their order and their arguments.
QList<QStringList> argumentsOf(const QList<fake_flash_tool::Run> &runs)
{
    QList<QStringList> arguments;
    for (const fake_flash_tool::Run &run : runs)
        arguments.append(run.arguments);
    return arguments;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows, so no
// row sees another's directory, dialog or results.
class TestFlashDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failureText_data();
    void failureText();
    void endLine_data();
    void endLine();
    void command();
    void threeLinesInOrder_data();
    void threeLinesInOrder();
    void failureEndsTheScript_data();
    void failureEndsTheScript();
    void outputShownWhileRunning();
    void outputShownAsTheToolMeantIt_data();
    void outputShownAsTheToolMeantIt();
    void lineWithoutLineEnd_data();
    void lineWithoutLineEnd();
    void onlyTheLastLinesAreKept();
    void hangingToolEndsAtTheTimeOut();
    void closingTheDialogWhileRunning_data();
    void closingTheDialogWhileRunning();
    void consoleClosingEndsTheScript_data();
    void consoleClosingEndsTheScript();
    void scriptThatCannotBeRead();

private:
    QString path(const QString &name) const { return m_root->filePath(name); }
    QString script() const { return m_firmware + "/prog.bat"; }
    QString record() const { return path("record.txt"); }
    QList<fake_flash_tool::Run> runs() const { return fake_flash_tool::readRuns(record()); }
    QList<QStringList> expectedArguments() const;
    // Looked up by object name at each call, because init() makes a new dialog every time;
    // findChild gives null if the widget's name changes.
    QPlainTextEdit *output() const { return m_dialog->findChild<QPlainTextEdit *>("salida"); }
    QString shownText() const { return output()->toPlainText(); }
    // The text after the last newline. Output ending in a line end would give an empty string
    // here, so comparing with it also checks that nothing, not even a line end, follows the
    // result.
    QString lastShownLine() const { return shownText().section(QLatin1Char('\n'), -1); }
    QPushButton *closeButton() const { return m_dialog->findChild<QPushButton *>("cerrar"); }
    void start() { m_dialog->start(script(), m_firmware, 3); }

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_firmware;
    // The host's PATH, saved by init() and put back by cleanup().
    QByteArray m_path;
    // The script exactly as written, CR LF included, to show later that running it left the file
    // unchanged.
    QByteArray m_scriptBytes;
    std::unique_ptr<fiscal::FlashDialog> m_dialog;
    // One entry for each ended signal since init(); a size of 1 therefore means that the run has
    // ended and has reported once so far.
    QList<FlashResult> m_results;
};

void TestFlashDialog::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // The spaces are deliberate test input: the script's arguments, its working directory and the
    // PATH entry must all get through the shell without being split.
    m_firmware = path("Firmware de la consola");
    QVERIFY(QDir().mkpath(m_firmware));
    // Opening for writing creates the files empty, which is enough, since the tests compare only
    // the paths given to the tool.
    for (const QString &image : kImages) {
        QFile file(m_firmware + '/' + image);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_scriptBytes = fiscal::scriptFileBytes(fiscal::flashScriptLines(m_firmware));
    QFile file(script());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(m_scriptBytes), m_scriptBytes.size());
    file.close();

    // The tool comes from PATH, as Debian's package installs it: the stand-in, on a PATH that
    // holds nothing else but what the script and the stand-in run, whatever the host has.
    m_path = qgetenv("PATH");
    // Has to come before PATH is narrowed below, because the programs are looked for on the host's
    // PATH.
    const QStringList missing = scratch_path::linkPrograms(
        path("bin"), scratch_path::kFlashScriptPrograms + fake_flash_tool::kPrograms);
    QVERIFY2(missing.isEmpty(), qPrintable("not on PATH: " + missing.join(' ')));
    QVERIFY(fake_flash_tool::install(path("bin")));
    qputenv("PATH", QFile::encodeName(path("bin")));
    for (const char *name : kControls)
        qunsetenv(name);
    // After the loop, which would clear it again: the record variable is itself one of kControls.
    qputenv("FAKE_DFU_RECORD", record().toLocal8Bit());

    m_results.clear();
    m_dialog = std::make_unique<fiscal::FlashDialog>();
    // Connected before any start(), so that even a run that fails at once is recorded.
    connect(m_dialog.get(), &fiscal::FlashDialog::ended, this,
            [this](const FlashResult &result) { m_results.append(result); });
}

// Runs after a failed check too, when a script may still be going. The dialog is destroyed first,
// which ends such a script while its directory still exists; only then are the environment
// restored and the directory removed.
void TestFlashDialog::cleanup()
{
    m_dialog.reset();
    qputenv("PATH", m_path);
    for (const char *name : kControls)
        qunsetenv(name);
    m_root.reset();
}

// Gives the runs in the script's order, which isn't that of kImages: the two system parts first,
// vor261.bin last. The last address alone carries ":leave", which tells dfu-util to make the
// device leave DFU mode, so no write could follow it.
QList<QStringList> TestFlashDialog::expectedArguments() const
{
    const QString dir = m_firmware + '/';
    const QStringList start = {"-d", "2b04:d006", "-a", "0", "-s"};
    // Compared as text, not as numbers: "0x8060000", without the zero the other two addresses have
    // after the x, must match the script's own spelling.
    return {start + QStringList{"0x08020000", "-D", dir + "system-part1.bin"},
            start + QStringList{"0x8060000", "-D", dir + "system-part2.bin"},
            start + QStringList{"0x080A0000:leave", "-D", dir + "vor261.bin"}};
}

void TestFlashDialog::failureText_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("lastLines");
    QTest::addColumn<QString>("text");
    // The output lines follow a colon and a line break, joined by newlines with none at the end.
    QTest::newRow("line 2 failed")
        << int(Outcome::Failed) << 2 << 74
        << QStringList{"dfu-util 0.11", "No DFU capable USB device available"}
        << "Error actualizando firware en la línea 2 de prog.bat (estado de salida 74):\n"
           "dfu-util 0.11\nNo DFU capable USB device available";
    // The exit code of -1 must not show up in the text. The "10 minutos" is worked out from
    // kFlashTimeout, so changing that constant changes this text.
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
    // A result filled by hand is enough here, as the text depends on nothing but the result and
    // the time-out passed in.
    FlashResult result;
    result.outcome = Outcome(outcome);
    result.line = line;
    result.exitCode = exitCode;
    result.lastLines = lastLines;
    QCOMPARE(fiscal::flashFailureText(result, fiscal::kFlashTimeout), text);
}

void TestFlashDialog::endLine_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");
    QTest::newRow("succeeded") << int(Outcome::Succeeded) << 3 << 0
                               << "Terminado: las tres escrituras fueron correctas" + kPortClosed;
    QTest::newRow("line 2 failed")
        << int(Outcome::Failed) << 2 << 74
        << "Falló la línea 2 de prog.bat (estado de salida 74)" + kPortClosed;
    QTest::newRow("timed out")
        << int(Outcome::TimedOut) << 1 << -1
        << "Falló la línea 1 de prog.bat (sin terminar después de 10 minutos; detenido)"
               + kPortClosed;
    // A stopped run gives neither an exit status nor a duration, just "detenido".
    QTest::newRow("stopped") << int(Outcome::Stopped) << 3 << -1
                             << "Falló la línea 3 de prog.bat (detenido)" + kPortClosed;
    QTest::newRow("before the first line")
        << int(Outcome::Failed) << 0 << 125
        << "Falló prog.bat antes de su primera línea (estado de salida 125)" + kPortClosed;
}

void TestFlashDialog::endLine()
{
    QFETCH(int, outcome);
    QFETCH(int, line);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    FlashResult result;
    result.outcome = Outcome(outcome);
    result.line = line;
    result.exitCode = exitCode;
    // Filled on purpose: the end line must leave the tool's output out, since the dialog already
    // shows it above.
    result.lastLines = QStringList{"no se muestra aquí"};
    QCOMPARE(fiscal::flashEndLine(result, fiscal::kFlashTimeout), text);
}

void TestFlashDialog::command()
{
    // A small fixed environment, so that the expected PATH can be written out whatever the host
    // has. The firmware directory must come in front of it, which lets a tool placed there win
    // over an installed one.
    QProcessEnvironment base;
    base.insert("PATH", "/usr/bin:/bin");
    const fiscal::FlashCommand command = fiscal::flashCommand(script(), m_firmware, base);
    QCOMPARE(command.program, QStringLiteral("sh"));
    QCOMPARE(command.workingDirectory, m_firmware);
    QCOMPARE(command.environment.value("PATH"), m_firmware + ":/usr/bin:/bin");
    // The script's path travels as an argument of its own, never inside the shell text.
    QCOMPARE(command.arguments.last(), script());
    // The argument at index 1 is the shell text. With the directory kept out of it, spaces or
    // quotes in the path need no escaping.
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
    // Checked before the event loop has run again, so start() itself must show the dialog and
    // disable its button.
    QVERIFY(!closeButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);

    QCOMPARE(m_results[0].outcome, Outcome::Succeeded);
    QCOMPARE(m_results[0].exitCode, 0);
    QCOMPARE(m_results[0].line, 3);
    const QList<fake_flash_tool::Run> ran = runs();
    QCOMPARE(argumentsOf(ran), expectedArguments());
    for (const fake_flash_tool::Run &run : ran) {
        // Each run must start in the firmware directory, whichever copy of the tool was found.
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
    // The last line says how it ended, and that the port is closed.
    QCOMPARE(lastShownLine(), "Terminado: las tres escrituras fueron correctas" + kPortClosed);

    // Once the run is over, closing asks nothing; no Answerer is there to reply to a question.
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
    // The failing line and what the tool said, its banner left out.
    const QString text = fiscal::flashFailureText(result, fiscal::kFlashTimeout);
    QCOMPARE(text, QStringLiteral("Error actualizando firware en la línea %1 de prog.bat (estado "
                                  "de salida 74):\nOpening DFU capable USB device... (run %1)\nNo "
                                  "DFU capable USB device available (run %1)")
                       .arg(failing));
    QVERIFY(closeButton()->isEnabled());
    // The dialog shows everything, the banner too, and ends with the result.
    QVERIFY(shownText().contains(
        QStringLiteral("No DFU capable USB device available (run %1)").arg(failing)));
    // The banner is left out of the failure text alone; the dialog still has it.
    QVERIFY(shownText().contains("Copyright 2005-2021"));
    QCOMPARE(lastShownLine(),
             QStringLiteral("Falló la línea %1 de prog.bat (estado de salida 74)").arg(failing)
                 + kPortClosed);
}

// Run 2 prints its progress and then hangs. Two "100%" are thus one finished bar from run 1 and
// one from run 2, seen while no result has come in.
void TestFlashDialog::outputShownWhileRunning()
{
    qputenv("FAKE_DFU_PROGRESS", "1");
    qputenv("FAKE_DFU_HANG_ON", "2");

    start();
    // Line 1's output and line 2's progress arrive while the tool still runs.
    QTRY_VERIFY_WITH_TIMEOUT(
        shownText().contains("Done! (run 1)") && shownText().count("100%") == 2, 30000);
    QVERIFY(m_dialog->isRunning());
    QVERIFY(!closeButton()->isEnabled());
    QVERIFY(m_results.isEmpty());
    // stop() only begins the end; the Stopped result comes later through the event loop. Without
    // this call the hanging tool would hold the run until the time-out.
    m_dialog->run().stop();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Stopped);
}

// Each piece is one chunk handed to appendOutput(). Chunks may break anywhere, so the rows split a
// line in its middle and around a carriage return, whose meaning depends on what follows.
void TestFlashDialog::outputShownAsTheToolMeantIt_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("shown");
    QTest::newRow("lines") << QStringList{"uno\ndo", "s\n"} << "uno\ndos\n";
    QTest::newRow("progress redrawn in place")
        << QStringList{"Download [=  ] 10%", "\rDownload [== ] 50%\rDownload [===] 100%\n"}
        << "Download [===] 100%\n";
    // The carriage return ends one piece and the newline opens the next. Clearing the line as soon
    // as the return arrives would lose "hecho".
    QTest::newRow("a carriage return before the newline keeps the line")
        << QStringList{"hecho\r", "\nsigue"} << "hecho\nsigue";
    // Here something other than a newline follows the return, so "b" replaces "a" instead of being
    // added to it.
    QTest::newRow("a carriage return alone in its piece") << QStringList{"a", "\r", "b\n"} << "b\n";
    QStringList many;
    QString last;
    for (int i = 1; i <= 7000; ++i) {
        many.append(QStringLiteral("línea %1\n").arg(i));
        if (i > 7000 - fiscal::FlashDialog::kOutputLines + 1)
            last += many.last();
    }
    // Arriving faster than they can be laid out: the oldest never are.
    QTest::newRow("more lines than are kept, at once") << QStringList{many.join(QString())} << last;
    // The same lines in 7000 separate calls must leave the same text as the single large piece.
    QTest::newRow("more lines than are kept, one by one") << many << last;
}

void TestFlashDialog::outputShownAsTheToolMeantIt()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, shown);
    // No script runs here: the pieces go straight to the dialog, so their boundaries are exactly
    // those of the data row.
    m_dialog->show();
    for (const QString &piece : pieces)
        m_dialog->appendOutput(piece);
    // appendOutput() may only queue the text; the pane is compared once the event loop has emptied
    // the queue.
    QTRY_VERIFY(!m_dialog->hasPendingOutput());
    QCOMPARE(shownText(), shown);
    QVERIFY(output()->document()->blockCount() <= fiscal::FlashDialog::kOutputLines);
}

void TestFlashDialog::lineWithoutLineEnd_data()
{
    // The size is given in units of 1024 * 1024 bytes, so 8 asks for 8388608 bytes from each run.
    // A failing value of 0 means that no run fails.
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<int>("failing");
    QTest::newRow("1 MB") << 1 << 0;
    QTest::newRow("8 MB") << 8 << 0;
    QTest::newRow("8 MB, then line 2 fails") << 8 << 2;
}

void TestFlashDialog::lineWithoutLineEnd()
{
    // Each run prints megabytes without a line end and ends; the next line's trace follows
    // right after them. The run must end as any other, what is shown and kept stays small, and
    // the cut is marked.
    QFETCH(int, megabytes);
    QFETCH(int, failing);
    qputenv("FAKE_DFU_LONG_LINE", QByteArray::number(megabytes * 1024 * 1024));
    if (failing > 0)
        qputenv("FAKE_DFU_FAIL_ON", QByteArray::number(failing));

    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 120000);

    const FlashResult &result = m_results[0];
    // The number of runs expected: the script stops at the failing line, otherwise it goes through
    // all three.
    const int lines = failing > 0 ? failing : 3;
    QCOMPARE(result.outcome, failing > 0 ? Outcome::Failed : Outcome::Succeeded);
    QCOMPARE(result.line, lines);
    QCOMPARE(runs().size(), lines);
    // Matched against whole lines below, so the trace that follows the megabytes must have begun a
    // line of its own rather than being joined to the cut one.
    const QString cutLine = QString(fiscal::kMaxOutputLineLength, QLatin1Char('x')) + kCut;
    const QStringList shown = shownText().split(QLatin1Char('\n'));
    QCOMPARE(shown.count(cutLine), lines);
    for (int line = 1; line <= lines; ++line)
        QVERIFY(shownText().contains(QStringLiteral("Línea %1: dfu-util ").arg(line)));
    // Bounded: the cut lines, the traces and banners, and the last line.
    QVERIFY2(shownText().size() < lines * (cutLine.size() + 1000),
             qPrintable(QString::number(shownText().size())));
    if (failing > 0) {
        // Lines kept for the failure text have a limit of their own, kFailureLineLength, and carry
        // the same cut mark.
        QCOMPARE(
            result.lastLines,
            (QStringList{QStringLiteral("Opening DFU capable USB device... (run %1)").arg(failing),
                         QString(fiscal::kFailureLineLength, QLatin1Char('x')) + kCut}));
        QCOMPARE(lastShownLine(),
                 QStringLiteral("Falló la línea %1 de prog.bat (estado de salida 74)").arg(failing)
                     + kPortClosed);
    } else {
        QCOMPARE(lastShownLine(), "Terminado: las tres escrituras fueron correctas" + kPortClosed);
    }
}

void TestFlashDialog::onlyTheLastLinesAreKept()
{
    // Three runs make 7500 lines besides traces and banners, more than the pane keeps. The result
    // line counts towards the limit too, so it pushes out an older one.
    qputenv("FAKE_DFU_LINES", "2500");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 120000);
    QCOMPARE(m_results[0].outcome, Outcome::Succeeded);
    // Three runs of 2,500 lines: the first ones have gone, the last ones and the result stay.
    QCOMPARE(output()->document()->blockCount(), fiscal::FlashDialog::kOutputLines);
    const QString text = shownText();
    QVERIFY(!text.contains("salida 1 (run 1)\n"));
    QVERIFY(text.contains("salida 2500 (run 3)\nDone! (run 3)\n"));
    QCOMPARE(lastShownLine(), "Terminado: las tres escrituras fueron correctas" + kPortClosed);
}

void TestFlashDialog::hangingToolEndsAtTheTimeOut()
{
    qputenv("FAKE_DFU_HANG_ON", "2");
    // Set before start(), and short enough for the test to sit through it.
    m_dialog->run().setTimeout(5s);

    start();
    // Waits until run 2 is on record, so that its pid is known. Seeing that process alive first is
    // what gives the later check that it has gone its meaning.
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
    QCOMPARE(fiscal::flashFailureText(result, 5s),
             QStringLiteral("Error actualizando firware en la línea 2 de prog.bat (sin terminar "
                            "después de 5 segundos; detenido):\nOpening DFU capable USB "
                            "device... (run 2)"));
    // Asked to end before it was ended.
    QVERIFY(fake_flash_tool::askedToEnd(record()));
    QVERIFY(closeButton()->isEnabled());
    QCOMPARE(lastShownLine(),
             "Falló la línea 2 de prog.bat (sin terminar después de 5 segundos; detenido)"
                 + kPortClosed);
}

void TestFlashDialog::closingTheDialogWhileRunning_data()
{
    QTest::addColumn<bool>("ignoresTerm");
    QTest::newRow("a tool that ends when asked") << false;
    QTest::newRow("a tool that ignores SIGTERM") << true;
}

void TestFlashDialog::closingTheDialogWhileRunning()
{
    QFETCH(bool, ignoresTerm);
    qputenv("FAKE_DFU_HANG_ON", "1");
    if (ignoresTerm)
        qputenv("FAKE_DFU_IGNORE_TERM", "1");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 30000);
    const qint64 hanging = runs()[0].pid;

    {
        // Lives only in this block, so that the "No" can't answer the question that Escape brings
        // up next. The question is put and answered inside close(), which is why it can be
        // compared straight away.
        Answerer no("No");
        m_dialog->close();
        QCOMPARE(no.questions, QStringList{"La actualización sigue en curso. ¿Cerrar de todos "
                                           "modos? Se detendrá dfu-util."});
        QCOMPARE(no.captions, QStringList{"Prueba Impresora Fiscal VOR PF"});
    }
    QVERIFY(m_dialog->isVisible());
    QVERIFY(m_dialog->isRunning());
    QVERIFY(!fake_flash_tool::processGone(hanging));

    {
        // Escape takes the same road.
        Answerer yes("Sí");
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        QCOMPARE(yes.questions.size(), 1);
    }
    // The dialog is hidden by the time the key press returns, while the script's end is still to
    // come through the event loop.
    QVERIFY(!m_dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Stopped);
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 10000);
    // A tool that ignores SIGTERM leaves no note of having been asked, so the record must lack it
    // in that row even though the process has gone.
    QCOMPARE(fake_flash_tool::askedToEnd(record()), !ignoresTerm);
    QCOMPARE(lastShownLine(), "Falló la línea 1 de prog.bat (detenido)" + kPortClosed);
}

void TestFlashDialog::consoleClosingEndsTheScript_data()
{
    closingTheDialogWhileRunning_data();
}

// mayClose() asks and allows the closing, then the dialog is destroyed with no event loop run in
// between. Ending the tool therefore can't depend on a later timer or signal reaching the dialog.
void TestFlashDialog::consoleClosingEndsTheScript()
{
    QFETCH(bool, ignoresTerm);
    qputenv("FAKE_DFU_HANG_ON", "1");
    if (ignoresTerm)
        qputenv("FAKE_DFU_IGNORE_TERM", "1");
    start();
    QTRY_COMPARE_WITH_TIMEOUT(runs().size(), 1, 30000);
    const qint64 hanging = runs()[0].pid;
    {
        Answerer yes("Sí");
        QVERIFY(m_dialog->mayClose());
        QCOMPARE(yes.questions.size(), 1);
    }
    // The program exits at once: the dialog goes with the window, and the tool with it, also
    // one that ignores the request to end.
    m_dialog.reset();
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 10000);
    QCOMPARE(fake_flash_tool::askedToEnd(record()), !ignoresTerm);

    // Without a script running, nothing is asked.
    fiscal::FlashDialog idle;
    // No Answerer is alive at this point, so a question box would keep the test waiting.
    QVERIFY(idle.mayClose());
}

void TestFlashDialog::scriptThatCannotBeRead()
{
    QVERIFY(QFile::remove(script()));
    start();
    QTRY_COMPARE_WITH_TIMEOUT(m_results.size(), 1, 60000);
    QCOMPARE(m_results[0].outcome, Outcome::Failed);
    QCOMPARE(m_results[0].line, 0);
    QVERIFY(runs().isEmpty());
    QVERIFY(fiscal::flashFailureText(m_results[0], fiscal::kFlashTimeout)
                .startsWith("Error actualizando firware al ejecutar prog.bat (estado de salida "));
}

QTEST_MAIN(TestFlashDialog)
#include "test_flash_dialog.moc"
