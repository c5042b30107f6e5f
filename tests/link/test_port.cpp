// The serial port against a pseudo-terminal pair: open and close, missing devices, the
// exclusive open, reads that take everything that came, a flood bounded at the port with what it
// dropped counted, NUL bytes, writes with and without a port, a full line that keeps the port
// and a hung-up one that releases it.

#include "base/protocol.h"
#include "link/devicepresence.h"
#include "link/seriallink.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace fiscal;
using namespace std::chrono_literals;

namespace {

enum class Line { Open, Full, OtherSideClosed, NameOfAnotherDevice, NameGone };

// The console's own line of each message; a reason may follow in a paragraph of its own.
QStringList firstLines(const QStringList &messages)
{
    QStringList lines;
    for (const QString &message : messages)
        lines.append(message.section(QLatin1Char('\n'), 0, 0));
    return lines;
}

} // namespace

class PortTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_ports;
    PseudoTerminal m_pty;

    // Links COM<n> in the ports directory to the pseudo-terminal.
    void link(const QString &name) { QFile::link(m_pty.devicePath(), m_ports.filePath(name)); }

    // One read window, waited for: what it took, empty when nothing came or no window opened.
    static QByteArray readWindow(SerialLink &port)
    {
        QByteArray taken;
        if (!port.openReadWindow([&taken](const Taken &bytes) { taken = bytes.bytes; }))
            return taken;
        if (!QTest::qWaitFor([&port] { return !port.readWindowOpen(); }, 5000))
            qWarning("the read window did not end");
        return taken;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_pty.isValid());
        QVERIFY(m_ports.isValid());
        qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(m_ports.path()));
        link(QStringLiteral("COM1"));
        link(QStringLiteral("COM2"));
    }

    void mapping_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("portsDir");
        QTest::addColumn<QString>("device");
        QTest::newRow("ports directory") << "\\\\.\\COM3"
                                         << "/tmp/p"
                                         << "/tmp/p/COM3";
        QTest::newRow("system port") << "\\\\.\\COM1"
                                     << ""
                                     << "/dev/ttyS0";
        QTest::newRow("system port 12") << "\\\\.\\COM12"
                                        << ""
                                        << "/dev/ttyS11";
        QTest::newRow("port 0 maps to nothing") << "\\\\.\\COM0"
                                                << ""
                                                << "";
        QTest::newRow("empty number") << "\\\\.\\COM"
                                      << "/tmp/p"
                                      << "";
        QTest::newRow("not a number cannot leave the directory") << "\\\\.\\COM1/../../etc"
                                                                 << "/tmp/p"
                                                                 << "";
        QTest::newRow("other names") << "COM1"
                                     << "/tmp/p"
                                     << "";
        QTest::newRow("absolute path as given") << "/dev/pts/9"
                                                << "/tmp/p"
                                                << "/dev/pts/9";
    }
    void mapping()
    {
        QFETCH(QString, name);
        QFETCH(QString, portsDir);
        QFETCH(QString, device);
        QCOMPARE(mapDeviceName(name, portsDir), device);
    }

    void openAndClose()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(port.isOpen());
        const QString device = QFileInfo(m_pty.devicePath()).canonicalFilePath();
        QCOMPARE(port.openDevicePath(), device);
        QCOMPARE(portStatusText(port.status()), "Puerto 1 abierto: " + device);
        port.ClosePort();
        QVERIFY(!port.isOpen());
        QCOMPARE(portStatusText(port.status()), QStringLiteral("Puerto cerrado"));
        port.ClosePort(); // a second close does nothing
        QVERIFY(reporter.messages.isEmpty());
        // Reopening after a close is an ordinary open.
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(port.isOpen());
        QVERIFY(reporter.messages.isEmpty());
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing device") << "\\\\.\\COM7";
        QTest::newRow("empty port number") << "\\\\.\\COM";
        QTest::newRow("longer than 80 characters") << "/" + QString(90, QLatin1Char('x'));
    }
    void openFailures()
    {
        QFETCH(QString, name);
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(name);
        QVERIFY(!port.isOpen());
        // The console's own line first; the reason follows in a paragraph of its own.
        QCOMPARE(reporter.messages.size(), 1);
        QCOMPARE(reporter.messages[0].section(QLatin1Char('\n'), 0, 0), "Unable to open " + name);
    }

    void exclusiveThroughAnotherLink()
    {
        RecordingReporter reporter;
        SerialLink first(reporter);
        SerialLink second(reporter);
        first.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(first.isOpen());
        // COM2 is another link to the same device.
        second.OpenPort(QStringLiteral("\\\\.\\COM2"));
        QVERIFY(!second.isOpen());
        QCOMPARE(firstLines(reporter.messages), QStringList{"Unable to open \\\\.\\COM2"});
        // Also the same name twice.
        second.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(!second.isOpen());
        first.ClosePort();
        second.OpenPort(QStringLiteral("\\\\.\\COM2"));
        QVERIFY(second.isOpen());
    }

    void exclusiveAgainstAnotherProcess()
    {
        // Another program holds the device (flock(1) takes the same lock a second console
        // would); running as root must not get around it.
        QProcess holder;
        holder.start(QStringLiteral("flock"),
                     {QStringLiteral("-n"), QStringLiteral("-o"), m_pty.devicePath(),
                      QStringLiteral("-c"), QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));

        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(!port.isOpen());
        QCOMPARE(firstLines(reporter.messages), QStringList{"Unable to open \\\\.\\COM1"});

        // The holder lets go once its input closes.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(port.isOpen());
    }

    void reopenClosesTheOldPortFirst()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        port.OpenPort(QStringLiteral("\\\\.\\COM2"));
        QVERIFY(port.isOpen());
        QVERIFY(reporter.messages.isEmpty());
    }

    // A read takes everything that came, not 100 bytes as the console this one replaces did: a
    // reply at the line's pace never falls behind.
    void readsEverythingThatCame()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QByteArray sent;
        for (int i = 0; i < 1500; ++i)
            sent.append(static_cast<char>(i));
        m_pty.send(sent);
        QTRY_COMPARE(port.queuedBytes(), sent.size());
        QCOMPARE(readWindow(port), sent);
        QCOMPARE(port.queuedBytes(), 0);
        QVERIFY(readWindow(port).isEmpty());
        QVERIFY(reporter.messages.isEmpty());
    }

    // A printer that floods the line: the port never holds more than its queue's 64 KB, what is
    // beyond is dropped and counted, and the take says so once the first 64 KB are handed over.
    // Whatever the printer sent is either taken or counted as lost.
    void aFloodIsBoundedAtThePort()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        constexpr qsizetype kSent = qsizetype(4) * 1024 * 1024;
        const QByteArray sent(kSent, 'F');
        std::atomic<bool> written{false};
        std::thread printer([&] {
            m_pty.send(sent);
            written = true;
        });
        // The printer's write ends once the port has read (and dropped) all but what the line
        // itself still holds.
        qsizetype mostHeld = 0;
        const QDeadlineTimer guard(30s);
        while (!written && !guard.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            mostHeld = std::max(mostHeld, port.queuedBytes());
        }
        printer.join();
        QVERIFY2(mostHeld <= protocol::kInputQueueBytes, QByteArray::number(mostHeld));

        QList<Taken> takes;
        qint64 taken = 0;
        qint64 lost = 0;
        while (taken + lost < kSent && !guard.hasExpired()) {
            QVERIFY(port.openReadWindow([&](const Taken &take) {
                takes.append(take);
                taken += take.bytes.size();
                lost += take.lost;
            }));
            QVERIFY(QTest::qWaitFor([&port] { return !port.readWindowOpen(); }, 5000));
        }
        QCOMPARE(taken + lost, kSent);
        QVERIFY(!takes.isEmpty());
        QCOMPARE(takes[0].bytes.size(), protocol::kInputQueueBytes);
        QVERIFY(takes[0].lost > 0);
        QVERIFY(!takes[0].lossContinues);
        QVERIFY(port.isOpen());
        QVERIFY(reporter.messages.isEmpty());
    }

    void nulBytesAreKept()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        const QByteArray sent("A\0B\0\0C", 6);
        m_pty.send(sent);
        QCOMPARE(readWindow(port), sent);
    }

    void writeReachesTheDevice()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        const QByteArray frame("\x02"
                               "D9\x1cX\x1cT\x03"
                               "0166",
                               12);
        QCOMPARE(port.WritePort(frame), 12u);
        QCOMPARE(m_pty.readAll(), frame);
        QCOMPARE(port.WritePort(QByteArray()), 0u); // zero bytes: no message
        QVERIFY(reporter.messages.isEmpty());
    }

    // The line is full (the printer reads nothing): the write that finds no room within its
    // 100 ms is reported and the port stays open. The write is withdrawn, so nothing of it
    // reaches the printer later; the next write goes out whole.
    void fullLineKeepsThePort()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        QVERIFY(printer.holdDeviceOpen());
        RecordingReporter reporter;
        RecordingObserver observer;
        SerialLink port(reporter);
        port.setTrafficObserver(&observer);
        port.OpenPort(printer.devicePath());
        QVERIFY(port.isOpen());
        QVERIFY(printer.fillLine());

        QCOMPARE(port.WritePort("\x02"
                                "frame"),
                 0u);
        QCOMPARE(reporter.messages, QStringList{"Unable to write port"});
        QVERIFY(port.isOpen());
        QCOMPARE(port.status().state, PortState::Open);
        QCOMPARE(observer.events, QStringList{"opened " + port.openDevicePath()});

        QCOMPARE(port.WritePort("SR"), 2u);
        const QByteArray received = printer.readAll();
        QVERIFY(received.endsWith("SR"));
        QVERIFY(!received.contains("frame"));
        QCOMPARE(reporter.messages.size(), 1);
    }

    // The printer's side hangs up: the write fails and the device is released, told as gone
    // rather than closed.
    void hungUpLineIsReleased()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        RecordingReporter reporter;
        RecordingObserver observer;
        SerialLink port(reporter);
        port.setTrafficObserver(&observer);
        port.OpenPort(printer.devicePath());
        const QString device = port.openDevicePath();
        printer.closeController();

        QCOMPARE(port.WritePort("SS"), 0u);
        QCOMPARE(reporter.messages, QStringList{"Unable to write port"});
        QVERIFY(!port.isOpen());
        QCOMPARE(port.status().state, PortState::Disconnected);
        QCOMPARE(portStatusText(port.status()), "Puerto " + device + " desconectado: " + device);
        QCOMPARE(observer.events, (QStringList{"opened " + device, "vanished " + device}));
        // "Cerrar Puerto" forgets it.
        port.ClosePort();
        QCOMPARE(port.status().state, PortState::Closed);
        QCOMPARE(observer.events.size(), 2);
    }

    void deviceGoneOrNot_data()
    {
        QTest::addColumn<Line>("line");
        QTest::addColumn<bool>("gone");
        QTest::newRow("open line") << Line::Open << false;
        QTest::newRow("full line") << Line::Full << false;
        QTest::newRow("other side closed") << Line::OtherSideClosed << true;
        QTest::newRow("the name belongs to another device") << Line::NameOfAnotherDevice << true;
        QTest::newRow("the name is gone") << Line::NameGone << true;
    }
    void deviceGoneOrNot()
    {
        QFETCH(Line, line);
        QFETCH(bool, gone);
        PseudoTerminal printer;
        PseudoTerminal other;
        QVERIFY(printer.isValid() && other.isValid());
        const int fd = ::open(QFile::encodeName(printer.devicePath()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QString path = printer.devicePath();
        switch (line) {
        case Line::Open:
            break;
        case Line::Full: {
            const QByteArray chunk(1024, 'F');
            while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
            }
            QCOMPARE(errno, EAGAIN);
            break;
        }
        case Line::OtherSideClosed:
            printer.closeController();
            break;
        case Line::NameOfAnotherDevice:
            path = other.devicePath();
            break;
        case Line::NameGone:
            path = m_ports.filePath(QStringLiteral("no-such-device"));
            break;
        }
        QCOMPARE(deviceGone(fd, path), gone);
        ::close(fd);
    }

    void writeWithoutPort()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        QCOMPARE(port.writeAll("SS"), WriteResult::NoPort);
        QVERIFY(reporter.messages.isEmpty()); // telling is the caller's choice
        QCOMPARE(port.WritePort("SS"), 0u);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        port.ClosePort();
        QCOMPARE(port.WritePort("SS"), 0u);
        QCOMPARE(reporter.messages, (QStringList{"Unable to write port", "Unable to write port"}));
        QVERIFY(!port.openReadWindow([](const Taken &) {})); // no read without a port
        QCOMPARE(reporter.messages.size(), 2);
    }
};

QTEST_GUILESS_MAIN(PortTest)
#include "test_port.moc"
