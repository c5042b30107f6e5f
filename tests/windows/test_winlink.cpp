// The link over the Windows build's serial port, run under Wine by scripts/windows/unit-tests
// against a pseudo-terminal that scripts/windows/pty-peer holds and the prefix maps to a COM
// port: "Puerto n" opens \\.\COM<n> or the port the settings file gives the number, the write's
// outcome and the reply through the read window, and the open failures in Windows terms. The
// same SerialLink as on Linux; only the port under it differs.

#include "base/messagereporter.h"
#include "base/protocol.h"
#include "link/seriallink.h"
#include "link/writeoutcome.h"
#include "settings/settings.h"
#include "support/recording.h"
#include "windows/ptypeerclient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace fiscal;
using fiscal::test::Peer;
using namespace std::chrono_literals;

namespace {

// Generous: Wine and a loaded machine may take a while for what takes milliseconds.
constexpr int kArrivalMs = 20000;

// Wraps a payload as STX, '#', payload, ETX and four fixed characters that do not depend on the
// payload. The five-byte payload "9\x1cX\x1cT" thus makes a frame of 12 bytes.
QByteArray frame(const QByteArray &payload)
{
    return QByteArray(1, protocol::STX) + "#" + payload + QByteArray(1, protocol::ETX) + "0000";
}

// Repeats A to Z, so byte 26 is 'A' again. The loop sets each byte, which is why the array can
// start uninitialized.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + i % 26);
    return bytes;
}

} // namespace

// One peer connection and one port serve the whole run, while each test opens its own SerialLink
// on that port. The port admits one holder at a time, so a link must not outlive its test.
class WinLinkTest : public QObject {
    Q_OBJECT
private:
    Peer m_peer;
    QString m_port; // COM5: the peer keeps it for the whole run

    // "COM5" becomes "\\.\COM5", the device form Windows also needs for numbers above 9. The link
    // takes this form; the peer is asked with the bare name.
    QString portName(const QString &com) const { return QStringLiteral("\\\\.\\") + com; }

    // Everything the peer has of the program's bytes, until it ends with `tail`.
    bool peerGot(const QByteArray &tail, QByteArray *got = nullptr)
    {
        // Pieces are added up across requests, so a tail that arrives split between two takes is
        // still recognised. Bytes left from earlier stay at the front, which is why a test
        // comparing exactly empties the peer first.
        QByteArray taken;
        const QDeadlineTimer deadline(kArrivalMs);
        while (!taken.endsWith(tail) && !deadline.hasExpired()) {
            taken += m_peer.take(m_port);
            if (!taken.endsWith(tail))
                QTest::qWait(20);
        }
        // Filled in on a time-out as well, with whatever had arrived by then.
        if (got)
            *got = taken;
        return taken.endsWith(tail);
    }

    // Replaces the whole user settings file, creating its folder if needed. The file is flushed
    // and closed on return, so call this before the link opens its port.
    static void writeSettings(const QByteArray &text)
    {
        const QString file = settings::userFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(text), text.size());
    }

private slots:
    // Reads the peer's address and the port's name from the environment. If a check fails here, Qt
    // Test runs none of the test functions.
    void initTestCase()
    {
        const QString peer = qEnvironmentVariable("FISCAL_TEST_PEER");
        m_port = qEnvironmentVariable("FISCAL_TEST_PORT");
        QVERIFY2(!peer.isEmpty() && !m_port.isEmpty(),
                 "started without its pseudo-terminals: run it through scripts/windows/unit-tests");
        QVERIFY2(m_peer.connectTo(peer), qPrintable(QStringLiteral("no pty-peer at ") + peer));
        // A settings file left by an earlier run could send a port number elsewhere.
        QFile::remove(settings::userFile());
    }

    // Runs after failed tests too, so a [ports] entry written by one test never redirects the next
    // one's port.
    void cleanup() { QFile::remove(settings::userFile()); }

    void userSettingsFileIsInTheRoamingFolder()
    {
        const QString roaming = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
        QVERIFY(!roaming.isEmpty());
        // Compared in lower case because Windows paths ignore case; the separators were already
        // brought to Qt's form above.
        QCOMPARE(settings::userFile().toLower(),
                 (roaming + QStringLiteral("/fiscal-console/fiscal-console.conf")).toLower());
    }

    void numberOpensItsComPortAndTheReplyComesBack()
    {
        RecordingReporter reporter;
        RecordingObserver observer;
        SerialLink link(reporter);
        link.setTrafficObserver(&observer);
        link.OpenPort(portName(m_port));
        QVERIFY2(link.isOpen(), qPrintable(reporter.messages.join(QLatin1Char('\n'))));
        QVERIFY(reporter.messages.isEmpty());
        QCOMPARE(link.status().state, PortState::Open);
        QCOMPARE(link.openDevicePath(), portName(m_port));
        QCOMPARE(observer.events.value(0), QStringLiteral("opened ") + portName(m_port));
        // Fields 0 to 3 are the speed, size, parity and stop bits; anything the peer reports after
        // them is not compared.
        QCOMPARE(m_peer.lineSettings(m_port).section(QLatin1Char(' '), 0, 3),
                 QStringLiteral("speed=9600 size=8 parity=none stop=1"));
        // Empties what the peer holds from earlier tests, since the bytes received are compared
        // exactly below.
        m_peer.take(m_port);

        const QByteArray sent = frame("9\x1cX\x1cT");
        const WriteOutcome outcome = link.write(sent);
        QCOMPARE(outcome.result, WriteResult::Written);
        // `left` counts the bytes that went out, not those remaining, so after a complete write it
        // equals the size.
        QCOMPARE(outcome.left, sent.size());
        QByteArray got;
        QVERIFY(peerGot(sent, &got));
        QCOMPARE(got, sent);

        // The literal is split because a hex escape takes every hex digit that follows it:
        // unsplit, the zeros would become part of \x1c.
        const QByteArray reply = frame("0600\x1c"
                                       "0000");
        QVERIFY(m_peer.send(m_port, reply));
        QByteArray received;
        // The reply may arrive over several read windows, so a new one is opened whenever none is
        // open and the bytes are added up. The callback refers to `received`, which therefore has
        // to live as long as the window.
        const auto tick = [&] {
            if (!link.readWindowOpen())
                link.openReadWindow([&](const Taken &taken) { received += taken.bytes; });
            return received == reply;
        };
        // The macro calls tick() repeatedly and runs the event loop in between, which lets the
        // window deliver its bytes.
        QTRY_VERIFY_WITH_TIMEOUT(tick(), kArrivalMs);

        link.ClosePort();
        QVERIFY(!link.isOpen());
        QCOMPARE(link.status().state, PortState::Closed);
    }

    // With m_port as COM5, asking for COM1 opens \\.\COM5. The device path shows the port really
    // opened, while the status keeps the name that was asked for.
    void settingsGiveTheNumberAnotherPort()
    {
        writeSettings("[ports]\nCOM1=" + m_port.toLatin1() + "\n");
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY2(link.isOpen(), qPrintable(reporter.messages.join(QLatin1Char('\n'))));
        QCOMPARE(link.openDevicePath(), portName(m_port));
        QCOMPARE(link.status().name, QStringLiteral("\\\\.\\COM1"));
    }

    void malformedPortSettingIsToldWithAnExample_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("a Linux device") << QByteArray("/dev/ttyUSB0");
        QTest::newRow("not a port") << QByteArray("impresora");
    }

    // A value that is not a COM port must stop the open with exactly one message, which names the
    // entry, quotes the value and shows COM4 as an example.
    void malformedPortSettingIsToldWithAnExample()
    {
        QFETCH(QByteArray, value);
        writeSettings("[ports]\nCOM2=" + value + "\n");
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(QStringLiteral("\\\\.\\COM2"));
        QVERIFY(!link.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages.constFirst();
        QVERIFY2(message.startsWith(QStringLiteral("Unable to open \\\\.\\COM2\n\n")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("La entrada COM2 de [ports]")),
                 qPrintable(message));
        QVERIFY2(message.contains(QString::fromLatin1(value)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("COM4")), qPrintable(message));
    }

    // Relies on the Wine prefix having no COM87. The message starts with the name as requested,
    // but the explanation uses the bare port name.
    void missingPortNamesDeviceManager()
    {
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(QStringLiteral("\\\\.\\COM87"));
        QVERIFY(!link.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages.constFirst();
        QVERIFY2(message.startsWith(QStringLiteral("Unable to open \\\\.\\COM87\n\n")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("El puerto COM87 no existe en este equipo")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("Administrador de dispositivos")),
                 qPrintable(message));
    }

    // Two links in one process are enough, as Windows opens a serial port for one handle at a
    // time. Each has its own reporter, so the single message counted belongs to the second.
    void portHeldElsewhereIsToldAsInUse()
    {
        RecordingReporter first;
        SerialLink holder(first);
        holder.OpenPort(portName(m_port));
        QVERIFY(holder.isOpen());

        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(portName(m_port));
        QVERIFY(!link.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages.constFirst();
        QVERIFY2(message.contains(QStringLiteral("está en uso por otro programa")),
                 qPrintable(message));
        // The refused attempt must not disturb the link that holds the port.
        QVERIFY(holder.isOpen());
    }

    // A device that stops taking bytes: the write says how much of it left, and the port stays.
    void fullLineWriteSaysHowMuchLeft()
    {
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(portName(m_port));
        QVERIFY(link.isOpen());
        m_peer.take(m_port);
        // From here the peer stops reading, so written bytes pile up in the buffers between the
        // two sides.
        QVERIFY(m_peer.pause(m_port));

        const QByteArray chunk = pattern(qsizetype{16} * 1024);
        WriteOutcome outcome;
        const QDeadlineTimer deadline(60s);
        // How much those buffers hold is not known, so 16384-byte chunks are written until one
        // does not go out whole. The deadline keeps a line that never fills from looping forever.
        do {
            outcome = link.write(chunk);
        } while (outcome.result == WriteResult::Written && !deadline.hasExpired());
        QVERIFY2(outcome.result != WriteResult::Written, "the line never filled up");
        // Which of the two comes depends on where the buffers fill up: within a chunk some of it
        // has left, while at a chunk's edge nothing has.
        QVERIFY(outcome.result == WriteResult::Partial || outcome.result == WriteResult::Failed);
        QVERIFY(link.isOpen());
        QCOMPARE(link.status().state, PortState::Open);
        link.reportWriteFailure();
        // value(0) gives an empty string when nothing was reported, so the check below fails
        // instead of reading past the list's end.
        const QString message = reporter.messages.value(0);
        QVERIFY2(message.startsWith(QStringLiteral("Unable to write port")), qPrintable(message));
        if (outcome.result == WriteResult::Partial) {
            // Strictly between the ends: 0 bytes would be no partial write, and all 16384 would be
            // a complete one.
            QVERIFY(outcome.left > 0 && outcome.left < chunk.size());
            QVERIFY2(message.contains(partlySentText(outcome.left, chunk.size())),
                     qPrintable(message));
        }

        // Once the device reads again, the port works as before.
        QVERIFY(m_peer.resume(m_port));
        const QByteArray marker = frame("after the full line");
        // Each try calls write() again, so the marker can go out more than once while the backlog
        // drains. That is why peerGot() looks only for the marker at the end of the bytes.
        QTRY_COMPARE_WITH_TIMEOUT(link.write(marker).result, WriteResult::Written, kArrivalMs);
        QByteArray got;
        QVERIFY(peerGot(marker, &got));
        QVERIFY(link.isOpen());
    }
};

// The links and the peer's socket need an event loop but no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(WinLinkTest)
#include "test_winlink.moc"
