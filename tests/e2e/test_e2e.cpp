// The console as its operator meets it: the real program, started offscreen and pressed
// through its window by the driver of the test-only plugin (tests/driver), with the printer
// stand-in on a pseudo-terminal behind COM1 and the provisioning stand-in on 127.0.0.1. The program
// runs from a copy in a directory whose path holds a space, next to a stand-in flashing tool and
// the three firmware images.

#include "support/notation.h"
#include "support/processgone.h"
#include "support/pseudoterminal.h"
#include "support/scratchpath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Bounds only: a sanitized build starts and ends slowly.
constexpr std::chrono::milliseconds kStart = 30s;
constexpr std::chrono::milliseconds kAnswer = 30s;
// The firmware flow alone holds the program for more than eight seconds.
constexpr std::chrono::milliseconds kFirmwareFlow = 60s;
// Well below the 15 s after which a waiting "Obtener PASS" gives up by itself.
constexpr std::chrono::milliseconds kExitAfterClose = 10s;
// How long the console's driver waits for a text to show.
constexpr std::chrono::milliseconds kShown = 10s;

// The waits of this Qt take plain milliseconds.
int ms(std::chrono::milliseconds duration)
{
    return int(duration.count());
}

const QString kSerial = QStringLiteral("ZPA2604051");
const QString kFlashTool = QStringLiteral("dfu-util");
const QStringList kImages = {QStringLiteral("vor261.bin"), QStringLiteral("system-part1.bin"),
                             QStringLiteral("system-part2.bin")};
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");
const QString kZQuestion =
    QStringLiteral("Actualizar FW emite primero un reporte Z, que cierra el día fiscal y no se "
                   "puede deshacer. ¿Continuar?");

QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

QString decoded(const QByteArray &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// A readable frame as the console echoes it: the sequence byte (captured), the payload, ETX
// and the checksum text (captured).
QRegularExpression framePattern(const QString &payloadPattern)
{
    return QRegularExpression(
        QStringLiteral("^\\[STX\\](\\[\\d+\\]|[^\\[])%1\\[ETX\\]([0-9A-F]{4,})$")
            .arg(payloadPattern));
}

int sequenceByte(const QString &readable)
{
    return readable.startsWith(QLatin1Char('[')) ? readable.mid(1, readable.size() - 2).toInt()
                                                 : readable.front().unicode();
}

QString checksumText(int sequence, const QByteArray &payload)
{
    uint sum = 0x02 + uint(sequence) + 0x03;
    for (const char byte : payload)
        sum += uchar(byte);
    return QString::number(sum, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QByteArray frameBytes(char sequence, const QByteArray &payload)
{
    return '\x02' + QByteArray(1, sequence) + payload + '\x03'
           + checksumText(uchar(sequence), payload).toLatin1();
}

// A process's standard output, collected line by line as it arrives.
class OutputLines final : public QObject {
public:
    explicit OutputLines(QProcess &process) : m_process(process)
    {
        connect(&process, &QProcess::readyReadStandardOutput, this, &OutputLines::read);
    }

    const QStringList &lines()
    {
        read();
        return m_lines;
    }

    // Index of the first line from `from` on that satisfies `matches`, or -1 after `timeout`.
    qsizetype waitFor(const std::function<bool(const QString &)> &matches, qsizetype from,
                      std::chrono::milliseconds timeout)
    {
        qsizetype found = -1;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                const QStringList &all = lines();
                for (qsizetype i = from; i < all.size() && found < 0; ++i) {
                    if (matches(all[i]))
                        found = i;
                }
                return found >= 0;
            },
            ms(timeout));
        return found;
    }

private:
    void read()
    {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).chopped(1));
    }

    QProcess &m_process;
    QStringList m_lines;
};

// The running program and the driver's line protocol: "ID COMMAND" out, "ID ANSWER" back, and
// a line "box: TEXT" for every message box the driver confirmed.
class Console final : public QObject {
public:
    Console(const QString &program, const QString &workingDirectory,
            const QProcessEnvironment &environment)
    {
        m_process.setProgram(program);
        m_process.setWorkingDirectory(workingDirectory);
        m_process.setProcessEnvironment(environment);
        // A sanitizer report, if any, shows in the test's own output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &Console::read);
        m_process.start();
    }

    QProcess &process() { return m_process; }

    int send(const QByteArray &command)
    {
        const int id = ++m_lastId;
        m_process.write(QByteArray::number(id) + ' ' + command + '\n');
        m_process.waitForBytesWritten(ms(kAnswer));
        return id;
    }

    QByteArray answer(int id, std::chrono::milliseconds timeout = kAnswer)
    {
        if (!QTest::qWaitFor(
                [&] {
                    read();
                    return m_answers.contains(id);
                },
                ms(timeout)))
            return "(no answer)";
        return m_answers.take(id);
    }

    QByteArray run(const QByteArray &command, std::chrono::milliseconds timeout = kAnswer)
    {
        return answer(send(command), timeout);
    }

    QString text(const QByteArray &control) { return decoded(run("text " + control)); }

    QByteArray setText(const QByteArray &control, const QString &text)
    {
        return run("settext " + control + ' ' + encoded(text));
    }

    QByteArray waitShown(const QByteArray &control, const QString &text)
    {
        return run("waitfor " + control + ' ' + encoded(text) + ' '
                   + QByteArray::number(ms(kShown)));
    }

    // Whether the driver has answered a box with this text (it answers questions "Sí").
    bool waitForBox(const QString &text)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return m_boxes.contains(text);
            },
            ms(kAnswer));
    }

    QStringList takeBoxes()
    {
        read();
        return std::exchange(m_boxes, {});
    }

    // The program may already have ended while its last answer was awaited.
    bool waitForExit()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(ms(kExitAfterClose));
        return m_process.state() == QProcess::NotRunning;
    }

    // Closes the window and waits for the program to end.
    bool close() { return run("close") == "ok" && waitForExit(); }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().chopped(1);
            if (line.startsWith("box: ")) {
                m_boxes.append(decoded(line.mid(5)));
                continue;
            }
            const qsizetype space = line.indexOf(' ');
            m_answers.insert(line.left(space).toInt(),
                             space < 0 ? QByteArray() : line.mid(space + 1));
        }
    }

    QProcess m_process;
    int m_lastId = 0;
    QHash<int, QByteArray> m_answers;
    QStringList m_boxes;
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void windowIconComesOnceTheWindowIsShown();
    void commandOfEachFamily_data();
    void commandOfEachFamily();
    void passwordIsFetchedAndHandedOver();
    void firmwareIsFlashedThroughTheScript();
    void closingWhileAFlowWaitsEndsTheProgram_data();
    void closingWhileAFlowWaitsEndsTheProgram();
    void closingDuringASendsPauseEndsTheProgram();
    void closingDuringTheFirmwareHoldEndsTheProgram();
    void closingDuringTheFlashingAsksAndEndsTheTool();
    void adapterPulledAndPluggedBack_data();
    void adapterPulledAndPluggedBack();
    void sequenceRecordedSavedAndReplayed();

private:
    void openPort(const QString &number);
    // The stand-in's reply to the readable frame it logged receiving during this test; empty
    // when it never logged it.
    QString printerReplyTo(const QString &frame);
    QString servicePassword(const QString &serial);

    QTemporaryDir m_root{QDir::tempPath() + QStringLiteral("/fiscal e2e-XXXXXX")};
    QString m_portsDir;
    QString m_programDir;
    QString m_binDir;
    // Empty: no settings file.
    QString m_configDir;
    // The console's folder of stable names ($FISCAL_CONSOLE_SERIAL_BY_ID), empty unless a test
    // puts a stand-in there.
    QString m_byIdDir;
    QString m_toolLog;
    QString m_serviceUrl;
    QProcess m_printer;
    QProcess m_service;
    OutputLines m_printerLog{m_printer};
    OutputLines m_serviceLog{m_service};
    qsizetype m_printerLogStart = 0;
    std::unique_ptr<Console> m_console;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QDir root(QFileInfo(m_root.path()).canonicalFilePath());
    m_portsDir = root.filePath(QStringLiteral("ports"));
    m_programDir = root.filePath(QStringLiteral("program dir"));
    m_binDir = root.filePath(QStringLiteral("bin"));
    m_configDir = root.filePath(QStringLiteral("config"));
    m_toolLog = root.filePath(QStringLiteral("flash tool calls.txt"));
    m_byIdDir = root.filePath(QStringLiteral("by-id"));
    for (const QString &dir : {m_portsDir, m_programDir, m_binDir, m_configDir, m_byIdDir})
        QVERIFY(QDir().mkpath(dir));

    // The program as installed: its own file, the flashing tool and the images side by side.
    QVERIFY(QFile::copy(QStringLiteral(FISCAL_CONSOLE_PROGRAM),
                        m_programDir + QStringLiteral("/fiscal-console")));
    QFile tool(m_programDir + QLatin1Char('/') + kFlashTool);
    QVERIFY(tool.open(QIODevice::WriteOnly));
    const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
    QVERIFY(!sleep.isEmpty());
    tool.write(
        "#!/bin/sh\n"
        "# Stands in for the flashing tool: records where it ran and what it was given.\n"
        "{\n"
        "  printf 'cwd=%s\\n' \"$PWD\"\n"
        "  for argument in \"$@\"; do printf 'arg=%s\\n' \"$argument\"; done\n"
        "  printf 'end\\n'\n"
        "} >> '"
        + QFile::encodeName(m_toolLog)
        + "'\n"
          "# With a file \"hang\" next to it: never ends, deaf to SIGTERM, its process id in\n"
          "# \"tool.pid\".\n"
          "if [ -e hang ]; then\n"
          "  trap '' TERM\n"
          "  echo $$ > tool.pid\n"
          "  exec '"
        + QFile::encodeName(sleep) + "' 600\nfi\n");
    tool.close();
    QVERIFY(
        tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup));
    for (const QString &image : kImages) {
        QFile file(m_programDir + QLatin1Char('/') + image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image " + image.toLatin1());
    }

    // The program's search path holds only what the script needs (the stand-in tool runs
    // nothing but the shell's built-ins): no flashing tool the host may have installed.
    const QStringList missing =
        scratch_path::linkPrograms(m_binDir, scratch_path::kFlashScriptPrograms);
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not on PATH: ") + missing.join(' ')));

    m_printer.start(QStringLiteral(FISCAL_PRINTER_SIM),
                    {QStringLiteral("--ports-dir"), m_portsDir, QStringLiteral("--port"),
                     QStringLiteral("1"), QStringLiteral("--serial"), kSerial});
    QVERIFY(m_printer.waitForStarted(ms(kStart)));
    const auto printerStart =
        QRegularExpression(QStringLiteral("^fiscal-printer-sim: COM1 -> /dev/pts/\\d+$"));
    QCOMPARE(
        m_printerLog.waitFor(
            [&](const QString &line) { return printerStart.match(line).hasMatch(); }, 0, kStart),
        0);

    m_service.start(QStringLiteral(FISCAL_PROVISIONING_SIM),
                    {QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(m_service.waitForStarted(ms(kStart)));
    const auto serviceStart = QRegularExpression(
        QStringLiteral("^fiscal-provisioning-sim: listening on (http://127\\.0\\.0\\.1:\\d+)$"));
    QCOMPARE(
        m_serviceLog.waitFor(
            [&](const QString &line) { return serviceStart.match(line).hasMatch(); }, 0, kStart),
        0);
    m_serviceUrl = serviceStart.match(m_serviceLog.lines().first()).captured(1);
}

void TestEndToEnd::init()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The driver comes from the test-only plugin; the program itself is the one shipped.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(FISCAL_TEST_PLUGIN_DIR));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("fiscal-test-driver"));
    environment.insert(QStringLiteral("FISCAL_CONSOLE_PORTS"), m_portsDir);
    environment.insert(QStringLiteral("FISCAL_CONSOLE_SERVICE_URL"), m_serviceUrl);
    environment.insert(QStringLiteral("FISCAL_CONSOLE_SERIAL_BY_ID"), m_byIdDir);
    environment.insert(QStringLiteral("PATH"), m_binDir);
    // Settings come from the test alone: none from the environment the test was started in,
    // nor from the user's or the system's settings file.
    environment.remove(QStringLiteral("FISCAL_CONSOLE_FIRMWARE_DIR"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configDir);
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_configDir);

    m_printerLogStart = m_printerLog.lines().size();
    // Started from its own directory, as from a desktop icon.
    m_console = std::make_unique<Console>(m_programDir + QStringLiteral("/fiscal-console"),
                                          m_programDir, environment);
    QVERIFY(m_console->process().waitForStarted(ms(kStart)));
}

void TestEndToEnd::cleanup()
{
    if (m_console->process().state() != QProcess::NotRunning)
        QVERIFY(m_console->close());
    QCOMPARE(m_console->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console->process().exitCode(), 0);
    m_console.reset();
}

void TestEndToEnd::cleanupTestCase()
{
    for (QProcess *process : {&m_printer, &m_service}) {
        process->terminate();
        process->waitForFinished(ms(kStart));
    }
}

void TestEndToEnd::openPort(const QString &number)
{
    QCOMPARE(m_console->setText("numero", number), QByteArray("ok"));
    QCOMPARE(m_console->run("click abrepuerto"), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
}

QString TestEndToEnd::printerReplyTo(const QString &frame)
{
    const QString received = QStringLiteral("recv ") + frame;
    const qsizetype at = m_printerLog.waitFor([&](const QString &line) { return line == received; },
                                              m_printerLogStart, kAnswer);
    if (at < 0)
        return QString();
    // The stand-in logs its reply on the line after the frame, with a note in parentheses.
    const qsizetype replyAt =
        m_printerLog.waitFor([](const QString &) { return true; }, at + 1, kAnswer);
    const QString line = replyAt < 0 ? QString() : m_printerLog.lines().at(replyAt);
    if (!line.startsWith(QStringLiteral("send ")))
        return QString();
    return line.mid(5, line.indexOf(QStringLiteral("  (")) - 5);
}

QString TestEndToEnd::servicePassword(const QString &serial)
{
    QNetworkAccessManager http;
    http.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(
        http.get(QNetworkRequest(QUrl(m_serviceUrl + QStringLiteral("/fp/cons.php?s=") + serial))));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, ms(kAnswer)))
        return QString();
    return QString::fromLatin1(reply->readAll().mid(14, 40));
}

void TestEndToEnd::windowIconComesOnceTheWindowIsShown()
{
    // Looked up after the first paint; the program run from here has the built-in icon (an
    // installed theme may offer more sizes).
    QByteArray sizes;
    QTRY_VERIFY_WITH_TIMEOUT((sizes = m_console->run("icon")) != "none", ms(kShown));
    QVERIFY2(sizes.split(',').contains("256x256"), sizes.constData());
    QCOMPARE(m_console->takeBoxes(), QStringList());
}

void TestEndToEnd::commandOfEachFamily_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("payload");

    const auto literal = [](const QString &text) { return QRegularExpression::escape(text); };
    QTest::newRow("Reporte X") << QByteArray("btrepx") << QByteArray() << QString()
                               << literal(QStringLiteral("9[FS]X[FS]T"));
    QTest::newRow("Abre Doc Fiscal")
        << QByteArray("btabrefiscal") << QByteArray() << QString()
        << literal(QStringLiteral("@") + QStringLiteral("[FS][127]").repeated(6)
                   + QStringLiteral("[FS]T[FS][127][FS][127]"));
    QTest::newRow("Endoso") << QByteArray("btendoso") << QByteArray() << QString()
                            << literal(
                                   QStringLiteral("[171][FS]Campo 1[FS]Campo 2[FS]Campo 3[FS]A"));
    QTest::newRow("Tipo Contrib") << QByteArray("Button33") << QByteArray() << QString()
                                  << literal(QStringLiteral("[129][FS]F"));
    // The printer refuses a rate change whose guard code it does not compute the same way.
    QTest::newRow("Cambia tasa") << QByteArray("cambiatasa") << QByteArray("t1")
                                 << QStringLiteral("1500")
                                 << literal(QStringLiteral("r[FS]1500[FS]0800[FS]3100[FS]"))
                                        + QStringLiteral("[0-9A-F]{4}");
    QTest::newRow("Wifi Status") << QByteArray("Button20") << QByteArray() << QString()
                                 << literal(QStringLiteral("[189]"));
}

void TestEndToEnd::commandOfEachFamily()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, edit);
    QFETCH(QString, typed);
    QFETCH(QString, payload);

    openPort(QStringLiteral("1"));
    if (!edit.isEmpty())
        QCOMPARE(m_console->setText(edit, typed), QByteArray("ok"));
    QCOMPARE(m_console->run("click " + button), QByteArray("ok"));

    const QString sent = m_console->text("edenvio");
    const QRegularExpressionMatch frame = framePattern(payload).match(sent);
    QVERIFY2(frame.hasMatch(), qPrintable(sent));
    const QString reply = printerReplyTo(sent);
    QVERIFY2(!reply.isEmpty(), qPrintable(m_printerLog.lines().join(QLatin1Char('\n'))));
    // The printer's answer to the same sequence byte, with the status of a command it accepted.
    QVERIFY2(reply.startsWith(QStringLiteral("[STX]") + frame.captured(1)
                              + QStringLiteral("0600[FS]0000")),
             qPrintable(reply));

    QCOMPARE(m_console->waitShown("respuesta", reply), QByteArray("ok"));
    QCOMPARE(m_console->text("respuesta"), reply);
    QCOMPARE(m_console->takeBoxes(), QStringList());
}

void TestEndToEnd::passwordIsFetchedAndHandedOver()
{
    openPort(QStringLiteral("1"));
    QCOMPARE(m_console->run("enabled Button9"), QByteArray("false"));

    QCOMPARE(m_console->run("click Button38"), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
    const QString query = m_console->text("edenvio");
    QVERIFY2(framePattern(QStringLiteral("\\[128\\]")).match(query).hasMatch(), qPrintable(query));
    const QString serialReply = printerReplyTo(query);
    QVERIFY(serialReply.contains(QStringLiteral("[FS]") + kSerial + QStringLiteral("[FS]")));
    QCOMPARE(m_console->text("respuesta"),
             QString(serialReply).replace(QStringLiteral("[FS]"), QStringLiteral("|")));
    QCOMPARE(m_console->text("lserial"), kSerial);

    const QString request = QStringLiteral("GET /fp/cons.php?s=%1 HTTP/1.1 -> 200").arg(kSerial);
    QVERIFY(m_serviceLog.waitFor([&](const QString &line) { return line.startsWith(request); }, 1,
                                 kAnswer)
            > 0);
    const QString password = m_console->text("passcom");
    QCOMPARE(password.size(), 40);
    QCOMPARE(password, servicePassword(kSerial));
    QCOMPARE(m_console->run("enabled Button9"), QByteArray("true"));

    QCOMPARE(m_console->run("click Button9"), QByteArray("ok"));
    QCOMPARE(m_console->run("enabled Button9"), QByteArray("false"));
    const QString handOver = m_console->text("edenvio");
    const QRegularExpressionMatch frame =
        framePattern(QStringLiteral("\\[187\\]\\[FS\\]\\*{40}")).match(handOver);
    QVERIFY2(frame.hasMatch(), qPrintable(handOver));
    // The echo masks the password, the wire carries it: the checksum is that of the real bytes.
    QCOMPARE(frame.captured(2), checksumText(sequenceByte(frame.captured(1)),
                                             wire("<xBB><FS>") + password.toLatin1()));
    const QString reply = printerReplyTo(handOver);
    QVERIFY2(reply.startsWith(QStringLiteral("[STX]") + frame.captured(1)
                              + QStringLiteral("0600[FS]0000")),
             qPrintable(reply));
    QCOMPARE(m_console->waitShown("respuesta", reply), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
}

void TestEndToEnd::firmwareIsFlashedThroughTheScript()
{
    const QString script = m_programDir + QStringLiteral("/prog.bat");
    {
        QFile stale(script);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(
            "left from an earlier run, longer than the new script would be on its own line\r\n"
            "and a second line\r\n");
    }
    QFile::remove(m_toolLog);
    openPort(QStringLiteral("1"));

    QCOMPARE(m_console->run("click Button46", kFirmwareFlow), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), (QStringList{kZQuestion, kUpdated}));
    QCOMPARE(m_console->text("Label45"), QStringLiteral("Entrando en modo Programacion (DFU)"));
    QCOMPARE(m_console->run("enabled Button46"), QByteArray("false"));

    const QString zReport = m_console->text("edenvio");
    QVERIFY2(framePattern(QRegularExpression::escape(QStringLiteral("9[FS]Z[FS]T")))
                 .match(zReport)
                 .hasMatch(),
             qPrintable(zReport));
    QVERIFY(printerReplyTo(zReport).contains(QStringLiteral("0600[FS]0000[FS]Z[FS]")));

    const QByteArray directory = QFile::encodeName(m_programDir);
    QFile written(script);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), "dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D \"" + directory
                                    + "/system-part1.bin\"\r\n"
                                      "dfu-util -d 2b04:d006 -a 0 -s 0x8060000 -D \""
                                    + directory
                                    + "/system-part2.bin\"\r\n"
                                      "dfu-util -d 2b04:d006 -a 0 -s 0x080A0000:leave -D \""
                                    + directory + "/vor261.bin\"\r\n");

    // The script ran in the console's flashing dialog; the tool recorded three runs, in the
    // order of the lines.
    const auto toolLog = [&] {
        QFile file(m_toolLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QVERIFY(QTest::qWaitFor([&] { return toolLog().count("end\n") == 3; }, ms(kAnswer)));
    QByteArray expected;
    for (const auto &[address, image] :
         {std::pair{"0x08020000", "system-part1.bin"}, std::pair{"0x8060000", "system-part2.bin"},
          std::pair{"0x080A0000:leave", "vor261.bin"}}) {
        expected += "cwd=" + directory + "\narg=-d\narg=2b04:d006\narg=-a\narg=0\narg=-s\narg="
                    + address + "\narg=-D\narg=" + directory + '/' + image + "\nend\n";
    }
    QCOMPARE(toolLog(), expected);

    // The dialog ends with the result and that the port is closed; the window takes no input
    // until it is closed.
    QVERIFY(m_console->text("salida").endsWith(
        QStringLiteral("Terminado: las tres escrituras fueron correctas. El puerto serie quedó "
                       "cerrado: ábralo nuevamente con \"Abrir Puerto\" para continuar.")));
    QCOMPARE(m_console->run("click btrepx"), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
    QCOMPARE(m_console->run("click cerrar"), QByteArray("ok"));

    // The flow leaves the port closed until the operator opens it again.
    QCOMPARE(m_console->run("click btrepx"), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList{QStringLiteral("Unable to write port")});
}

void TestEndToEnd::closingWhileAFlowWaitsEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shownPayload");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("question");

    QTest::newRow("Obtener PASS") << QByteArray("Button38") << wire("<x80>")
                                  << QStringLiteral("[128]") << QString() << QString();
    QTest::newRow("Actualizar FW")
        << QByteArray("Button46") << wire("9<FS>Z<FS>T") << QStringLiteral("9[FS]Z[FS]T")
        << QStringLiteral("Emitiendo reporte Z") << kZQuestion;
}

void TestEndToEnd::closingWhileAFlowWaitsEndsTheProgram()
{
    QFETCH(QByteArray, button);
    QFETCH(QByteArray, payload);
    QFETCH(QString, shownPayload);
    QFETCH(QString, statusText);
    QFETCH(QString, question);

    // Nobody answers on it: a printer that stays silent.
    PseudoTerminal silent;
    // Held open so that what the console wrote stays readable after it has gone.
    QVERIFY(silent.holdDeviceOpen());
    const QString link = m_portsDir + QStringLiteral("/COM2");
    QVERIFY(QFile::link(silent.devicePath(), link));
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    openPort(QStringLiteral("2"));

    const int flow = m_console->send("click " + button);
    // The frame goes out once the question before it has been answered.
    if (!question.isEmpty())
        QVERIFY(m_console->waitForBox(question));
    // Answered from inside the send's pause or the flow's wait for the printer, which never
    // answers.
    const QString sent = decoded(m_console->answer(m_console->send("text edenvio")));
    QVERIFY2(framePattern(QRegularExpression::escape(shownPayload)).match(sent).hasMatch(),
             qPrintable(sent));
    // Shown once the send's pause is over and the wait has begun.
    if (!statusText.isEmpty())
        QCOMPARE(m_console->waitShown("Label45", statusText), QByteArray("ok"));

    QCOMPARE(m_console->answer(m_console->send("close")), QByteArray("ok"));
    QCOMPARE(m_console->answer(flow), QByteArray("ok"));
    QVERIFY(m_console->waitForExit());
    QCOMPARE(m_console->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console->process().exitCode(), 0);
    QCOMPARE(m_console->takeBoxes(), question.isEmpty() ? QStringList() : QStringList{question});

    // The flow's one frame was the last thing written.
    const QByteArray written = silent.takeWaiting();
    QVERIFY(written.size() > 1);
    QCOMPARE(written, frameBytes(written.at(1), payload));
}

void TestEndToEnd::closingDuringASendsPauseEndsTheProgram()
{
    PseudoTerminal silent;
    QVERIFY(silent.holdDeviceOpen());
    const QString link = m_portsDir + QStringLiteral("/COM2");
    QVERIFY(QFile::link(silent.devicePath(), link));
    const auto removeLink = qScopeGuard([&] { QFile::remove(link); });
    openPort(QStringLiteral("2"));

    // All at once: the driver takes them in the pause that the first press starts, holds the
    // second press back like an operator's click, and closes.
    QElapsedTimer closing;
    closing.start();
    const int report = m_console->send("click btrepx");
    const int held = m_console->send("click Button20");
    const int echo = m_console->send("text edenvio");
    const int close = m_console->send("close");
    QVERIFY2(framePattern(QRegularExpression::escape(QStringLiteral("9[FS]X[FS]T")))
                 .match(decoded(m_console->answer(echo)))
                 .hasMatch(),
             "no echo of the X report");
    QCOMPARE(m_console->answer(close), QByteArray("ok"));
    QCOMPARE(m_console->answer(report), QByteArray("ok"));
    QVERIFY(m_console->waitForExit());
    qInfo("the program ended %lld ms after the press and the close", closing.elapsed());
    QCOMPARE(m_console->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console->process().exitCode(), 0);
    QCOMPARE(m_console->answer(held, 0ms), QByteArray("(no answer)"));
    QCOMPARE(m_console->takeBoxes(), QStringList());

    // The X report was the last thing written: the held press never ran.
    const QByteArray written = silent.takeWaiting();
    QVERIFY(written.size() > 1);
    QCOMPARE(written, frameBytes(written.at(1), wire("9<FS>X<FS>T")));
}

void TestEndToEnd::closingDuringTheFirmwareHoldEndsTheProgram()
{
    const QString script = m_programDir + QStringLiteral("/prog.bat");
    QFile::remove(script);
    QFile::remove(m_toolLog);
    openPort(QStringLiteral("1"));

    const int flow = m_console->send("click Button46");
    // Shown just before the port cycle, whose hold follows at once and lasts 7 s.
    QCOMPARE(m_console->waitShown("Label45", QStringLiteral("Entrando en modo Programacion (DFU)")),
             QByteArray("ok"));
    const int held = m_console->send("click btrepx");
    QElapsedTimer closing;
    closing.start();
    QCOMPARE(m_console->answer(m_console->send("close")), QByteArray("ok"));
    QCOMPARE(m_console->answer(flow), QByteArray("ok"));
    QVERIFY(m_console->waitForExit());
    qInfo("the program ended %lld ms after the close", closing.elapsed());
    QCOMPARE(m_console->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console->process().exitCode(), 0);
    QCOMPARE(m_console->answer(held, 0ms), QByteArray("(no answer)"));
    // Nothing after the hold: no box but the question before the Z report, no script, no
    // flashing, no X report.
    QCOMPARE(m_console->takeBoxes(), QStringList{kZQuestion});
    QVERIFY(!QFile::exists(script));
    QVERIFY(!QFile::exists(m_toolLog));
    QTest::qWait(300);
    const QStringList log = m_printerLog.lines().mid(m_printerLogStart);
    // The Z report alone reached the printer.
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("^recv "))).size(), 1);
}

void TestEndToEnd::closingDuringTheFlashingAsksAndEndsTheTool()
{
    // The tool hangs and ignores the request to end; the operator closes the console and
    // answers "Sí": the program ends with status 0 and takes the tool with it.
    const QString hang = m_programDir + QStringLiteral("/hang");
    const QString pidFile = m_programDir + QStringLiteral("/tool.pid");
    QFile::remove(pidFile);
    {
        QFile flag(hang);
        QVERIFY(flag.open(QIODevice::WriteOnly));
    }
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(hang);
        QFile::remove(pidFile);
    });
    openPort(QStringLiteral("1"));

    const int flow = m_console->send("click Button46");
    qint64 tool = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile file(pidFile);
            tool = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
            return tool > 0;
        },
        ms(kFirmwareFlow)));
    QVERIFY(!processGone(tool));

    QCOMPARE(m_console->answer(m_console->send("close")), QByteArray("ok"));
    QCOMPARE(m_console->answer(flow), QByteArray("ok"));
    QVERIFY(m_console->waitForExit());
    QCOMPARE(m_console->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_console->process().exitCode(), 0);
    QCOMPARE(m_console->takeBoxes(),
             (QStringList{kZQuestion, QStringLiteral("La actualización sigue en curso. ¿Cerrar de "
                                                     "todos modos? Se detendrá dfu-util.")}));
    QVERIFY(processGone(tool));
}

void TestEndToEnd::adapterPulledAndPluggedBack_data()
{
    QTest::addColumn<bool>("stableName");
    QTest::newRow("back behind the same link") << false;
    QTest::newRow("back as another device behind the same stable name") << true;
}

// The printer's adapter is pulled and plugged back (the stand-in on SIGUSR1): the status bar
// says "desconectado" without a message box, then "reconectado" once it is back, and the next
// "Reporte X" goes out and is answered without "Abrir Puerto". With a stable name the port is
// opened through a link of the test's own to the first device, which stays behind: the console
// finds the printer again by its stable name alone.
void TestEndToEnd::adapterPulledAndPluggedBack()
{
    QFETCH(bool, stableName);
    QTemporaryDir standInPorts;
    QVERIFY(standInPorts.isValid());
    QProcess printer;
    OutputLines log{printer};
    QStringList options{
        QStringLiteral("--ports-dir"),      stableName ? standInPorts.path() : m_portsDir,
        QStringLiteral("--port"),           QStringLiteral("2"),
        QStringLiteral("--reappear-after"), QStringLiteral("500")};
    if (stableName)
        options << QStringLiteral("--stable-name-dir") << m_byIdDir;
    printer.start(QStringLiteral(FISCAL_PRINTER_SIM), options);
    QVERIFY(printer.waitForStarted(ms(kStart)));
    const auto stop = qScopeGuard([&printer] {
        printer.terminate();
        printer.waitForFinished(ms(kStart));
    });
    const QRegularExpression started(
        QStringLiteral("^fiscal-printer-sim: COM2 -> (/dev/pts/\\d+)$"));
    const qsizetype startLine =
        log.waitFor([&](const QString &line) { return started.match(line).hasMatch(); }, 0, kStart);
    QVERIFY(startLine >= 0);
    const QString before = started.match(log.lines().at(startLine)).captured(1);
    const QString number = stableName ? QStringLiteral("3") : QStringLiteral("2");
    if (stableName)
        QVERIFY(QFile::link(before, QDir(m_portsDir).filePath(QStringLiteral("COM3"))));
    const auto unlink =
        qScopeGuard([this] { QFile::remove(m_portsDir + QStringLiteral("/COM3")); });

    openPort(number);
    const QString status = QStringLiteral("Puerto %1 ").arg(number);
    QCOMPARE(m_console->waitShown("estadoPuerto", status + QStringLiteral("abierto: ") + before),
             QByteArray("ok"));

    QVERIFY(::kill(pid_t(printer.processId()), SIGUSR1) == 0);
    QVERIFY(log.waitFor(
                [](const QString &line) {
                    return line == QStringLiteral("fiscal-printer-sim: pulled, COM2 removed");
                },
                startLine, kAnswer)
            >= 0);
    QCOMPARE(
        m_console->waitShown("estadoPuerto", status + QStringLiteral("desconectado: ") + before),
        QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());

    const QRegularExpression returned(
        QStringLiteral("^fiscal-printer-sim: back, COM2 -> (/dev/pts/\\d+)$"));
    const qsizetype backLine = log.waitFor(
        [&](const QString &line) { return returned.match(line).hasMatch(); }, startLine, kAnswer);
    QVERIFY(backLine >= 0);
    const QString after = returned.match(log.lines().at(backLine)).captured(1);
    QVERIFY(after != before);
    QCOMPARE(m_console->waitShown("estadoPuerto", status + QStringLiteral("abierto: ") + after
                                                      + QStringLiteral(" (reconectado)")),
             QByteArray("ok"));

    QCOMPARE(m_console->run("click btrepx"), QByteArray("ok"));
    const QString sent = m_console->text("edenvio");
    QVERIFY2(framePattern(QStringLiteral("9\\[FS\\]X\\[FS\\]T")).match(sent).hasMatch(),
             qPrintable(sent));
    const QString received = QStringLiteral("recv ") + sent;
    const qsizetype at =
        log.waitFor([&](const QString &line) { return line == received; }, backLine, kAnswer);
    QVERIFY2(at >= 0, qPrintable(log.lines().join(QLatin1Char('\n'))));
    const qsizetype replyAt = log.waitFor(
        [](const QString &line) { return line.startsWith(QStringLiteral("send ")); }, at, kAnswer);
    QVERIFY(replyAt >= 0);
    const QString replyLine = log.lines().at(replyAt);
    const QString reply = replyLine.mid(5, replyLine.indexOf(QStringLiteral("  (")) - 5);
    QCOMPARE(m_console->waitShown("respuesta", reply), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
}

// The operator's round trip of "Secuencias": presses recorded in the window and saved; the file
// read back by another console and replayed against the stand-in, with the same payloads in
// frames of fresh sequence bytes and every step "correcta"; the same file run from the command
// line with no display. No password reaches the file, the result or the output.
void TestEndToEnd::sequenceRecordedSavedAndReplayed()
{
    const QString sequenceFile = m_root.filePath(QStringLiteral("grabada.txt"));
    const QString resultFile = m_root.filePath(QStringLiteral("resultado.txt"));
    const QString wifiPassword = QStringLiteral("clave-de-la-red");
    const auto fetchPassword = [&] {
        QCOMPARE(m_console->run("click Button38"), QByteArray("ok"));
        QCOMPARE(m_console->takeBoxes(), QStringList());
        QCOMPARE(m_console->run("enabled Button9"), QByteArray("true"));
        QCOMPARE(m_console->setText("pass", wifiPassword), QByteArray("ok"));
    };

    openPort(QStringLiteral("1"));
    fetchPassword();
    QCOMPARE(m_console->setText("ssid", QStringLiteral("Red de prueba")), QByteArray("ok"));
    const QString passcom = m_console->text("passcom");
    QCOMPARE(m_console->run("key TForm1 " + encoded(QStringLiteral("Ctrl+Shift+E"))),
             QByteArray("ok"));
    QCOMPARE(m_console->run("enabled grabar"), QByteArray("true"));
    QCOMPARE(m_console->run("click grabar"), QByteArray("ok"));
    const qsizetype before = m_printerLog.lines().size();
    const QList<QByteArray> presses{"btrepx", "Leereloj", "Button35", "Button9", "Cortar"};
    for (const QByteArray &button : presses)
        QCOMPARE(m_console->run("click " + button), QByteArray("ok"));
    QCOMPARE(m_console->run("click detener"), QByteArray("ok"));
    QCOMPARE(m_console->run("answerfile " + encoded(sequenceFile)), QByteArray("ok"));
    QCOMPARE(m_console->run("click guardar"), QByteArray("ok"));
    QCOMPARE(m_console->takeBoxes(), QStringList());

    QFile saved(sequenceFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    QVERIFY2(text.contains("Reporte X\t9[FS]X[FS]T\nLee Reloj\tY\n"
                           "SET WIFI\t[190][FS]Red de prueba[FS][clave:wifi]\n"
                           "Envar Pass\t[187][FS][clave]\nCortar Papel\tK\n"),
             text.constData());
    QVERIFY(!text.contains(passcom.toLatin1()) && !text.contains(wifiPassword.toLatin1()));
    const auto framesFrom = [&](qsizetype from) {
        QStringList frames;
        for (const QString &line : m_printerLog.lines().mid(from)) {
            if (line.startsWith(QStringLiteral("recv [STX]")))
                frames.append(line.mid(5));
        }
        return frames;
    };
    QTRY_COMPARE(framesFrom(before).size(), 5);
    const QStringList pressed = framesFrom(before);
    QVERIFY(m_console->close());

    // Another console reads the file back and replays it.
    init();
    openPort(QStringLiteral("1"));
    fetchPassword();
    QCOMPARE(m_console->run("key TForm1 " + encoded(QStringLiteral("Ctrl+Shift+E"))),
             QByteArray("ok"));
    QCOMPARE(m_console->run("answerfile " + encoded(sequenceFile)), QByteArray("ok"));
    QCOMPARE(m_console->run("click abrir"), QByteArray("ok"));
    // One press more than the first console made: the replay's sequence bytes are this
    // console's own, not the recording's.
    QCOMPARE(m_console->run("click Leereloj"), QByteArray("ok"));
    QTRY_VERIFY(m_printerLog.lines().constLast().startsWith(QStringLiteral("send ")));
    const qsizetype replayStart = m_printerLog.lines().size();
    QCOMPARE(m_console->run("click ejecutar"), QByteArray("ok"));
    QCOMPARE(m_console->text("resumen"), QStringLiteral("5 pasos: 5 correctos, 0 fallidos"));
    QCOMPARE(m_console->takeBoxes(), QStringList());
    QTRY_COMPARE(framesFrom(replayStart).size(), 5);
    const QStringList replayed = framesFrom(replayStart);
    const QRegularExpression frame = framePattern(QStringLiteral("(.*)"));
    for (qsizetype i = 0; i < 5; ++i) {
        const QRegularExpressionMatch first = frame.match(pressed[i]);
        const QRegularExpressionMatch again = frame.match(replayed[i]);
        QVERIFY2(first.hasMatch() && again.hasMatch(), qPrintable(replayed[i]));
        QCOMPARE(again.captured(2), first.captured(2));
        QVERIFY(sequenceByte(again.captured(1)) != sequenceByte(first.captured(1)));
        // The same bytes under the stand-in's mask of the passwords: the sums differ by the
        // sequence bytes alone.
        QCOMPARE(again.captured(3).toInt(nullptr, 16) - sequenceByte(again.captured(1)),
                 first.captured(3).toInt(nullptr, 16) - sequenceByte(first.captured(1)));
    }
    QCOMPARE(m_console->run("answerfile " + encoded(resultFile)), QByteArray("ok"));
    QCOMPARE(m_console->run("click guardarResultado"), QByteArray("ok"));
    QFile result(resultFile);
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QStringList resultLines = QString::fromUtf8(result.readAll()).split('\n');
    // A header of six lines and a blank one, the five steps, the summary, the final newline.
    QCOMPARE(resultLines.size(), 14);
    QCOMPARE(resultLines[0], QStringLiteral("Resultado de una secuencia"));
    QCOMPARE(resultLines[4], QStringLiteral("Archivo: ") + QDir::toNativeSeparators(sequenceFile));
    QVERIFY2(resultLines[10].startsWith(QStringLiteral("paso 4/5 Envar Pass: correcta ")),
             qPrintable(resultLines[10]));
    QCOMPARE(resultLines[12], QStringLiteral("5 pasos: 5 correctos, 0 fallidos"));
    QVERIFY(!resultLines.join('\n').contains(passcom));
    QVERIFY(m_console->close());

    // The same file from the command line, with no display at all.
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(variable));
    environment.insert(QStringLiteral("FISCAL_CONSOLE_PORTS"), m_portsDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configDir);
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_configDir);
    program.setProcessEnvironment(environment);
    program.start(m_programDir + QStringLiteral("/fiscal-console"),
                  {QStringLiteral("--sequence"), sequenceFile});
    QVERIFY(program.waitForStarted(ms(kStart)));
    // The two secrets, the one of "SET WIFI" by its name.
    program.write("wifi=" + wifiPassword.toUtf8() + '\n' + passcom.toUtf8() + '\n');
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(ms(kAnswer)));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(err, QString());
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6);
    QVERIFY2(QRegularExpression(QStringLiteral("^paso 1/5 Reporte X: correcta \\d+ ms$"))
                 .match(lines[0])
                 .hasMatch(),
             qPrintable(lines[0]));
    QCOMPARE(lines[5], QStringLiteral("5 pasos: 5 correctos, 0 fallidos"));
    QVERIFY(!out.contains(passcom));
}

QTEST_MAIN(TestEndToEnd)
#include "test_e2e.moc"
