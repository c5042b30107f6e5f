// The console's waits as the flows use them, with no widgets at all (a QCoreApplication): the
// operator's input is held for exactly the wait when asked, never otherwise; what was held is
// dropped only when the wait ended because the console is going away; and the console counts
// as going away when its window closes or the application was asked to quit.

#include "flows/consolewait.h"

#include <QTest>
#include <QTimer>

using namespace fiscal;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(fiscal::WaitEnd)
Q_DECLARE_METATYPE(fiscal::OperatorInput)

namespace {

// A hold of the test's own: it records what the waits ask of it, and whether input is being
// held at any moment.
class RecordingHold final : public OperatorInputHold {
public:
    void begin() override
    {
        ++depth;
        calls.append(QStringLiteral("begin"));
    }
    void end() override
    {
        --depth;
        calls.append(QStringLiteral("end"));
    }
    void dropHeld() override { calls.append(QStringLiteral("drop")); }
    bool quitRequested() const override { return quit; }

    int depth = 0;
    bool quit = false;
    QStringList calls;
};

// What comes true while the wait runs, from a timer event.
enum class During { Nothing, Done, WindowCloses, QuitAsked };

} // namespace

Q_DECLARE_METATYPE(During)

class ConsoleWaitTest : public QObject {
    Q_OBJECT

private slots:
    void holdsAndDrops_data()
    {
        QTest::addColumn<OperatorInput>("input");
        QTest::addColumn<During>("during");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<WaitEnd>("expected");
        QTest::addColumn<QStringList>("calls");

        const int longWait = 60'000;
        const QStringList held{QStringLiteral("begin"), QStringLiteral("end")};
        const QStringList dropped{QStringLiteral("begin"), QStringLiteral("drop"),
                                  QStringLiteral("end")};
        QTest::newRow("held, met")
            << OperatorInput::Held << During::Done << longWait << WaitEnd::Met << held;
        QTest::newRow("held, timed out")
            << OperatorInput::Held << During::Nothing << 30 << WaitEnd::TimedOut << held;
        QTest::newRow("held, window closes") << OperatorInput::Held << During::WindowCloses
                                             << longWait << WaitEnd::Quitting << dropped;
        QTest::newRow("held, quit asked")
            << OperatorInput::Held << During::QuitAsked << longWait << WaitEnd::Quitting << dropped;
        QTest::newRow("taken, met")
            << OperatorInput::Taken << During::Done << longWait << WaitEnd::Met << QStringList();
        QTest::newRow("taken, timed out")
            << OperatorInput::Taken << During::Nothing << 30 << WaitEnd::TimedOut << QStringList();
        QTest::newRow("taken, window closes") << OperatorInput::Taken << During::WindowCloses
                                              << longWait << WaitEnd::Quitting << QStringList();
        QTest::newRow("taken, quit asked") << OperatorInput::Taken << During::QuitAsked << longWait
                                           << WaitEnd::Quitting << QStringList();
    }

    void holdsAndDrops()
    {
        QFETCH(OperatorInput, input);
        QFETCH(During, during);
        QFETCH(int, timeoutMs);
        QFETCH(WaitEnd, expected);
        QFETCH(QStringList, calls);

        RecordingHold hold;
        bool done = false;
        bool windowClosing = false;
        int depthDuring = -1;
        QObject context;
        QTimer::singleShot(10ms, &context, [&] {
            depthDuring = hold.depth;
            switch (during) {
            case During::Nothing:
                break;
            case During::Done:
                done = true;
                break;
            case During::WindowCloses:
                windowClosing = true;
                break;
            case During::QuitAsked:
                hold.quit = true;
                break;
            }
        });

        const WaitEnd end = waitInConsole(
            hold, std::chrono::milliseconds(timeoutMs), [&done] { return done; },
            [&windowClosing] { return windowClosing; }, input);
        QCOMPARE(end, expected);
        QCOMPARE(hold.calls, calls);
        QCOMPARE(hold.depth, 0);
        if (during != During::Nothing)
            QCOMPARE(depthDuring, input == OperatorInput::Held ? 1 : 0);
    }

    // Without a window to ask about, only the application's own request counts.
    void withoutWindowClosing()
    {
        RecordingHold hold;
        hold.quit = true;
        QCOMPARE(waitInConsole(
                     hold, 60s, [] { return false; }, {}, OperatorInput::Held),
                 WaitEnd::Quitting);
        hold.quit = false;
        QCOMPARE(waitInConsole(
                     hold, 20ms, [] { return false; }, {}, OperatorInput::Held),
                 WaitEnd::TimedOut);
    }

    void quitting_data()
    {
        QTest::addColumn<bool>("windowClosing");
        QTest::addColumn<bool>("quitRequested");
        QTest::addColumn<bool>("expected");
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("window closing") << true << false << true;
        QTest::newRow("quit asked") << false << true << true;
        QTest::newRow("both") << true << true << true;
    }

    void quitting()
    {
        QFETCH(bool, windowClosing);
        QFETCH(bool, quitRequested);
        QFETCH(bool, expected);
        RecordingHold hold;
        hold.quit = quitRequested;
        QCOMPARE(consoleQuitting(hold, windowClosing), expected);
    }
};

QTEST_GUILESS_MAIN(ConsoleWaitTest)
#include "test_console_wait.moc"
