// "Actualizar FW" against a printer on a pseudo-terminal, in a program directory whose path
// holds spaces, with a stand-in flashing tool that records how it was run.

#include "console/firmwareflow.h"
#include "console/scriptlauncher.h"
#include "console/tform1.h"
#include "flowtestsupport.h"
#include "support/notation.h"
#include "support/recording.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <utility>

using fiscal::TForm1;

namespace {

const QString kTool = QStringLiteral("dfu-util");
const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");
const QString kEnteringDfu = QStringLiteral("Entrando en modo Programacion (DFU)");
const QByteArray kZReport = wire("9<FS>Z<FS>T");

// Each pause with whether the port was open while it lasted.
class PortWatchingPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        pauses.append({duration.count(), m_port && m_port->isOpen()});
    }
    void watch(const fiscal::SerialLink &port) { m_port = &port; }
    QList<std::pair<long long, bool>> pauses;

private:
    const fiscal::SerialLink *m_port = nullptr;
};

using Pauses = QList<std::pair<long long, bool>>;

// One run of the stand-in tool: which copy ran, its working directory and its arguments.
struct ToolRun {
    QString tag;
    QString directory;
    QStringList arguments;
    bool operator==(const ToolRun &) const = default;
};

QList<ToolRun> readRuns(const QString &record)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<ToolRun> runs;
    ToolRun run;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromLocal8Bit(line);
        if (text.startsWith("tool="))
            run.tag = text.mid(5);
        else if (text.startsWith("cwd="))
            run.directory = text.mid(4);
        else if (text.startsWith("arg="))
            run.arguments.append(text.mid(4));
        else if (text == "end")
            runs.append(std::exchange(run, {}));
    }
    return runs;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// A stand-in for the flashing tool that appends how it was run to the record.
bool writeFakeTool(const QString &directory, const QString &tag, const QString &record)
{
    const QString path = QDir(directory).filePath(kTool);
    const QByteArray script =
        "#!/bin/sh\n{ printf 'tool=%s\\n' '" + tag.toLocal8Bit()
        + "'; printf 'cwd=%s\\n' \"$(pwd)\";"
          " for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; echo end; } >> '"
        + QFile::encodeName(record) + "'\n";
    return writeFile(path, script)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<ToolRun> expectedRuns(const QString &tag, const QString &workingDirectory,
                            const QString &programDirectory)
{
    const QString dir = programDirectory + '/';
    const QStringList start = {"-d", "2b04:d006", "-a", "0", "-s"};
    return {
        {tag, workingDirectory, start + QStringList{"0x08020000", "-D", dir + "system-part1.bin"}},
        {tag, workingDirectory, start + QStringList{"0x8060000", "-D", dir + "system-part2.bin"}},
        {tag, workingDirectory, start + QStringList{"0x080A0000:leave", "-D", dir + "vor261.bin"}},
    };
}

} // namespace

class TestFirmwareFlow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shellScriptCommand_data();
    void shellScriptCommand();

    void branches_data();
    void branches();
    void scriptIsByteExactAndReplaced();
    void toolRunsFromTheCurrentDirectory();
    void refusedProgramDirectory_data();
    void refusedProgramDirectory();
    void zReportUnanswered();
    void scriptCannotBeCreated();
    void portCannotBeReopened();
    void closingDuringTheZReportWait();

private:
    template <typename T>
    T *control(const char *name) const
    {
        auto *widget = m_form->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    fiscal::FirmwareFlow &flow() { return m_form->firmwareFlow(); }
    QString makeDirectory(const QString &name) const;
    void putFiles(const QStringList &names);
    void pressActualizarFw() { control<QPushButton>("Button46")->click(); }
    QString script() const { return QDir(m_programDirectory).filePath("prog.bat"); }
    QString record() const { return m_root.filePath("record.txt"); }

    RecordingReporter m_reporter;
    PortWatchingPause m_pause;
    QTemporaryDir m_root;
    QString m_programDirectory;
    QString m_previousCurrent;
    std::unique_ptr<PrinterSide> m_printer;
    std::unique_ptr<TForm1> m_form;
};

QString TestFirmwareFlow::makeDirectory(const QString &name) const
{
    const QString path = m_root.filePath(name);
    QDir().mkpath(path);
    return path;
}

void TestFirmwareFlow::putFiles(const QStringList &names)
{
    for (const QString &name : names) {
        if (name == kTool)
            QVERIFY(writeFakeTool(m_programDirectory, "program", record()));
        else
            QVERIFY(writeFile(QDir(m_programDirectory).filePath(name), "image " + name.toLatin1()));
    }
}

void TestFirmwareFlow::init()
{
    QVERIFY(m_root.isValid());
    m_reporter = {};
    m_pause = {};
    m_programDirectory = makeDirectory("Programa de la consola");
    m_previousCurrent = QDir::currentPath();
    // Run from the program's directory, as the console usually is.
    QVERIFY(QDir::setCurrent(m_programDirectory));

    m_printer = std::make_unique<PrinterSide>();
    QVERIFY(m_printer->isValid());
    const QString ports = makeDirectory("ports");
    QVERIFY(QFile::link(m_printer->devicePath(), QDir(ports).filePath("COM7")));
    qputenv("FISCAL_CONSOLE_PORTS", ports.toLocal8Bit());

    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    m_pause.watch(m_form->serialLink());
    control<QSpinBox>("numero")->setValue(7);
    m_form->abrepuertoClick();
    QVERIFY(m_form->serialLink().isOpen());
    flow().setProgramDirectory(m_programDirectory);
    flow().setReplyTimeout(20s);
    flow().setLauncher(fiscal::ScriptLauncher(fiscal::ScriptLauncher::Window::None));
}

void TestFirmwareFlow::cleanup()
{
    m_form.reset();
    m_printer.reset();
    QDir::setCurrent(m_previousCurrent);
    for (const QString &entry :
         QDir(m_root.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = m_root.filePath(entry);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

void TestFirmwareFlow::shellScriptCommand_data()
{
    QTest::addColumn<QString>("terminal");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("leading");
    QTest::newRow("own window") << "/usr/bin/x-terminal-emulator"
                                << "/usr/bin/x-terminal-emulator" << QStringList{"-e", "sh", "-c"};
    QTest::newRow("no window") << ""
                               << "sh" << QStringList{"-c"};
}

void TestFirmwareFlow::shellScriptCommand()
{
    QFETCH(QString, terminal);
    QFETCH(QString, program);
    QFETCH(QStringList, leading);
    const QString dir = QStringLiteral("/tmp/a \"$b\"");
    const QString bat = QStringLiteral("/opt/x y/prog.bat");
    const fiscal::LaunchCommand command = fiscal::shellScriptCommand(bat, dir, terminal);
    QCOMPARE(command.program, program);
    QCOMPARE(command.arguments.mid(0, leading.size()), leading);
    // The paths travel as arguments of their own, never inside the shell text.
    QCOMPARE(command.arguments.mid(leading.size() + 1), (QStringList{"sh", dir, bat}));
    QVERIFY(!command.arguments[leading.size()].contains(dir));
}

void TestFirmwareFlow::branches_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("portCycle");
    QTest::addColumn<bool>("scriptWritten");

    const QStringList all = QStringList{kTool} + kImages;
    const auto without = [&all](const QString &name) {
        QStringList files = all;
        files.removeAll(name);
        return files;
    };
    const QString imagesMissing = QStringLiteral("No se encotraron archivos. Favor reinstalar");
    const QStringList failed = {"Error actualizando firware "};
    QTest::newRow("everything present")
        << all << kEnteringDfu << QStringList{kUpdated} << true << true;
    QTest::newRow("tool missing") << without(kTool) << "Mal instalado"
                                  << QStringList{"dfu-util No encontrado"} << false << false;
    QTest::newRow("nothing present") << QStringList{} << "Mal instalado"
                                     << QStringList{"dfu-util No encontrado"} << false << false;
    QTest::newRow("vor261.bin missing")
        << without("vor261.bin") << imagesMissing << failed << true << false;
    QTest::newRow("system-part1.bin missing")
        << without("system-part1.bin") << imagesMissing << failed << true << false;
    QTest::newRow("system-part2.bin missing")
        << without("system-part2.bin") << imagesMissing << failed << true << false;
}

void TestFirmwareFlow::branches()
{
    QFETCH(QStringList, present);
    QFETCH(QString, label);
    QFETCH(QStringList, messages);
    QFETCH(bool, portCycle);
    QFETCH(bool, scriptWritten);
    putFiles(present);
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, messages);
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("Label45")->text(), label);
    const Pauses cycled = {{900, true}, {7000, true}, {1000, false}};
    QCOMPARE(m_pause.pauses, (portCycle ? cycled : Pauses{{900, true}}));
    QCOMPARE(m_form->serialLink().isOpen(), !portCycle);
    QCOMPARE(QFileInfo::exists(script()), scriptWritten);
    QVERIFY(m_printer->received().contains(kZReport + '\x03'));
    QCOMPARE(m_printer->frameCount(), 1);

    // Whatever the outcome, the flow runs once per run of the program.
    auto *button = control<QPushButton>("Button46");
    QVERIFY(!button->isEnabled());
    pressActualizarFw();
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(m_reporter.messages, messages);

    if (scriptWritten) {
        QTRY_COMPARE_WITH_TIMEOUT(readRuns(record()).size(), 3, 60000);
        QCOMPARE(readRuns(record()),
                 expectedRuns("program", m_programDirectory, m_programDirectory));
    }
}

void TestFirmwareFlow::scriptIsByteExactAndReplaced()
{
    putFiles(QStringList{kTool} + kImages);
    QVERIFY(writeFile(script(), QByteArray(500, 'x') + "\r\nold line\r\n"));
    m_form->firmwareFlow().ScriptLines() = QStringList{"left over"};
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QFile file(script());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray dir = QFile::encodeName(m_programDirectory);
    QCOMPARE(file.readAll(), "dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D \"" + dir
                                 + "/system-part1.bin\"\r\n"
                                   "dfu-util -d 2b04:d006 -a 0 -s 0x8060000 -D \""
                                 + dir
                                 + "/system-part2.bin\"\r\n"
                                   "dfu-util -d 2b04:d006 -a 0 -s 0x080A0000:leave -D \""
                                 + dir + "/vor261.bin\"\r\n");
    QCOMPARE(m_form->firmwareFlow().ScriptLines(), QStringList());
    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QTRY_COMPARE_WITH_TIMEOUT(readRuns(record()).size(), 3, 60000);
}

void TestFirmwareFlow::toolRunsFromTheCurrentDirectory()
{
    // The copy of the tool in the current directory wins over the one beside the program,
    // and the script runs there.
    putFiles(QStringList{kTool} + kImages);
    const QString current = makeDirectory("Directorio de trabajo");
    QVERIFY(writeFakeTool(current, "current", record()));
    QVERIFY(QDir::setCurrent(current));
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QTRY_COMPARE_WITH_TIMEOUT(readRuns(record()).size(), 3, 60000);
    QCOMPARE(readRuns(record()), expectedRuns("current", current, m_programDirectory));
}

void TestFirmwareFlow::refusedProgramDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("dollar") << "Programa $HOME";
    QTest::newRow("backquote") << "Programa `touch x`";
    QTest::newRow("double quote") << "Programa \"v2\"";
    QTest::newRow("backslash") << "Programa a\\b";
}

void TestFirmwareFlow::refusedProgramDirectory()
{
    QFETCH(QString, name);
    m_programDirectory = makeDirectory(name);
    flow().setProgramDirectory(m_programDirectory);
    putFiles(QStringList{kTool} + kImages);
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QCOMPARE(m_reporter.messages.size(), 1);
    QVERIFY2(m_reporter.messages[0].contains(m_programDirectory),
             qPrintable(m_reporter.messages[0]));
    QCOMPARE(control<QLabel>("Label45")->text(), QStringLiteral("Mal instalado"));
    // Refused before the Z report: nothing reached the printer.
    QCOMPARE(m_pause.pauses, Pauses{});
    QCOMPARE(m_printer->frameCount(), 0);
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
}

void TestFirmwareFlow::zReportUnanswered()
{
    putFiles(QStringList{kTool} + kImages);
    flow().setReplyTimeout(300ms);

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, QStringList{"Sin respuesta de la impresora"});
    QCOMPARE(control<QLabel>("Label45")->text(), QStringLiteral("Emitiendo reporte Z"));
    QCOMPARE(m_pause.pauses, (Pauses{{900, true}}));
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
}

void TestFirmwareFlow::scriptCannotBeCreated()
{
    putFiles(QStringList{kTool} + kImages);
    QVERIFY(QDir().mkpath(script()));
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QCOMPARE(m_reporter.errors, QStringList{"Cannot create file " + script()});
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(control<QLabel>("Label45")->text(), kEnteringDfu);
    QVERIFY(!m_form->serialLink().isOpen());
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
}

void TestFirmwareFlow::portCannotBeReopened()
{
    putFiles(QStringList{kTool} + kImages);
    QVERIFY(QFile::remove(QDir(qEnvironmentVariable("FISCAL_CONSOLE_PORTS")).filePath("COM7")));
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});

    pressActualizarFw();

    QCOMPARE(m_reporter.messages.size(), 2);
    QCOMPARE(m_reporter.messages[0].section(QLatin1Char('\n'), 0, 0), "Unable to open \\\\.\\COM7");
    QCOMPARE(m_reporter.messages[1], kUpdated);
    QCOMPARE(m_pause.pauses, (Pauses{{900, true}, {7000, false}, {1000, false}}));
    QVERIFY(!m_form->serialLink().isOpen());
    QVERIFY(QFileInfo::exists(script()));
    QTRY_COMPARE_WITH_TIMEOUT(readRuns(record()).size(), 3, 60000);
}

void TestFirmwareFlow::closingDuringTheZReportWait()
{
    putFiles(QStringList{kTool} + kImages);
    flow().setReplyTimeout(kLongWait);

    closeDuringTheReplyWait(*m_form, *m_printer, m_reporter, [this] { pressActualizarFw(); });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(m_pause.pauses, (Pauses{{900, true}}));
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(!QFileInfo::exists(script()));
}

QTEST_MAIN(TestFirmwareFlow)
#include "test_firmware_flow.moc"
