// The poll's read window against a pseudo-terminal: everything that came since the last window
// taken at once, a window on an empty queue that ends once 100 bytes are there, NUL bytes kept,
// a flood bounded by the input queue with what it dropped counted, an empty window that leaves
// the event loop running, and a device that goes away during a window.

#include "base/protocol.h"
#include "link/readwindow.h"
#include "support/pseudoterminal.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace fiscal;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(fiscal::ReadEnd)

class ReadWindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<QSerialPort> m_port;
    InputQueue m_queue;
    ReadWindow m_window;

    // Opens a window and returns its result once its handler has run.
    std::optional<ReadResult> readOnce()
    {
        std::optional<ReadResult> result;
        if (!m_window.open(*m_port, m_queue, [&result](const ReadResult &r) { result = r; }))
            return std::nullopt;
        // The guard only keeps a broken window from holding the test.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
            return std::nullopt;
        return result;
    }

    // Waits until count bytes from the line have reached the queue.
    bool arrived(qint64 count)
    {
        return QTest::qWaitFor([this, count] { return m_queue.size() >= count; }, 5000);
    }

private slots:
    void init()
    {
        m_pty = std::make_unique<PseudoTerminal>();
        QVERIFY(m_pty->isValid());
        m_port = std::make_unique<QSerialPort>();
        m_port->setPortName(m_pty->devicePath());
        QVERIFY(m_port->open(QIODevice::ReadWrite));
        m_queue.clear();
        // As the serial link does: what the port reads goes into the queue as it comes.
        connect(m_port.get(), &QIODevice::readyRead, this, [this] {
            m_queue.append(m_port->readAll());
            m_window.inputArrived();
        });
    }
    void cleanup()
    {
        m_port.reset();
        m_pty.reset();
    }

    void pieces_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<QList<QByteArray>>("windows");
        QTest::addColumn<QList<ReadEnd>>("ends");
        // Everything that came is taken at once, not 100 bytes a window as the console this one
        // replaces did.
        const QByteArray bytes150 = QByteArray(150, 'x').append('\0').append("end");
        QTest::newRow("150 bytes: all at once")
            << bytes150 << QList<QByteArray>{bytes150, {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut};
        QTest::newRow("exactly 100 bytes")
            << QByteArray(100, 'a') << QList<QByteArray>{QByteArray(100, 'a'), {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut};
        const QByteArray bytes5000 = QByteArray(5000, 'y');
        QTest::newRow("5000 bytes: all at once")
            << bytes5000 << QList<QByteArray>{bytes5000, {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut};
        const QByteArray binary("\x00\x02\x00\x03\x7f\xff\x00", 7);
        QTest::newRow("NUL and high bytes kept")
            << binary << QList<QByteArray>{binary, {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut};
        QTest::newRow("nothing") << QByteArray() << QList<QByteArray>{{}}
                                 << QList<ReadEnd>{ReadEnd::TimedOut};
    }
    void pieces()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(QList<QByteArray>, windows);
        QFETCH(QList<ReadEnd>, ends);
        QVERIFY(m_pty->send(waiting));
        QVERIFY(arrived(waiting.size()));
        for (qsizetype i = 0; i < windows.size(); ++i) {
            const std::optional<ReadResult> result = readOnce();
            QVERIFY(result);
            QCOMPARE(result->bytes, windows[i]);
            QCOMPARE(result->end, ends[i]);
            QCOMPARE(result->lost, 0);
        }
        QVERIFY(m_queue.isEmpty());
    }

    // Bytes that come in pieces during a window opened on an empty queue end it as soon as 100
    // are there; it takes all that came, and whatever follows goes to the next window.
    void fillsDuringTheWindow()
    {
        const QByteArray sent = QByteArray(60, 'a') + QByteArray(60, 'b');
        QTimer::singleShot(20ms, this, [this, sent] { m_pty->send(sent.first(60)); });
        QTimer::singleShot(40ms, this, [this, sent] { m_pty->send(sent.sliced(60)); });
        const std::optional<ReadResult> result = readOnce();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::Filled);
        QVERIFY2(result->bytes.size() >= 100, QByteArray::number(result->bytes.size()));
        QCOMPARE(result->bytes, sent.first(result->bytes.size()));
        QByteArray rest;
        QTRY_VERIFY(m_queue.size() + result->bytes.size() == sent.size()
                    || result->bytes.size() == sent.size());
        if (result->bytes.size() < sent.size()) {
            const std::optional<ReadResult> next = readOnce();
            QVERIFY(next);
            rest = next->bytes;
        }
        QCOMPARE(result->bytes + rest, sent);
    }

    // A printer that sends far more than anybody takes out: the queue keeps the first 64 KB in
    // their order and drops the rest, counting it; a window takes what it kept and says how much
    // was lost, and the queue holds nothing afterwards.
    void aFloodIsBoundedAndCounted()
    {
        constexpr qsizetype kSent = qsizetype(1024) * 1024;
        QByteArray sent(kSent, Qt::Uninitialized);
        for (qsizetype i = 0; i < kSent; ++i)
            sent[i] = char('a' + i % 26);
        // The line takes the bytes as the port reads them: written from a thread of its own.
        std::atomic<bool> written{false};
        std::thread printer([&] {
            m_pty->send(sent);
            written = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(written && m_queue.size() + m_queue.lost() == kSent, 20000);
        printer.join();
        QCOMPARE(m_queue.size(), protocol::kInputQueueBytes);

        const std::optional<ReadResult> result = readOnce();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::Filled);
        QCOMPARE(result->bytes, sent.first(protocol::kInputQueueBytes));
        QCOMPARE(result->lost, kSent - protocol::kInputQueueBytes);
        QVERIFY(m_queue.isEmpty());
        QCOMPARE(m_queue.lost(), 0);

        // Room again: the next bytes are kept whole.
        QVERIFY(m_pty->send("after"));
        QVERIFY(arrived(5));
        const std::optional<ReadResult> after = readOnce();
        QVERIFY(after);
        QCOMPARE(after->bytes, QByteArray("after"));
        QCOMPARE(after->lost, 0);
    }

    // An empty window lasts its 100 ms while the event loop goes on: a fast timer keeps firing.
    void emptyWindowLeavesTheLoopRunning()
    {
        int ticks = 0;
        QTimer other;
        connect(&other, &QTimer::timeout, this, [&ticks] { ++ticks; });
        other.start(5ms);
        QElapsedTimer clock;
        clock.start();
        const std::optional<ReadResult> result = readOnce();
        const qint64 elapsed = clock.elapsed();
        QVERIFY(result);
        QVERIFY(result->bytes.isEmpty());
        QCOMPARE(result->end, ReadEnd::TimedOut);
        QVERIFY2(elapsed >= 95, QByteArray::number(elapsed)); // it did wait for the line
        // A read that held the thread would let the timer fire once at most.
        QVERIFY2(ticks >= 5, QByteArray::number(ticks));
    }

    void windowsNeverOverlap()
    {
        int calls = 0;
        QVERIFY(m_window.open(*m_port, m_queue, [&calls](const ReadResult &) { ++calls; }));
        QVERIFY(m_window.isOpen());
        QVERIFY(!m_window.open(*m_port, m_queue, [&calls](const ReadResult &) { calls += 100; }));
        QTRY_COMPARE(calls, 1);
        QVERIFY(!m_window.isOpen());
    }

    // Even a window that ends at once hands its bytes over from the event loop, never from
    // inside open().
    void handlerNeverRunsInsideOpen()
    {
        QVERIFY(m_pty->send(QByteArray(120, 'z')));
        QVERIFY(arrived(120));
        bool called = false;
        QVERIFY(m_window.open(*m_port, m_queue, [&called](const ReadResult &) { called = true; }));
        QVERIFY(!called);
        QTRY_VERIFY(called);
    }

    void noWindowWithoutPort()
    {
        m_port->close();
        bool called = false;
        QVERIFY(!m_window.open(*m_port, m_queue, [&called](const ReadResult &) { called = true; }));
        QTest::qWait(150);
        QVERIFY(!called);
        QVERIFY(!m_window.isOpen());
    }

    void portClosedDuringTheWindow()
    {
        // Bytes that come during the window, fewer than 100: it goes on, and the port closes
        // once they are there.
        QTimer::singleShot(5ms, this, [this] { m_pty->send("AB"); });
        connect(m_port.get(), &QIODevice::readyRead, this, [this] {
            if (m_queue.size() == 2)
                QTimer::singleShot(0, this, [this] { m_port->close(); });
        });
        const std::optional<ReadResult> result = readOnce();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::Closed);
        QVERIFY(result->bytes.isEmpty());
    }

    // The device goes away during the window: the window ends with what had come and says
    // so, and its handler may drop the port at once.
    void deviceVanishesDuringTheWindow()
    {
        QTimer::singleShot(5ms, this, [this] { m_pty->send("AB"); });
        connect(m_port.get(), &QIODevice::readyRead, this, [this] {
            if (m_queue.size() == 2)
                QTimer::singleShot(0, this, [this] { m_pty->closeController(); });
        });
        std::optional<ReadResult> result;
        QVERIFY(m_window.open(*m_port, m_queue, [&](const ReadResult &r) {
            result = r;
            m_port.reset(); // as the link drops a vanished device
        }));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000);
        QCOMPARE(result->end, ReadEnd::DeviceError);
        QVERIFY(isVanishedError(result->error));
        QCOMPARE(result->bytes, QByteArray("AB"));
        QVERIFY(!m_port);
    }

    // A device that went away between two windows is reported by the next one at once, not
    // after its 100 ms.
    void deviceVanishedBeforeTheWindow()
    {
        m_pty->closeController();
        QTRY_VERIFY(isVanishedError(m_port->error()));
        std::optional<ReadResult> result;
        QVERIFY(m_window.open(*m_port, m_queue, [&result](const ReadResult &r) { result = r; }));
        QCoreApplication::processEvents();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::DeviceError);
        QVERIFY(isVanishedError(result->error));
    }
};

QTEST_GUILESS_MAIN(ReadWindowTest)
#include "test_readwindow.moc"
