// Pauses that keep the window painting while the operator's input is held back: keys, clicks
// and shortcuts made during a pause act after it, in order, and not before; timers and
// painting go on; pauses nest, also inside a wait; a window closing ends the pause at once
// and drops what was held. The window system's own close request is in test_closerequest.

#include "widgets/inputhold.h"
#include "widgets/inputholdingpause.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace fiscal;
using namespace std::chrono_literals;

namespace {

// A window that writes down, in order, what the operator's input did.
class Window final : public QWidget {
public:
    Window()
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(button);
        // Clicks leave the focus in the edit, so that every key lands there.
        button->setFocusPolicy(Qt::NoFocus);
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString &text) { log.append(QStringLiteral("text ") + text); });
        connect(button, &QPushButton::clicked, this, [this] {
            log.append(QStringLiteral("click ") + edit->text());
            if (onClick)
                onClick();
        });
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
        connect(shortcut, &QShortcut::activated, this,
                [this] { log.append(QStringLiteral("shortcut ") + edit->text()); });
    }

    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        QWidget::paintEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        closed = true;
        QWidget::closeEvent(event);
    }

    QLineEdit *edit = new QLineEdit;
    QPushButton *button = new QPushButton(QStringLiteral("Enviar"));
    QStringList log;
    std::function<void()> onClick;
    int paints = 0;
    bool closed = false;
};

enum class Road { WindowSystem, Widgets };

// Generous: a loaded machine delivers late, never wrongly.
constexpr int kDeliveryWaitMs = 30000;

// Waits, running the event loop, until everything held has been delivered: the release of the
// last key too, which leaves no line in the log. The log's last line shows earlier.
bool allHeldInputDelivered()
{
    return QTest::qWaitFor([] { return !InputHold::isActive(); }, kDeliveryWaitMs);
}

} // namespace

Q_DECLARE_METATYPE(Road)

class InputHoldTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Window> m_window;

    void key(Road road, Qt::Key key)
    {
        if (road == Road::WindowSystem)
            QTest::keyClick(m_window->windowHandle(), key);
        else
            QTest::keyClick(m_window->edit, key);
    }
    void click(Road road)
    {
        if (road == Road::WindowSystem)
            QTest::mouseClick(
                m_window->windowHandle(), Qt::LeftButton, {},
                m_window->button->mapTo(m_window.get(), m_window->button->rect().center()));
        else
            QTest::mouseClick(m_window->button, Qt::LeftButton);
    }
    // Runs the step once the event loop runs, that is during the pause that follows.
    void during(std::chrono::milliseconds at, std::function<void()> step)
    {
        QTimer::singleShot(at, m_window.get(), std::move(step));
    }

private slots:
    void init()
    {
        m_window = std::make_unique<Window>();
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_window->edit->setFocus();
        m_window->log.clear();
    }
    void cleanup()
    {
        // Everything held has been delivered by the end of each test.
        QVERIFY(allHeldInputDelivered());
        m_window.reset();
    }

    void inputDuringPauseActsAfterItInOrder_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("through the window system") << Road::WindowSystem;
        QTest::newRow("straight to the widgets") << Road::Widgets;
    }
    void inputDuringPauseActsAfterItInOrder()
    {
        QFETCH(Road, road);
        InputHoldingPause pause;
        during(30ms, [&] {
            key(road, Qt::Key_A);
            key(road, Qt::Key_F5);
            key(road, Qt::Key_B);
            click(road);
            key(road, Qt::Key_C);
        });
        pause.pause(300ms);
        QCOMPARE(m_window->log, QStringList()); // nothing acted during the pause
        QVERIFY(InputHold::isActive());
        QVERIFY(allHeldInputDelivered());
        QCOMPARE(m_window->log,
                 (QStringList{"text a", "shortcut a", "text ab", "click ab", "text abc"}));
    }

    // A click held back by a send's pause starts the next send only after it, and the keys
    // behind that click wait for the second pause as well.
    void heldClickThatPausesHoldsTheRest()
    {
        InputHoldingPause pause;
        m_window->onClick = [&] {
            pause.pause(200ms);
            m_window->log.append(QStringLiteral("click done"));
        };
        during(30ms, [&] {
            click(Road::WindowSystem);
            key(Road::WindowSystem, Qt::Key_A);
        });
        pause.pause(200ms);
        QCOMPARE(m_window->log, QStringList());
        QVERIFY(allHeldInputDelivered());
        QCOMPARE(m_window->log, (QStringList{"click ", "click done", "text a"}));
    }

    void timersAndPaintingGoOn()
    {
        InputHoldingPause pause;
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            m_window->button->setText(QString::number(ticks));
        });
        timer.start(20ms);
        const int paintsBefore = m_window->paints;
        const int buttonWidthBefore = m_window->button->width();
        pause.pause(300ms);
        QVERIFY2(ticks >= 5, QByteArray::number(ticks));
        QVERIFY2(m_window->paints > paintsBefore, QByteArray::number(m_window->paints));
        QCOMPARE(m_window->button->width(), buttonWidthBefore);
    }

    void pausesNest()
    {
        InputHoldingPause pause;
        QStringList afterInner;
        during(20ms, [&] { key(Road::WindowSystem, Qt::Key_A); });
        during(50ms, [&] {
            during(20ms, [&] { key(Road::WindowSystem, Qt::Key_B); });
            pause.pause(150ms);
            afterInner = m_window->log;
            key(Road::WindowSystem, Qt::Key_C); // still inside the outer pause
        });
        pause.pause(400ms);
        QCOMPARE(afterInner, QStringList());
        QCOMPARE(m_window->log, QStringList());
        QVERIFY(allHeldInputDelivered());
        QCOMPARE(m_window->log, (QStringList{"text a", "text ab", "text abc"}));
    }

    // A pause inside a wait that pumps events (a flow waiting for the printer): what was held
    // acts inside that wait, once the pause is over.
    void pauseInsideAWait()
    {
        InputHoldingPause pause;
        QStringList afterPause;
        bool paused = false;
        during(20ms, [&] {
            during(20ms, [&] {
                key(Road::WindowSystem, Qt::Key_A);
                key(Road::WindowSystem, Qt::Key_B);
            });
            pause.pause(150ms);
            afterPause = m_window->log;
            paused = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return paused && !InputHold::isActive(); }, kDeliveryWaitMs));
        QCOMPARE(afterPause, QStringList());
        QCOMPARE(m_window->log, (QStringList{"text a", "text ab"}));
    }

    // Whatever drives the window like a person queues its actions behind held input.
    void actionsRunInOrderWithTheInput()
    {
        InputHoldingPause pause;
        during(30ms, [&] {
            key(Road::WindowSystem, Qt::Key_A);
            InputHold::runInOrder(this, [&] { m_window->log.append(QStringLiteral("action")); });
            key(Road::WindowSystem, Qt::Key_B);
        });
        pause.pause(200ms);
        QCOMPARE(m_window->log, QStringList());
        QVERIFY(allHeldInputDelivered());
        QCOMPARE(m_window->log, (QStringList{"text a", "action", "text ab"}));

        InputHold::runInOrder(this, [&] { m_window->log.append(QStringLiteral("at once")); });
        QCOMPARE(m_window->log.last(), QStringLiteral("at once"));
    }

    // A message box that opens during a pause (an error reported from a timer, say) takes
    // the operator's answer at once; the window behind it still waits for the pause's end.
    void boxOpenedDuringPauseTakesInput()
    {
        InputHoldingPause pause;
        bool answered = false;
        during(20ms, [&] {
            key(Road::WindowSystem, Qt::Key_A);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("m"),
                            QMessageBox::Ok, m_window.get());
            QTimer::singleShot(50ms, &box,
                               [&box] { QTest::keyClick(box.windowHandle(), Qt::Key_Return); });
            // Only so that a box that never gets its answer cannot hold the test.
            QTimer::singleShot(3s, &box, [&box] { box.done(QMessageBox::Cancel); });
            answered = box.exec() == QMessageBox::Ok;
        });
        QElapsedTimer clock;
        clock.start();
        pause.pause(300ms);
        QVERIFY(answered);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QCOMPARE(m_window->log, QStringList());
        QVERIFY(allHeldInputDelivered());
        QCOMPARE(m_window->log, QStringList{"text a"});
    }

    // A dialog opened right after the pause, before the event loop runs again (the flashing
    // dialog after the firmware holds), blocks the window: what was held for it is dropped,
    // as a frozen window would have met it with the dialog already up.
    void heldInputForABlockedWindowIsDropped_data()
    {
        QTest::addColumn<Road>("road");
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::newRow("window system, window-modal") << Road::WindowSystem << Qt::WindowModal;
        QTest::newRow("window system, application-modal")
            << Road::WindowSystem << Qt::ApplicationModal;
        QTest::newRow("widgets, window-modal") << Road::Widgets << Qt::WindowModal;
    }
    void heldInputForABlockedWindowIsDropped()
    {
        QFETCH(Road, road);
        QFETCH(Qt::WindowModality, modality);
        InputHoldingPause pause;
        during(30ms, [&] {
            key(road, Qt::Key_A);
            click(road);
        });
        pause.pause(200ms);
        QDialog dialog(m_window.get());
        dialog.setWindowModality(modality);
        dialog.show();
        QVERIFY(allHeldInputDelivered());
        QTest::qWait(50);
        QCOMPARE(m_window->log, QStringList());
        dialog.close();
        QTest::qWait(50);
        QCOMPARE(m_window->log, QStringList());
    }

    // The window closing ends the pause at once; what was held is dropped. (The close request
    // of the window system itself is tested under X11 in test_closerequest.)
    void closingEndsThePauseAndDropsHeldInput()
    {
        InputHoldingPause pause([this] { return m_window->closed; });
        during(30ms, [&] {
            key(Road::WindowSystem, Qt::Key_A);
            click(Road::WindowSystem);
        });
        during(60ms, [&] { m_window->close(); });
        QElapsedTimer clock;
        clock.start();
        pause.pause(10s);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QTest::qWait(100);
        QCOMPARE(m_window->log, QStringList());
        QVERIFY(!InputHold::isActive());
    }
};

QTEST_MAIN(InputHoldTest)
#include "test_inputhold.moc"
