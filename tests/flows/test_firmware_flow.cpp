// "Actualizar FW" against a printer on a pseudo-terminal, with a firmware directory whose path
// holds spaces and the stand-in flashing tool (tests/support/fake-dfu-util), which records its
// runs and can fail, print progress or hang.

#include "firmware/flashrun.h"
#include "flows/firmwareflow.h"
#include "history/historytext.h"
#include "history/traffichistory.h"
#include "support/answerer.h"
#include "support/controls.h"
#include "support/fakeflashtool.h"
#include "support/files.h"
#include "support/flowtestsupport.h"
#include "support/notation.h"
#include "support/recording.h"
#include "support/scratchpath.h"
#include "support/writefailure.h"
#include "widgets/flashdialog.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>

using fiscal::TForm1;

namespace {

const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");
const QString kEnteringDfu = QStringLiteral("Entrando en modo Programacion (DFU)");
const QString kBadlyInstalled = QStringLiteral("Mal instalado");
const QString kImagesMissing = QStringLiteral("No se encotraron archivos. Favor reinstalar");
const QString kQuestion = QStringLiteral(
    "La actualización sigue en curso. ¿Cerrar de todos modos? Se detendrá dfu-util.");
const QString kZQuestion =
    QStringLiteral("Actualizar FW emite primero un reporte Z, que cierra el día fiscal y no se "
                   "puede deshacer. ¿Continuar?");
const QString kTitle = QStringLiteral("Prueba Impresora Fiscal VOR PF");
const QString kPortClosed = QStringLiteral(
    ". El puerto serie quedó cerrado: ábralo nuevamente con \"Abrir Puerto\" para continuar.");
const QByteArray kZReport = wire("9<FS>Z<FS>T");
const char *const kToolControls[] = {"FAKE_DFU_RECORD", "FAKE_DFU_FAIL_ON", "FAKE_DFU_HANG_ON",
                                     "FAKE_DFU_PROGRESS"};

// Each pause with whether the port was open while it lasted.
class PortWatchingPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        pauses.append({duration.count(), m_port && m_port->isOpen()});
        if (m_onPause)
            m_onPause();
    }
    void watch(const fiscal::SerialLink &port) { m_port = &port; }
    // Called at each pause, as it begins.
    void onPause(std::function<void()> callback) { m_onPause = std::move(callback); }
    QList<std::pair<long long, bool>> pauses;

private:
    const fiscal::SerialLink *m_port = nullptr;
    std::function<void()> m_onPause;
};

using Pauses = QList<std::pair<long long, bool>>;
const Pauses kPortCycled = {{900, true}, {7000, true}, {1000, false}};

} // namespace

class TestFirmwareFlow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checksEndBeforeAnythingIsSent_data();
    void checksEndBeforeAnythingIsSent();
    void withoutTheSettingTheProgramDirectoryIsLookedIn();
    void directoryFromTheSettingsFile_data();
    void directoryFromTheSettingsFile();
    void relativeDirectoryIsRefused();
    void zReportIsAskedFirst_data();
    void zReportIsAskedFirst();
    void flashedThroughTheScript_data();
    void flashedThroughTheScript();
    void failureStopsTheScript();
    void hangingToolEndsAtTheTimeOut();
    void closingDuringTheRunAsksFirst();
    void zReportUnanswered();
    void zReportCannotBeWritten();
    void deviceGoesAwayDuringTheZReportWait();
    void statusBarFollowsThePortCycle();
    void scriptCannotBeCreatedAfterTheZReport();
    void portCannotBeReopened();
    void closingDuringTheZReportWait();

private:
    template <typename T>
    T *control(const char *name) const
    {
        return findControl<T>(*m_form, name);
    }
    fiscal::FirmwareFlow &flow() { return m_form->firmwareFlow(); }
    fiscal::FlashDialog *dialog() const
    {
        return m_form->findChild<fiscal::FlashDialog *>("flashDialog");
    }
    QString path(const QString &name) const { return m_root->filePath(name); }
    void putFiles(const QStringList &images, bool tool);
    // Presses "Actualizar FW" and answers the question before the Z report, if it comes.
    void pressActualizarFw(const QString &answer = QStringLiteral("Sí"))
    {
        const Answerer zReport(answer, kZQuestion);
        control<QPushButton>("Button46")->click();
        m_zQuestions += zReport.questions;
    }
    QString script() const { return m_firmware + "/prog.bat"; }
    QString record() const { return path("record.txt"); }
    QList<fake_flash_tool::Run> runs() const { return fake_flash_tool::readRuns(record()); }
    QList<QStringList> expectedArguments() const;
    // Nothing reached the printer and the port and the button are as they were.
    void checkUntouched();

    RecordingReporter m_reporter;
    PortWatchingPause m_pause;
    // The questions before the Z report that the presses met.
    QStringList m_zQuestions;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_firmware;
    QByteArray m_path;
    std::unique_ptr<PrinterSide> m_printer;
    std::unique_ptr<TForm1> m_form;
};

void TestFirmwareFlow::putFiles(const QStringList &images, bool tool)
{
    for (const QString &image : images)
        QVERIFY(writeFile(m_firmware + '/' + image, "image " + image.toLatin1()));
    if (tool)
        QVERIFY(fake_flash_tool::install(m_firmware));
}

QList<QStringList> TestFirmwareFlow::expectedArguments() const
{
    const QString dir = m_firmware + '/';
    const QStringList start = {"-d", "2b04:d006", "-a", "0", "-s"};
    return {start + QStringList{"0x08020000", "-D", dir + "system-part1.bin"},
            start + QStringList{"0x8060000", "-D", dir + "system-part2.bin"},
            start + QStringList{"0x080A0000:leave", "-D", dir + "vor261.bin"}};
}

void TestFirmwareFlow::checkUntouched()
{
    QCOMPARE(m_printer->frameCount(), 0);
    QCOMPARE(m_pause.pauses, Pauses{});
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(control<QPushButton>("Button46")->isEnabled());
    QVERIFY(runs().isEmpty());
}

void TestFirmwareFlow::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_reporter = {};
    m_pause = {};
    m_zQuestions.clear();
    m_firmware = path("Firmware de la consola");
    QVERIFY(QDir().mkpath(m_firmware));
    qputenv("FISCAL_CONSOLE_FIRMWARE_DIR", QFile::encodeName(m_firmware));
    // No settings file but the ones a test writes.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(path("system-config")));
    // No flashing tool on PATH unless a test puts one there, whatever the host has installed:
    // the PATH holds only what the script and the stand-in tool run.
    m_path = qgetenv("PATH");
    const QStringList missing = scratch_path::linkPrograms(
        path("bin"), scratch_path::kFlashScriptPrograms + fake_flash_tool::kPrograms);
    QVERIFY2(missing.isEmpty(), qPrintable("not on PATH: " + missing.join(' ')));
    qputenv("PATH", QFile::encodeName(path("bin")));
    for (const char *name : kToolControls)
        qunsetenv(name);
    qputenv("FAKE_DFU_RECORD", QFile::encodeName(record()));

    m_printer = std::make_unique<PrinterSide>();
    QVERIFY(m_printer->isValid());
    QVERIFY(QDir().mkpath(path("ports")));
    QVERIFY(QFile::link(m_printer->devicePath(), path("ports/COM7")));
    qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(path("ports")));

    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    m_form->buildPages();
    m_pause.watch(m_form->serialLink());
    control<QSpinBox>("numero")->setValue(7);
    m_form->abrepuertoClick();
    QVERIFY(m_form->serialLink().isOpen());
    flow().setReplyTimeout(20s);
    m_printer->answerWith({printerReply({"0080", "0400", "Z0001"})});
}

void TestFirmwareFlow::cleanup()
{
    m_form.reset();
    m_printer.reset();
    qputenv("PATH", m_path);
    for (const char *name : {"FISCAL_CONSOLE_FIRMWARE_DIR", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qunsetenv(name);
    for (const char *name : kToolControls)
        qunsetenv(name);
    m_root.reset();
}

void TestFirmwareFlow::checksEndBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<bool>("tool");
    QTest::addColumn<bool>("scriptBlocked");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("error");

    // %1: the firmware directory; %2: the one folder of PATH.
    const QString nothingSent = " No se envió nada a la impresora.";
    const QString toolMissing =
        "dfu-util No encontrado\n\n«Actualizar FW» escribe el firmware con dfu-util. Se buscó "
        "en el directorio de firmware:\n  %1\ny en las carpetas del PATH:\n  %2\n"
        "Instálelo con (Debian y Ubuntu):\n  sudo apt install dfu-util\no copie el programa "
        "dfu-util en el directorio de firmware, y vuelva a pulsar «Actualizar FW».";
    const QString copyImages = "\n  %1\nCopie allí las imágenes del firmware del módulo de red y "
                               "vuelva a pulsar «Actualizar FW»."
                               + nothingSent;
    const auto without = [](const QString &name) {
        QStringList images = kImages;
        images.removeAll(name);
        return images;
    };
    QTest::newRow("tool missing") << kImages << false << false << kBadlyInstalled
                                  << toolMissing + nothingSent << QString();
    for (const QString &image : kImages) {
        QTest::addRow("%s missing", qPrintable(image))
            << without(image) << true << false << kImagesMissing
            << "Error actualizando firware \n\nNo se encontró " + image
                   + " en el directorio de firmware:" + copyImages
            << QString();
    }
    QTest::newRow("nothing there")
        << QStringList{} << false << false << kBadlyInstalled
        << toolMissing
               + " Faltan también en el directorio de firmware: vor261.bin, system-part1.bin y "
                 "system-part2.bin."
               + nothingSent
        << QString();
    QTest::newRow("no image")
        << QStringList{} << true << false << kImagesMissing
        << "Error actualizando firware \n\nNo se encontraron vor261.bin, system-part1.bin y "
           "system-part2.bin en el directorio de firmware:"
               + copyImages
        << QString();
    // A directory in the script's place cannot be replaced by a file, also not by root.
    QTest::newRow("script cannot be written")
        << kImages << true << true << QString() << QString()
        << "Cannot create file %1/prog.bat\n\nNo se puede escribir prog.bat en el directorio de "
           "firmware:\n  %1\nDele permiso de escritura a su usuario, o elija otro directorio "
           "para el firmware."
               + nothingSent;
}

void TestFirmwareFlow::checksEndBeforeAnythingIsSent()
{
    QFETCH(QStringList, images);
    QFETCH(bool, tool);
    QFETCH(bool, scriptBlocked);
    QFETCH(QString, label);
    QFETCH(QString, message);
    QFETCH(QString, error);
    putFiles(images, tool);
    if (scriptBlocked)
        QVERIFY(QDir().mkpath(script()));

    for (int press = 1; press <= 2; ++press) {
        pressActualizarFw();
        // The same answer each time: the press can be repeated once the installation is fixed.
        const auto shown = [&](const QString &text) {
            return text.isEmpty() ? QStringList()
                                  : QStringList(press, text.arg(m_firmware, path("bin")));
        };
        QCOMPARE(m_reporter.messages, shown(message));
        QCOMPARE(m_reporter.errors, shown(error));
        QCOMPARE(control<QLabel>("Label45")->text(), label);
        checkUntouched();
    }
    QCOMPARE(QFileInfo(script()).isFile(), false);
    QCOMPARE(dialog(), nullptr);
    // Nothing is asked before every check has passed.
    QCOMPARE(m_zQuestions, QStringList());

    // Fixed: the next press goes all the way.
    if (scriptBlocked)
        QVERIFY(QDir(script()).removeRecursively());
    putFiles(kImages, true);
    m_reporter = {};
    pressActualizarFw();
    QCOMPARE(m_zQuestions, QStringList{kZQuestion});
    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(runs().size(), 3);
}

void TestFirmwareFlow::withoutTheSettingTheProgramDirectoryIsLookedIn()
{
    // The test program's directory is writable, as a source build's is.
    qunsetenv("FISCAL_CONSOLE_FIRMWARE_DIR");
    pressActualizarFw();
    QCOMPARE(m_reporter.messages.size(), 1);
    const QString shown = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    QVERIFY2(m_reporter.messages[0].contains(shown), qPrintable(m_reporter.messages[0]));
    checkUntouched();
}

void TestFirmwareFlow::directoryFromTheSettingsFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces") << "Firmware de la consola";
    // Read as written, not as a list.
    QTest::newRow("a comma and a space") << "fw, 1";
}

void TestFirmwareFlow::directoryFromTheSettingsFile()
{
    QFETCH(QString, name);
    m_firmware = path(name);
    QVERIFY(QDir().mkpath(m_firmware));
    qunsetenv("FISCAL_CONSOLE_FIRMWARE_DIR");
    QVERIFY(QDir().mkpath(path("config/fiscal-console")));
    QVERIFY(writeFile(path("config/fiscal-console/fiscal-console.conf"),
                      "[firmware]\ndirectory=" + QFile::encodeName(m_firmware) + "\n"));
    putFiles(kImages, true);

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QCOMPARE(runs().size(), 3);
    QCOMPARE(runs()[0].directory, m_firmware);
    QVERIFY(QFileInfo(script()).isFile());
}

void TestFirmwareFlow::relativeDirectoryIsRefused()
{
    qputenv("FISCAL_CONSOLE_FIRMWARE_DIR", "firmware");
    pressActualizarFw();
    QCOMPARE(m_reporter.messages,
             QStringList{"La variable de entorno FISCAL_CONSOLE_FIRMWARE_DIR no es válida: "
                         "\"firmware\" (se espera la ruta absoluta de un directorio)."});
    checkUntouched();
}

void TestFirmwareFlow::zReportIsAskedFirst_data()
{
    QTest::addColumn<QString>("answer"); // a button's text, or the key pressed
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("Sí") << QStringLiteral("Sí") << true;
    QTest::newRow("No") << QStringLiteral("No") << false;
    QTest::newRow("Escape") << QStringLiteral("Escape") << false;
    // The default button is "No".
    QTest::newRow("Return") << QStringLiteral("Return") << false;
}

void TestFirmwareFlow::zReportIsAskedFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, goesOn);
    putFiles(kImages, true);

    struct Seen {
        QString text;
        QString caption;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
        int framesBefore = -1;
        bool buttonEnabled = false;
    } seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen.text = fiscal::joinBrokenLines(box->text());
        seen.caption = box->windowTitle();
        for (QAbstractButton *button : box->buttons())
            seen.buttons.append(button->text());
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        seen.escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        seen.framesBefore = m_printer->frameCount();
        seen.buttonEnabled = control<QPushButton>("Button46")->isEnabled();
        if (answer == QLatin1String("Escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else if (answer == QLatin1String("Return"))
            QTest::keyClick(box, Qt::Key_Return);
        else
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == answer)
                    button->click();
            }
    });
    poll.start(10ms);
    control<QPushButton>("Button46")->click();
    poll.stop();

    // Asked once every check has passed, before anything was sent.
    QCOMPARE(seen.text, kZQuestion);
    QCOMPARE(seen.caption, kTitle);
    QCOMPARE(seen.buttons, (QStringList{"Sí", "No"}));
    QCOMPARE(seen.defaultButton, QStringLiteral("No"));
    QCOMPARE(seen.escapeButton, QStringLiteral("No"));
    QCOMPARE(seen.framesBefore, 0);
    QVERIFY(seen.buttonEnabled);
    if (!goesOn) {
        // Nothing sent, nothing written, and the press can be made again.
        QCOMPARE(m_reporter.messages, QStringList());
        QCOMPARE(m_reporter.errors, QStringList());
        QCOMPARE(control<QLabel>("Label45")->text(), QString());
        QVERIFY(!QFileInfo::exists(script()));
        QCOMPARE(dialog(), nullptr);
        checkUntouched();
        return;
    }
    QCOMPARE(m_printer->frameCount(), 1);
    QVERIFY(m_printer->received().contains(kZReport + '\x03'));
    QCOMPARE(m_pause.pauses, kPortCycled);
    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QCOMPARE(runs().size(), 3);
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
}

void TestFirmwareFlow::flashedThroughTheScript_data()
{
    QTest::addColumn<bool>("toolInFirmware");
    // Debian's dfu-util package installs the tool in /usr/bin.
    QTest::newRow("tool on PATH") << false;
    QTest::newRow("the firmware directory's copy wins over PATH") << true;
}

void TestFirmwareFlow::flashedThroughTheScript()
{
    QFETCH(bool, toolInFirmware);
    putFiles(kImages, toolInFirmware);
    QVERIFY(fake_flash_tool::install(path("bin")));
    // An earlier script, longer than the new one, is replaced whole.
    QVERIFY(writeFile(script(), QByteArray(500, 'x') + "\r\nold line\r\n"));
    qputenv("FAKE_DFU_PROGRESS", "1");

    pressActualizarFw();

    QVERIFY(m_printer->received().contains(kZReport + '\x03'));
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(m_pause.pauses, kPortCycled);
    QVERIFY(!m_form->serialLink().isOpen());
    const QByteArray dir = QFile::encodeName(m_firmware);
    QCOMPARE(readFile(script()), "dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D \"" + dir
                                     + "/system-part1.bin\"\r\n"
                                       "dfu-util -d 2b04:d006 -a 0 -s 0x8060000 -D \""
                                     + dir
                                     + "/system-part2.bin\"\r\n"
                                       "dfu-util -d 2b04:d006 -a 0 -s 0x080A0000:leave -D \""
                                     + dir + "/vor261.bin\"\r\n");

    // Three runs in the order of the lines, in the firmware directory.
    const QList<fake_flash_tool::Run> ran = runs();
    QCOMPARE(ran.size(), 3);
    for (qsizetype i = 0; i < ran.size(); ++i) {
        QCOMPARE(ran[i].arguments, expectedArguments()[i]);
        QCOMPARE(ran[i].directory, m_firmware);
        QCOMPARE(ran[i].tool, (toolInFirmware ? m_firmware : path("bin")) + "/dfu-util");
    }
    // The success message only once the script has ended well.
    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("Label45")->text(), kEnteringDfu);

    // The operator saw the tool's output in the dialog, which stays open to be read.
    fiscal::FlashDialog *shown = dialog();
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->windowTitle(), QStringLiteral("Actualizando firmware"));
    const QString output = shown->findChild<QPlainTextEdit *>("salida")->toPlainText();
    QVERIFY2(output.contains("Done! (run 3)") && output.count("100%") == 3, qPrintable(output));
    QVERIFY(shown->findChild<QPushButton *>("cerrar")->isEnabled());
    // Its last line keeps the result, and that the port is closed, after the message.
    QVERIFY2(output.endsWith("\nTerminado: las tres escrituras fueron correctas" + kPortClosed),
             qPrintable(output));

    // Once the Z report has gone out, the flow runs once per run of the program.
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
    pressActualizarFw();
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(runs().size(), 3);
}

void TestFirmwareFlow::failureStopsTheScript()
{
    putFiles(kImages, true);
    qputenv("FAKE_DFU_FAIL_ON", "2");

    pressActualizarFw();

    QCOMPARE(m_pause.pauses, kPortCycled);
    // Line 3 never ran.
    const QList<fake_flash_tool::Run> ran = runs();
    QCOMPARE(ran.size(), 2);
    QCOMPARE(ran[1].arguments, expectedArguments()[1]);
    QCOMPARE(m_reporter.messages,
             QStringList{"Error actualizando firware en la línea 2 de prog.bat (estado de salida "
                         "74):\nOpening DFU capable USB device... (run 2)\nNo DFU capable USB "
                         "device available (run 2)"});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("Label45")->text(), kEnteringDfu);
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
    const QString output = dialog()->findChild<QPlainTextEdit *>("salida")->toPlainText();
    QVERIFY2(output.endsWith("\nFalló la línea 2 de prog.bat (estado de salida 74)" + kPortClosed),
             qPrintable(output));
}

void TestFirmwareFlow::hangingToolEndsAtTheTimeOut()
{
    putFiles(kImages, true);
    qputenv("FAKE_DFU_HANG_ON", "2");
    flow().setFlashTimeout(5s);

    pressActualizarFw();

    const QList<fake_flash_tool::Run> ran = runs();
    QCOMPARE(ran.size(), 2);
    // The tool itself was ended, not only the shell running the script.
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(ran[1].pid), 5000);
    QCOMPARE(m_reporter.messages,
             QStringList{"Error actualizando firware en la línea 2 de prog.bat (sin terminar "
                         "después de 5 segundos; detenido):\nOpening DFU capable USB device... "
                         "(run 2)"});
    QVERIFY(!m_form->isClosing());
}

void TestFirmwareFlow::closingDuringTheRunAsksFirst()
{
    putFiles(kImages, true);
    qputenv("FAKE_DFU_HANG_ON", "1");
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    // The operator closes the console as soon as the tool is running: first they answer "No"
    // and the flashing goes on, then "Sí".
    qint64 hanging = 0;
    auto answer = std::make_unique<Answerer>(QStringLiteral("No"), kQuestion);
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        if (runs().isEmpty())
            return;
        hanging = runs()[0].pid;
        if (!answer->questions.isEmpty()) {
            QVERIFY(!m_form->isClosing());
            QVERIFY(dialog()->isRunning());
            QVERIFY(!fake_flash_tool::processGone(hanging));
            answer = std::make_unique<Answerer>(QStringLiteral("Sí"), kQuestion);
        }
        // The console's window is closed as the session's end or the test driver closes it.
        // (The window system's close box takes the same road: test_closerequest.)
        m_form->close();
        closer.stop();
        QTimer::singleShot(200ms, &closer, qOverload<>(&QTimer::start));
    });
    closer.start(20ms);

    QElapsedTimer elapsed;
    elapsed.start();
    pressActualizarFw();
    closer.stop();

    QVERIFY(elapsed.elapsed() < 30000);
    QVERIFY(m_form->isClosing());
    QCOMPARE(answer->questions, QStringList{kQuestion});
    QCOMPARE(answer->captions, QStringList{QStringLiteral("Prueba Impresora Fiscal VOR PF")});
    QVERIFY(hanging > 0);
    // The script was ended before the program goes on to exit, the tool with it.
    QTRY_VERIFY_WITH_TIMEOUT(fake_flash_tool::processGone(hanging), 5000);
    QCOMPARE(runs().size(), 1);
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_reporter.errors, QStringList());
}

void TestFirmwareFlow::zReportUnanswered()
{
    putFiles(kImages, true);
    m_printer->answerWith({});
    flow().setReplyTimeout(300ms);
    // What the status bar says while the flow waits for the Z report's reply.
    QStringList waiting;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const auto *label = control<QLabel>("estadoEspera");
        if (label->isVisible() && !waiting.contains(label->text()))
            waiting.append(label->text());
    });
    watch.start(5ms);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));

    pressActualizarFw();
    watch.stop();

    // Its one second, and "0 s" at most once more when a look falls on the deadline itself.
    QVERIFY2(
        !waiting.isEmpty()
            && waiting.constFirst()
                   == QStringLiteral("Esperando la respuesta de la impresora (Actualizar FW): 1 s")
            && waiting.size() <= 2,
        qPrintable(waiting.join(QStringLiteral(" / "))));
    QVERIFY(control<QLabel>("estadoEspera")->isHidden());
    QCOMPARE(m_reporter.messages,
             QStringList{"Sin respuesta de la impresora\n\nLa impresora no terminó su respuesta a "
                         "«Actualizar FW» en 1 s. Compruebe que está encendida y conectada a este "
                         "puerto, y que «Puerto» tiene el número del suyo."});
    QCOMPARE(control<QLabel>("Label45")->text(), QStringLiteral("Emitiendo reporte Z"));
    QCOMPARE(m_pause.pauses, (Pauses{{900, true}}));
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
}

// The port is closed (as after a failed flashing): the Z report cannot be written, so the flow
// ends at once after "Unable to write port" instead of waiting for its reply, and the history
// keeps the frame as not sent.
void TestFirmwareFlow::zReportCannotBeWritten()
{
    putFiles(kImages, true);
    m_form->Button2Click();
    // A wait for the reply would outlast the test and end in "Sin respuesta de la impresora".
    flow().setReplyTimeout(kLongWait);

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, QStringList{kWriteFailedPortClosed});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("Label45")->text(), QString());
    QCOMPARE(m_pause.pauses, Pauses{});
    QCOMPARE(m_printer->frameCount(), 0);
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(runs().isEmpty());
    const fiscal::TrafficHistory &history = m_form->trafficHistory();
    QVERIFY(history.size() >= 2);
    const fiscal::TrafficRow &frame = history.row(history.size() - 2);
    QCOMPARE(fiscal::directionText(frame), QStringLiteral("No enviado (Actualizar FW)"));
    QVERIFY(fiscal::dataText(frame, fiscal::DataForm::Readable).contains("9[FS]Z[FS]T[ETX]"));
    QCOMPARE(fiscal::checkText(frame), QStringLiteral("puerto cerrado"));
}

// The printer goes away while the flow waits for the Z report's reply: the wait ends at once
// with the message of a printer that did not answer, not after 120 s, and nothing more is done.
void TestFirmwareFlow::deviceGoesAwayDuringTheZReportWait()
{
    putFiles(kImages, true);
    m_printer->answerWith({});
    flow().setReplyTimeout(kLongWait);
    m_printer->onFrame([this] { m_printer->hangUp(); });

    pressActualizarFw();

    QCOMPARE(m_reporter.messages,
             QStringList{"Sin respuesta de la impresora\n\nEl puerto se cerró, o el dispositivo "
                         "se desconectó, mientras «Actualizar FW» esperaba la respuesta: ya no "
                         "puede llegar. Compruebe el cable o el adaptador USB y que el puerto "
                         "esté abierto (la barra de abajo lo dice)."});
    QCOMPARE(control<QLabel>("Label45")->text(), QStringLiteral("Emitiendo reporte Z"));
    QCOMPARE(m_pause.pauses, (Pauses{{900, true}}));
    QVERIFY(control<QLabel>("estadoPuerto")->text().startsWith("Puerto 7 desconectado: "));
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(runs().isEmpty());
}

// The bar at the bottom follows the flow's port cycle as it happens: open through the Z report
// and the hold, closed from the flow's own close on.
void TestFirmwareFlow::statusBarFollowsThePortCycle()
{
    putFiles(kImages, true);
    const QString open =
        "Puerto 7 abierto: " + QFileInfo(m_printer->devicePath()).canonicalFilePath();
    const auto *status = control<QLabel>("estadoPuerto");
    QCOMPARE(status->text(), open);
    QStringList shownDuringPauses;
    m_pause.onPause([&] { shownDuringPauses.append(status->text()); });

    pressActualizarFw();

    QCOMPARE(m_reporter.messages, QStringList{kUpdated});
    QCOMPARE(shownDuringPauses, (QStringList{open, open, QStringLiteral("Puerto cerrado")}));
    QCOMPARE(status->text(), QStringLiteral("Puerto cerrado"));
}

void TestFirmwareFlow::scriptCannotBeCreatedAfterTheZReport()
{
    putFiles(kImages, true);
    // The script's place is taken between the checks and the writing.
    m_printer->onFrame([this] { QDir().mkpath(script()); });

    pressActualizarFw();

    QCOMPARE(m_reporter.errors,
             QStringList{"Cannot create file " + script()
                         + "\n\nEl guion de la actualización no se pudo escribir en el "
                           "directorio de firmware:\n  "
                         + m_firmware
                         + "\nCompruebe que su usuario puede escribir allí y que nada ocupa el "
                           "nombre prog.bat. El puerto serie quedó cerrado: ábralo con «Abrir "
                           "Puerto» antes de seguir."});
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_pause.pauses, kPortCycled);
    QCOMPARE(control<QLabel>("Label45")->text(), kEnteringDfu);
    QVERIFY(!m_form->serialLink().isOpen());
    QVERIFY(!control<QPushButton>("Button46")->isEnabled());
    QVERIFY(runs().isEmpty());
}

void TestFirmwareFlow::portCannotBeReopened()
{
    putFiles(kImages, true);
    QVERIFY(QFile::remove(path("ports/COM7")));

    pressActualizarFw();

    QCOMPARE(m_reporter.messages.size(), 2);
    QCOMPARE(m_reporter.messages[0].section(QLatin1Char('\n'), 0, 0), "Unable to open \\\\.\\COM7");
    QCOMPARE(m_reporter.messages[1], kUpdated);
    QCOMPARE(m_pause.pauses, (Pauses{{900, true}, {7000, false}, {1000, false}}));
    QVERIFY(!m_form->serialLink().isOpen());
    QCOMPARE(runs().size(), 3);
}

void TestFirmwareFlow::closingDuringTheZReportWait()
{
    putFiles(kImages, true);
    m_printer->answerWith({});
    flow().setReplyTimeout(kLongWait);

    closeDuringTheReplyWait(*m_form, *m_printer, m_reporter, [this] { pressActualizarFw(); });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(m_pause.pauses, (Pauses{{900, true}}));
    QVERIFY(m_form->serialLink().isOpen());
    QVERIFY(!QFileInfo::exists(script()));
    QVERIFY(runs().isEmpty());
}

QTEST_MAIN(TestFirmwareFlow)
#include "test_firmware_flow.moc"
