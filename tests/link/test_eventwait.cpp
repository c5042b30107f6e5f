// The one wait of the console: how it ends (condition met, deadline, quitting, and which wins),
// that it asks before handling any event, and that the event loop runs while it waits.

#include "link/eventwait.h"

#include <QTest>
#include <QTimer>

using namespace fiscal;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(fiscal::WaitEnd)

namespace {

// When a condition of the wait comes true.
enum class When {
    Never,
    AtOnce,  // before the wait begins
    OnEvent, // in a timer event during the wait
};

// Ends a wait that would otherwise never end, so that a broken deadline fails the test instead
// of hanging it: the wait then ends as quitting, with fired set.
struct Watchdog {
    Watchdog()
    {
        QTimer::singleShot(2min, &context, [this] { fired = true; });
    }
    QObject context;
    bool fired = false;
};

} // namespace

class EventWaitTest : public QObject {
    Q_OBJECT

private slots:
    void ends_data()
    {
        QTest::addColumn<When>("met");
        QTest::addColumn<When>("quitting");
        QTest::addColumn<bool>("otherEvents");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<WaitEnd>("expected");

        const int longWait = 60'000;
        QTest::newRow("met before any event")
            << When::AtOnce << When::Never << false << longWait << WaitEnd::Met;
        QTest::newRow("met at a zero time-out")
            << When::AtOnce << When::Never << false << 0 << WaitEnd::Met;
        QTest::newRow("met by a timer event")
            << When::OnEvent << When::Never << false << longWait << WaitEnd::Met;
        QTest::newRow("met among other events")
            << When::OnEvent << When::Never << true << longWait << WaitEnd::Met;
        QTest::newRow("time-out, no other event")
            << When::Never << When::Never << false << 50 << WaitEnd::TimedOut;
        QTest::newRow("time-out, other events meanwhile")
            << When::Never << When::Never << true << 50 << WaitEnd::TimedOut;
        QTest::newRow("zero time-out")
            << When::Never << When::Never << false << 0 << WaitEnd::TimedOut;
        QTest::newRow("quitting before any event")
            << When::Never << When::AtOnce << false << longWait << WaitEnd::Quitting;
        QTest::newRow("quitting at a zero time-out")
            << When::Never << When::AtOnce << false << 0 << WaitEnd::Quitting;
        QTest::newRow("quitting by a timer event")
            << When::Never << When::OnEvent << false << longWait << WaitEnd::Quitting;
        QTest::newRow("quitting wins over met before any event")
            << When::AtOnce << When::AtOnce << false << longWait << WaitEnd::Quitting;
        QTest::newRow("quitting wins over met by the same event")
            << When::OnEvent << When::OnEvent << false << longWait << WaitEnd::Quitting;
    }

    void ends()
    {
        QFETCH(When, met);
        QFETCH(When, quitting);
        QFETCH(bool, otherEvents);
        QFETCH(int, timeoutMs);
        QFETCH(WaitEnd, expected);

        const Watchdog watchdog;
        bool eventCame = false;
        QObject context;
        if (met == When::OnEvent || quitting == When::OnEvent)
            QTimer::singleShot(10ms, &context, [&eventCame] { eventCame = true; });
        // Events that end nothing but keep waking the wait up.
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, &context, [] {});
        if (otherEvents)
            ticking.start(1ms);

        const auto holds = [&eventCame](When when) {
            return when == When::AtOnce || (when == When::OnEvent && eventCame);
        };
        const WaitEnd end = waitUntil(
            std::chrono::milliseconds(timeoutMs), [&] { return holds(met); },
            [&] { return holds(quitting) || watchdog.fired; });

        QVERIFY2(!watchdog.fired, "the wait did not end at its deadline");
        QCOMPARE(end, expected);
    }

    void nothingIsHandledWhenItEndsAtOnce_data()
    {
        QTest::addColumn<bool>("met");
        QTest::addColumn<bool>("quitting");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<WaitEnd>("expected");

        QTest::newRow("met") << true << false << 60'000 << WaitEnd::Met;
        QTest::newRow("quitting") << false << true << 60'000 << WaitEnd::Quitting;
        QTest::newRow("zero time-out") << false << false << 0 << WaitEnd::TimedOut;
    }

    void nothingIsHandledWhenItEndsAtOnce()
    {
        QFETCH(bool, met);
        QFETCH(bool, quitting);
        QFETCH(int, timeoutMs);
        QFETCH(WaitEnd, expected);

        // Already waiting in the queue when the wait begins.
        bool handled = false;
        QObject context;
        QMetaObject::invokeMethod(
            &context, [&handled] { handled = true; }, Qt::QueuedConnection);

        const WaitEnd end = waitUntil(
            std::chrono::milliseconds(timeoutMs), [met] { return met; },
            [quitting] { return quitting; });

        QCOMPARE(end, expected);
        QVERIFY(!handled);
        QTRY_VERIFY(handled);
    }

    void theEventLoopRunsMeanwhile()
    {
        // Each tick is one wake-up of the wait; the condition is asked again after each.
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticking.start(5ms);
        // A call posted before the wait is handled as well.
        bool posted = false;
        QMetaObject::invokeMethod(
            this, [&posted] { posted = true; }, Qt::QueuedConnection);

        const Watchdog watchdog;
        const WaitEnd end = waitUntil(
            2min, [&ticks] { return ticks >= 3; }, [&watchdog] { return watchdog.fired; });

        QCOMPARE(end, WaitEnd::Met);
        QCOMPARE(ticks, 3);
        QVERIFY(posted);
    }

    void withoutAQuittingCheck()
    {
        bool met = false;
        QTimer::singleShot(10ms, this, [&met] { met = true; });
        QCOMPARE(waitUntil(2min, [&met] { return met; }), WaitEnd::Met);
        QCOMPARE(waitUntil(0ms, [] { return false; }), WaitEnd::TimedOut);
    }
};

QTEST_GUILESS_MAIN(EventWaitTest)
#include "test_eventwait.moc"
