// The window system's close request (the close box, Alt+F4) during a pause, sent the way a
// window manager sends it: a WM_DELETE_WINDOW message through the X server. It must reach
// the window as a close event, end the pause at once and drop the input held meanwhile; on
// the console's window, during a send's pause, the reply wait, the password request and the
// firmware flow's hold, nothing more is sent and nothing more is told.
// Runs on the xcb platform under Xvfb; the offscreen platform has no such request.

#include "flows/firmwareflow.h"
#include "flows/passwordflow.h"
#include "settings/settings.h"
#include "support/answerer.h"
#include "support/closerequest.h"
#include "support/flowtestsupport.h"
#include "support/processgone.h"
#include "support/recording.h"
#include "support/servicestandin.h"
#include "support/shortenedpause.h"
#include "widgets/inputhold.h"
#include "widgets/inputholdingpause.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace fiscal;
using namespace std::chrono_literals;

namespace {

class Window final : public QWidget {
public:
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        edit->setFocus();
    }
    void closeEvent(QCloseEvent *event) override
    {
        closed = true;
        fromWindowSystem = event->spontaneous();
        QWidget::closeEvent(event);
    }

    QLineEdit *edit = new QLineEdit;
    bool closed = false;
    bool fromWindowSystem = false;
};

// Where the console is when the close request comes.
enum class During { SendPause, ReplyWait, PasswordRequest, FirmwareHold };

} // namespace

Q_DECLARE_METATYPE(During)

class CloseRequestTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    }

    void closeRequestEndsThePause_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("pause") << false;
        QTest::newRow("pause inside a pause") << true;
    }
    void closeRequestEndsThePause()
    {
        QFETCH(bool, nested);
        Window window;
        window.show();
        // A bare X server has no window manager: exposed is as far as the window gets.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        InputHoldingPause pause([&window] { return window.closed; });

        bool requested = false;
        QTimer::singleShot(30ms, &window, [&] {
            QTest::keyClick(window.windowHandle(), Qt::Key_X);
            requested = sendCloseRequest(static_cast<std::uint32_t>(window.winId()));
        });
        QElapsedTimer clock;
        clock.start();
        if (nested)
            QTimer::singleShot(10ms, &window, [&pause] { pause.pause(20s); });
        pause.pause(20s);
        const qint64 elapsed = clock.elapsed();

        QVERIFY(requested);
        QVERIFY(window.closed);
        QVERIFY(window.fromWindowSystem);
        QVERIFY(!window.isVisible());
        // Ended by the close, long before its time.
        QVERIFY2(elapsed < 10000, QByteArray::number(elapsed));
        QTRY_VERIFY(!InputHold::isActive());
        QTest::qWait(100);
        QCOMPARE(window.edit->text(), QString()); // the key held during the pause was dropped
    }

    void closeRequestEndsTheConsole_data()
    {
        QTest::addColumn<During>("during");
        QTest::addColumn<QByteArray>("button");
        QTest::newRow("a send's pause") << During::SendPause << QByteArray("btrepx");
        QTest::newRow("the reply wait") << During::ReplyWait << QByteArray("Button38");
        QTest::newRow("the password request") << During::PasswordRequest << QByteArray("Button38");
        QTest::newRow("the firmware flow's hold") << During::FirmwareHold << QByteArray("Button46");
    }
    void closeRequestEndsTheConsole()
    {
        QFETCH(During, during);
        QFETCH(QByteArray, button);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        PrinterSide printer;
        QVERIFY(printer.isValid());
        QVERIFY(QFile::link(printer.devicePath(), root.filePath(QStringLiteral("COM1"))));
        qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(root.path()));
        ServiceStandIn service; // never answers
        QVERIFY(service.listen());
        qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
        const auto unsetService =
            qScopeGuard([] { qunsetenv(fiscal::settings::kServiceUrlVariable); });
        for (const char *name :
             {"dfu-util", "vor261.bin", "system-part1.bin", "system-part2.bin"}) {
            QFile file(root.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 0\n");
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        qputenv("FISCAL_CONSOLE_FIRMWARE_DIR", QFile::encodeName(root.path()));
        const auto unset = qScopeGuard([] { qunsetenv("FISCAL_CONSOLE_FIRMWARE_DIR"); });
        if (during != During::SendPause)
            printer.answerWith({printerReply({"0080", "0400", "0000", "VOR0001234", "12"})});

        RecordingReporter reporter;
        ShortenedPause pause;
        fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
        form.buildPages();
        pause.program.setIsQuitting([&form] { return form.isClosing(); });
        form.passwordFlow().setReplyTimeout(20s);
        form.passwordFlow().setRequestTimeout(20s);
        form.firmwareFlow().setReplyTimeout(20s);
        // "Reporte X" in view, so that a click on it can be held back.
        auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        auto *reporteX = form.findChild<QPushButton *>(QStringLiteral("btrepx"));
        QVERIFY(pages && reporteX);
        form.findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
        form.abrepuertoClick();
        QVERIFY(form.serialLink().isOpen());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        pages->setCurrentIndex(0);

        // A click on "Reporte X" (held back, except in the reply wait where input is live),
        // then the close request.
        bool requested = false;
        const auto closeNow = [&] {
            if (during != During::ReplyWait)
                QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                                  reporteX->mapTo(&form, reporteX->rect().center()));
            requested = sendCloseRequest(static_cast<std::uint32_t>(form.winId()));
        };
        const auto soon = [&] { QTimer::singleShot(50ms, &form, closeNow); };
        switch (during) {
        case During::SendPause:
            pause.onStart = [&](std::chrono::milliseconds) { soon(); };
            break;
        case During::ReplyWait:
            pause.onEnd = [&](std::chrono::milliseconds) { soon(); };
            break;
        case During::PasswordRequest:
            service.onRequest = soon;
            break;
        case During::FirmwareHold:
            pause.onStart = [&](std::chrono::milliseconds duration) {
                if (duration == fiscal::kProgrammingModeHold)
                    soon();
            };
            break;
        }

        QElapsedTimer clock;
        clock.start();
        {
            // "Actualizar FW" asks before its Z report.
            const Answerer yes(QStringLiteral("Sí"));
            form.findChild<QPushButton *>(QString::fromLatin1(button))->click();
        }
        const qint64 elapsed = clock.elapsed();
        pause.onStart = {};
        pause.onEnd = {};
        service.onRequest = {};

        QVERIFY(requested);
        QVERIFY(form.isClosing());
        QVERIFY(!form.isVisible());
        // Far below every time-out the press could have run into (20 s each).
        QVERIFY2(elapsed < 10000, QByteArray::number(elapsed));
        QTRY_VERIFY(!InputHold::isActive());
        QTest::qWait(300);
        QCOMPARE(printer.frameCount(), 1); // the press's own frame, nothing after it
        QCOMPARE(reporter.messages, QStringList());
        QCOMPARE(reporter.errors, QStringList());
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("prog.bat"))));
    }

    void closeRequestDuringTheFlashingAsksFirst_data()
    {
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("a tool that ends when asked") << false;
        QTest::newRow("a tool that ignores SIGTERM") << true;
    }
    void closeRequestDuringTheFlashingAsksFirst()
    {
        // The flashing dialog is up and the tool hangs: the console's close request asks as
        // the dialog's close box does; "No" goes on flashing, "Sí" ends the tool and closes
        // the console, after which the program would end.
        QFETCH(bool, ignoresTerm);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        PrinterSide printer;
        QVERIFY(printer.isValid());
        QVERIFY(QFile::link(printer.devicePath(), root.filePath(QStringLiteral("COM1"))));
        qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(root.path()));
        const QString pidFile = root.filePath(QStringLiteral("tool.pid"));
        for (const char *name : {"vor261.bin", "system-part1.bin", "system-part2.bin"}) {
            QFile image(root.filePath(QLatin1String(name)));
            QVERIFY(image.open(QIODevice::WriteOnly));
        }
        QFile tool(root.filePath(QStringLiteral("dfu-util")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n" + QByteArray(ignoresTerm ? "trap '' TERM\n" : "") + "echo $$ > '"
                   + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
        tool.close();
        QVERIFY(tool.setPermissions(tool.permissions() | QFileDevice::ExeOwner));
        qputenv("FISCAL_CONSOLE_FIRMWARE_DIR", QFile::encodeName(root.path()));
        const auto unset = qScopeGuard([] { qunsetenv("FISCAL_CONSOLE_FIRMWARE_DIR"); });
        printer.answerWith({printerReply({"0600", "0000", "Z", "0127"})});

        RecordingReporter reporter;
        ShortenedPause pause;
        fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
        form.buildPages();
        pause.program.setIsQuitting([&form] { return form.isClosing(); });
        form.firmwareFlow().setReplyTimeout(20s);
        // Ends the flashing when the close request is lost, long after it would have been
        // answered.
        form.firmwareFlow().setFlashTimeout(30s);
        form.findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
        form.abrepuertoClick();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const QString closing = QStringLiteral(
            "La actualización sigue en curso. ¿Cerrar de todos modos? Se detendrá dfu-util.");
        const Answerer zReport(QStringLiteral("Sí"),
                               QStringLiteral("Actualizar FW emite primero un reporte Z, que "
                                              "cierra el día fiscal y no se puede deshacer. "
                                              "¿Continuar?"));
        auto answer = std::make_unique<Answerer>(QStringLiteral("No"), closing);
        qint64 toolPid = 0;
        int requests = 0;
        bool goneOnAfterNo = false;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&] {
            if (toolPid == 0) {
                QFile file(pidFile);
                if (!file.open(QIODevice::ReadOnly)
                    || (toolPid = file.readAll().trimmed().toLongLong()) == 0)
                    return;
            }
            // Not from inside the loop of the last question box: the window is still taking
            // its last close request there, and would drop the next one.
            if (QThread::currentThread()->loopLevel() > 0)
                return;
            if (requests == 1 && answer->questions.size() == 1) {
                // "No": the console and the flashing go on.
                goneOnAfterNo = form.isVisible() && !form.isClosing() && !processGone(toolPid);
                answer = std::make_unique<Answerer>(QStringLiteral("Sí"), closing);
            } else if (requests > 0) {
                return;
            }
            ++requests;
            QVERIFY(sendCloseRequest(static_cast<std::uint32_t>(form.winId())));
        });
        beat.start(20ms);

        QElapsedTimer clock;
        clock.start();
        form.findChild<QPushButton *>(QStringLiteral("Button46"))->click();
        beat.stop();

        QCOMPARE(zReport.questions.size(), 1);
        QCOMPARE(requests, 2);
        QVERIFY(goneOnAfterNo);
        QCOMPARE(answer->questions, QStringList{closing});
        QCOMPARE(answer->captions, QStringList{QStringLiteral("Prueba Impresora Fiscal VOR PF")});
        QVERIFY(form.isClosing());
        QVERIFY(!form.isVisible());
        auto *dialog = form.findChild<QWidget *>(QStringLiteral("flashDialog"));
        QVERIFY(dialog && !dialog->isVisible());
        QVERIFY2(clock.elapsed() < 60000, QByteArray::number(clock.elapsed()));
        // No window is left on screen: the program's event loop ends with the last one.
        for (const QWidget *widget : QApplication::topLevelWidgets())
            QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName()));
        QCOMPARE(reporter.messages, QStringList());
        QCOMPARE(reporter.errors, QStringList());
        // The tool is ended, also one that ignores the request to end.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(toolPid), 10000);
    }
};

QTEST_MAIN(CloseRequestTest)
#include "test_closerequest.moc"
