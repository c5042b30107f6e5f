// The Windows build's serial port, run under Wine by scripts/windows/test-port against
// pseudo-terminals that scripts/windows/pty-peer holds and that the prefix maps to COM ports:
// the line settings as the device sees them, writes and reads byte for byte, the bounded read
// buffer, the exclusive open (in the same program and from another), a full line that keeps the
// port, and a device that goes away.

#include "base/protocol.h"
#include "link/winserialport.h"
#include "windows/ptypeerclient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "base/windowsapi.h"

using namespace fiscal;
using fiscal::test::Peer;
using namespace std::chrono_literals;

namespace {

// Generous: Wine and a loaded machine may take a while for what takes milliseconds.
constexpr int kArrivalMs = 20000;

QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Shaped as the console's frames are: STX, sequence, command, a field, ETX and four digits
// where the checksum goes.
QByteArray frame()
{
    return QByteArray(1, protocol::STX) + " " + "9" + QByteArray(1, protocol::FS) + "X"
           + QByteArray(1, protocol::ETX) + "00A7";
}

} // namespace

class WinSerialPortTest : public QObject {
    Q_OBJECT
private:
    Peer m_peer;
    QString m_port;     // the port the peer keeps for the whole run
    QString m_gonePort; // the port whose device goes away

    // Opened and set to 9600 8N1, with whatever the device had sent before dropped.
    bool openConfigured(WinSerialPort &port, const QString &name)
    {
        port.setPortName(name);
        if (!port.open(QIODevice::ReadWrite)) {
            qWarning("open %s: %s", qPrintable(name), qPrintable(port.errorString()));
            return false;
        }
        return port.applyLineSettings() == WinSerialPort::LineSetup::Applied;
    }

    // Hands every byte to the port and waits until the line has taken them.
    static bool writeAll(WinSerialPort &port, const QByteArray &bytes)
    {
        if (port.write(bytes) != bytes.size())
            return false;
        const QDeadlineTimer deadline(kArrivalMs);
        while (port.bytesToWrite() > 0 && !deadline.hasExpired())
            port.waitForBytesWritten(static_cast<int>(protocol::kWriteTimeout.count()));
        return port.bytesToWrite() == 0;
    }

private slots:
    void initTestCase()
    {
        const QString peer = qEnvironmentVariable("FISCAL_TEST_PEER");
        m_port = qEnvironmentVariable("FISCAL_TEST_PORT");
        m_gonePort = qEnvironmentVariable("FISCAL_TEST_GONE_PORT");
        QVERIFY2(!peer.isEmpty() && !m_port.isEmpty() && !m_gonePort.isEmpty(),
                 "started without its pseudo-terminals: run it through scripts/windows/test-port");
        QVERIFY2(m_peer.connectTo(peer), qPrintable(QStringLiteral("no pty-peer at ") + peer));
    }

    void opensAt9600_8N1_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("the name as the console builds it") << QStringLiteral("\\\\.\\");
        QTest::newRow("the bare COM name") << QString();
    }
    void opensAt9600_8N1()
    {
        QFETCH(QString, prefix);
        WinSerialPort port;
        QVERIFY(openConfigured(port, prefix + m_port));
        QCOMPARE(port.portName(), QStringLiteral("\\\\.\\") + m_port);
        QVERIFY(port.isOpen());

        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        QVERIFY(::GetCommState(static_cast<HANDLE>(port.handle()), &dcb));
        QCOMPARE(dcb.BaudRate, DWORD(9600));
        QCOMPARE(dcb.ByteSize, BYTE(8));
        QCOMPARE(dcb.Parity, BYTE(NOPARITY));
        QCOMPARE(dcb.StopBits, BYTE(ONESTOPBIT));
        QCOMPARE(dcb.fOutxCtsFlow, DWORD(FALSE));
        QCOMPARE(dcb.fOutX, DWORD(FALSE));
        QCOMPARE(dcb.fInX, DWORD(FALSE));

        // What reached the device itself.
        QCOMPARE(m_peer.lineSettings(m_port),
                 QStringLiteral("speed=9600 size=8 parity=none stop=1 rtscts=0 ixon=0 ixoff=0"));
    }

    void missingPortIsNotFound()
    {
        WinSerialPort port;
        // No prefix maps a COM port this high unless told to.
        port.setPortName(QStringLiteral("COM219"));
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(port.error(), WinSerialPort::DeviceNotFoundError);
        QVERIFY(!port.isOpen());
        QVERIFY(port.errorString().contains(QStringLiteral("COM219")));
    }

    void writeReachesTheDeviceByteExact_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a frame") << frame();
        QTest::newRow("every byte value") << everyByteValue();
        QTest::newRow("line ends, flow control bytes and NUL")
            << QByteArray("\r\n\x11\x13\0\r\x7f\xff", 8);
        QTest::newRow("more than the device reads at once") << pattern(20000);
    }
    void writeReachesTheDeviceByteExact()
    {
        QFETCH(QByteArray, bytes);
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        QSignalSpy written(&port, &QIODevice::bytesWritten);
        m_peer.take(m_port);

        QVERIFY(writeAll(port, bytes));
        QByteArray got;
        const auto arrived = [&] {
            got += m_peer.take(m_port);
            return got.size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), bytes.size(), kArrivalMs);
        QCOMPARE(got, bytes);
        qint64 total = 0;
        for (const QList<QVariant> &signal : std::as_const(written))
            total += signal.at(0).toLongLong();
        QCOMPARE(total, bytes.size());
        QCOMPARE(port.error(), WinSerialPort::NoError);
    }

    void deviceBytesArriveThroughReadyRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("a reply frame") << frame();
        QTest::newRow("every byte value") << everyByteValue();
        QTest::newRow("more than one read takes") << pattern(10000);
    }
    void deviceBytesArriveThroughReadyRead()
    {
        QFETCH(QByteArray, bytes);
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        QByteArray got;
        connect(&port, &QIODevice::readyRead, this, [&] { got += port.readAll(); });

        QVERIFY(m_peer.send(m_port, bytes));
        QTRY_COMPARE_WITH_TIMEOUT(got.size(), bytes.size(), kArrivalMs);
        QCOMPARE(got, bytes);
        QCOMPARE(port.bytesAvailable(), 0);
        QCOMPARE(port.droppedBytes(), 0);
    }

    void closesFromItsOwnSignal()
    {
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        QByteArray got;
        connect(&port, &QIODevice::readyRead, this, [&] {
            got += port.readAll();
            port.close();
        });
        QVERIFY(m_peer.send(m_port, frame()));
        QTRY_VERIFY_WITH_TIMEOUT(!port.isOpen(), kArrivalMs);
        QVERIFY(!got.isEmpty());
        QVERIFY(frame().startsWith(got));

        // Released: it opens again, and the line still works.
        port.disconnect(this);
        QVERIFY(openConfigured(port, m_port));
        m_peer.take(m_port);
        QVERIFY(writeAll(port, frame()));
        QByteArray sent;
        const auto arrived = [&] {
            sent += m_peer.take(m_port);
            return sent;
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), frame(), kArrivalMs);
    }

    void partialReadsLeaveTheRestQueued()
    {
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        const QByteArray bytes = pattern(250);
        QVERIFY(m_peer.send(m_port, bytes));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), bytes.size(), kArrivalMs);
        QCOMPARE(port.read(protocol::kReadChunk), bytes.left(protocol::kReadChunk));
        QCOMPARE(port.bytesAvailable(), bytes.size() - protocol::kReadChunk);
        QCOMPARE(port.readAll(), bytes.mid(protocol::kReadChunk));
    }

    void readBufferDropsWhatComesPastItsLimit()
    {
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        const qint64 past = 1000;
        const QByteArray bytes = pattern(WinSerialPort::kReadBufferLimit + past);
        QVERIFY(m_peer.send(m_port, bytes));
        // Nobody reads: the buffer fills up and the rest is counted away.
        QTRY_COMPARE_WITH_TIMEOUT(port.droppedBytes(), past, kArrivalMs);
        QCOMPARE(port.bytesAvailable(), WinSerialPort::kReadBufferLimit);
        QCOMPARE(port.readAll(), bytes.left(WinSerialPort::kReadBufferLimit));

        // With room again, what comes next is kept.
        QVERIFY(m_peer.send(m_port, frame()));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesAvailable(), frame().size(), kArrivalMs);
        QCOMPARE(port.readAll(), frame());
        QCOMPARE(port.droppedBytes(), past);
    }

    void secondOpenIsRefusedAsInUse()
    {
        WinSerialPort first;
        QVERIFY(openConfigured(first, m_port));

        WinSerialPort second;
        second.setPortName(m_port);
        QSignalSpy errors(&second, &WinSerialPort::errorOccurred);
        QVERIFY(!second.open(QIODevice::ReadWrite));
        QCOMPARE(second.error(), WinSerialPort::PermissionError);
        QCOMPARE(errors.count(), 1);
        QVERIFY2(second.errorString().contains(QStringLiteral("en uso")),
                 qPrintable(second.errorString()));
        QVERIFY(!second.isOpen());

        // The holder is untouched by the refusal.
        m_peer.take(m_port);
        QVERIFY(writeAll(first, frame()));
        QByteArray got;
        const auto arrived = [&] {
            got += m_peer.take(m_port);
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrived(), frame(), kArrivalMs);

        // Once released, the port opens again.
        first.close();
        QVERIFY2(second.open(QIODevice::ReadWrite), qPrintable(second.errorString()));
    }

    void portHeldByAnotherProgramIsRefused()
    {
        const QString helper =
            QCoreApplication::applicationDirPath() + QStringLiteral("/winport_open_helper.exe");
        QVERIFY2(QFile::exists(helper), qPrintable(helper));
        const auto openElsewhere = [&] {
            QProcess process;
            process.start(helper, {m_port});
            if (!process.waitForFinished(kArrivalMs))
                return -1;
            return process.exitCode();
        };

        WinSerialPort holder;
        QVERIFY(openConfigured(holder, m_port));
        QCOMPARE(openElsewhere(), int(WinSerialPort::PermissionError));
        holder.close();
        QCOMPARE(openElsewhere(), int(WinSerialPort::NoError));
    }

    void fullLineKeepsThePort()
    {
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_port));
        QSignalSpy errors(&port, &WinSerialPort::errorOccurred);
        QVERIFY(m_peer.pause(m_port));

        // The device stops taking bytes: the system's buffers fill up until a write stays
        // where it is for the whole write time-out.
        const QByteArray chunk = pattern(qsizetype{16} * 1024);
        const QDeadlineTimer deadline(60s);
        bool timedOut = false;
        while (!timedOut && !deadline.hasExpired()) {
            if (port.bytesToWrite() + chunk.size() <= WinSerialPort::kWriteBufferLimit)
                QCOMPARE(port.write(chunk), chunk.size());
            timedOut = !port.waitForBytesWritten(static_cast<int>(protocol::kWriteTimeout.count()))
                       && port.error() == WinSerialPort::TimeoutError;
        }
        QVERIFY2(timedOut, "the line never filled up");
        QVERIFY(port.isOpen());
        QVERIFY(!port.deviceGone());
        for (const QList<QVariant> &error : std::as_const(errors))
            QVERIFY(error.at(0).value<WinSerialPort::SerialPortError>()
                    != WinSerialPort::ResourceError);

        // What did not leave is withdrawn; once the device takes bytes again, the port works.
        QVERIFY(port.clear(WinSerialPort::Output));
        QCOMPARE(port.bytesToWrite(), 0);
        port.clearError();
        QVERIFY(m_peer.resume(m_port));
        const QByteArray marker =
            QByteArray(1, protocol::STX) + "after the full line" + QByteArray(1, protocol::ETX);
        QVERIFY(writeAll(port, marker));
        QByteArray got;
        const auto arrived = [&] {
            got += m_peer.take(m_port);
            return got.endsWith(marker);
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(), kArrivalMs);
        QVERIFY(!port.deviceGone());
    }

    // Last: the device of this port does not come back.
    void deviceThatWentAwayIsToldApart()
    {
        WinSerialPort port;
        QVERIFY(openConfigured(port, m_gonePort));
        // The line works before.
        QByteArray got;
        connect(&port, &QIODevice::readyRead, this, [&] { got += port.readAll(); });
        QVERIFY(m_peer.send(m_gonePort, frame()));
        QTRY_COMPARE_WITH_TIMEOUT(got, frame(), kArrivalMs);

        QSignalSpy errors(&port, &WinSerialPort::errorOccurred);
        QVERIFY(m_peer.hangup(m_gonePort));
        QTRY_VERIFY_WITH_TIMEOUT(port.deviceGone(), kArrivalMs);
        QCOMPARE(port.error(), WinSerialPort::ResourceError);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<WinSerialPort::SerialPortError>(),
                 WinSerialPort::ResourceError);
        QVERIFY2(port.errorString().contains(QStringLiteral("ya no está conectado")),
                 qPrintable(port.errorString()));

        // Nothing more goes through it; closing releases it.
        QCOMPARE(port.write(frame()), -1);
        QVERIFY(!port.waitForBytesWritten(static_cast<int>(protocol::kWriteTimeout.count())));
        port.close();
        QVERIFY(!port.isOpen());
        QCOMPARE(port.handle(), INVALID_HANDLE_VALUE);
    }
};

QTEST_MAIN(WinSerialPortTest)
#include "test_winserialport.moc"
