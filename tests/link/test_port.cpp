// The serial port against a pseudo-terminal pair: open and close, missing devices, the
// exclusive open, reads of at most 100 bytes, NUL bytes, writes with and without a port.

#include "link/seriallink.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace fiscal;

namespace {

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
        if (!port.openReadWindow([&taken](const QByteArray &bytes) { taken = bytes; }))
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
        QCOMPARE(port.openDevicePath(), QFileInfo(m_pty.devicePath()).canonicalFilePath());
        port.ClosePort();
        QVERIFY(!port.isOpen());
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

    void readsAtMostOneHundredBytes()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QByteArray sent;
        for (int i = 0; i < 150; ++i)
            sent.append(static_cast<char>(i));
        m_pty.send(sent);
        QByteArray first = readWindow(port);
        // A pseudo-terminal may hand the bytes over in pieces; the window waits for the 100.
        QCOMPARE(first.size(), 100);
        QCOMPARE(first, sent.left(100));
        QCOMPARE(readWindow(port), sent.mid(100));
        QVERIFY(readWindow(port).isEmpty());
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

    void writeWithoutPort()
    {
        RecordingReporter reporter;
        SerialLink port(reporter);
        QCOMPARE(port.WritePort("SS"), 0u);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        port.ClosePort();
        QCOMPARE(port.WritePort("SS"), 0u);
        QCOMPARE(reporter.messages, (QStringList{"Unable to write port", "Unable to write port"}));
        QVERIFY(!port.openReadWindow([](const QByteArray &) {})); // no read without a port
        QCOMPARE(reporter.messages.size(), 2);
    }
};

QTEST_GUILESS_MAIN(PortTest)
#include "test_port.moc"
