// The poll's read window against a pseudo-terminal: at most 100 bytes per window, the rest
// kept for the next one, NUL bytes kept, an empty window that leaves the event loop running,
// and a device that goes away during a window.

#include "base/protocol.h"
#include "link/readwindow.h"
#include "support/pseudoterminal.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using namespace fiscal;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(fiscal::ReadEnd)

class ReadWindowTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<PseudoTerminal> m_pty;
    std::unique_ptr<QSerialPort> m_port;
    ReadWindow m_window;

    // Opens a window and returns its result once its handler has run.
    std::optional<ReadResult> readOnce()
    {
        std::optional<ReadResult> result;
        if (!m_window.open(*m_port, [&result](const ReadResult &r) { result = r; }))
            return std::nullopt;
        // The guard only keeps a broken window from holding the test.
        if (!QTest::qWaitFor([&result] { return result.has_value(); }, 5000))
            return std::nullopt;
        return result;
    }

    // Waits until the port has taken in count bytes from the line.
    bool arrived(qint64 count)
    {
        QElapsedTimer guard;
        guard.start();
        while (m_port->bytesAvailable() < count && guard.elapsed() < 5000)
            m_port->waitForReadyRead(50);
        return m_port->bytesAvailable() >= count;
    }

private slots:
    void init()
    {
        m_pty = std::make_unique<PseudoTerminal>();
        QVERIFY(m_pty->isValid());
        m_port = std::make_unique<QSerialPort>();
        m_port->setPortName(m_pty->devicePath());
        QVERIFY(m_port->open(QIODevice::ReadWrite));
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
        const QByteArray bytes150 = QByteArray(150, 'x').append('\0').append("end");
        QTest::newRow("150 bytes: 100 at once, then the rest")
            << bytes150 << QList<QByteArray>{bytes150.left(100), bytes150.mid(100), {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut, ReadEnd::TimedOut};
        QTest::newRow("exactly 100 bytes")
            << QByteArray(100, 'a') << QList<QByteArray>{QByteArray(100, 'a'), {}}
            << QList<ReadEnd>{ReadEnd::Filled, ReadEnd::TimedOut};
        const QByteArray binary("\x00\x02\x00\x03\x7f\xff\x00", 7);
        QTest::newRow("NUL and high bytes kept")
            << binary << QList<QByteArray>{binary, {}}
            << QList<ReadEnd>{ReadEnd::TimedOut, ReadEnd::TimedOut};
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
        }
    }

    // Bytes that come in pieces during the window end it as soon as 100 are there.
    void fillsDuringTheWindow()
    {
        QTimer::singleShot(20ms, this, [this] { m_pty->send(QByteArray(60, 'a')); });
        QTimer::singleShot(40ms, this, [this] { m_pty->send(QByteArray(60, 'b')); });
        const std::optional<ReadResult> result = readOnce();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::Filled);
        QCOMPARE(result->bytes, QByteArray(60, 'a') + QByteArray(40, 'b'));
        QCOMPARE(m_port->bytesAvailable(), 20); // kept for the next window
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
        QVERIFY(m_window.open(*m_port, [&calls](const ReadResult &) { ++calls; }));
        QVERIFY(m_window.isOpen());
        QVERIFY(!m_window.open(*m_port, [&calls](const ReadResult &) { calls += 100; }));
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
        QVERIFY(m_window.open(*m_port, [&called](const ReadResult &) { called = true; }));
        QVERIFY(!called);
        QTRY_VERIFY(called);
    }

    void noWindowWithoutPort()
    {
        m_port->close();
        bool called = false;
        QVERIFY(!m_window.open(*m_port, [&called](const ReadResult &) { called = true; }));
        QTest::qWait(150);
        QVERIFY(!called);
        QVERIFY(!m_window.isOpen());
    }

    void portClosedDuringTheWindow()
    {
        QVERIFY(m_pty->send("AB"));
        QVERIFY(arrived(2));
        QTimer::singleShot(20ms, this, [this] { m_port->close(); });
        const std::optional<ReadResult> result = readOnce();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::Closed);
        QVERIFY(result->bytes.isEmpty());
    }

    // The device goes away during the window: the window ends with what had come and says
    // so, and its handler may drop the port at once.
    void deviceVanishesDuringTheWindow()
    {
        QVERIFY(m_pty->send("AB"));
        QVERIFY(arrived(2));
        QTimer::singleShot(30ms, this, [this] { m_pty->closeController(); });
        std::optional<ReadResult> result;
        QVERIFY(m_window.open(*m_port, [&](const ReadResult &r) {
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
        QVERIFY(m_window.open(*m_port, [&result](const ReadResult &r) { result = r; }));
        QCoreApplication::processEvents();
        QVERIFY(result);
        QCOMPARE(result->end, ReadEnd::DeviceError);
        QVERIFY(isVanishedError(result->error));
    }
};

QTEST_GUILESS_MAIN(ReadWindowTest)
#include "test_readwindow.moc"
