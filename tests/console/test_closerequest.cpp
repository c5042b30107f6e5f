// The window system's close request (the close box, Alt+F4) during a pause, sent the way a
// window manager sends it: a WM_DELETE_WINDOW message through the X server. It must reach
// the window as a close event, end the pause at once and drop the input held meanwhile.
// Runs on the xcb platform under Xvfb; the offscreen platform has no such request.

#include "console/inputhold.h"
#include "console/inputholdingpause.h"
#include "support/closerequest.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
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

} // namespace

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
};

QTEST_MAIN(CloseRequestTest)
#include "test_closerequest.moc"
