// The device goes away while the port is open (an adapter pulled, the printer stand-in
// stopped): polls, sends and waits must neither crash nor hang, writes report the failure,
// and the port opens again once the device is back.

#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "support/notation.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "support/writefailure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace fiscal;
using namespace std::chrono_literals;

class FaultTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_ports;
    std::unique_ptr<PseudoTerminal> m_pty;
    RecordingReporter m_reporter;
    RecordingPause m_pause;
    StringHolder m_edenvio;
    StringHolder m_respuesta;

    // A new device behind the link COM1, as when the adapter is plugged in again.
    void plugIn()
    {
        m_pty = std::make_unique<PseudoTerminal>();
        QVERIFY(m_pty->isValid());
        QFile::remove(m_ports.filePath(QStringLiteral("COM1")));
        QVERIFY(QFile::link(m_pty->devicePath(), m_ports.filePath(QStringLiteral("COM1"))));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_ports.isValid());
        qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(m_ports.path()));
    }
    void init()
    {
        plugIn();
        m_reporter.messages.clear();
    }

    void vanishDuringPoll()
    {
        SerialLink port(m_reporter);
        PrinterLink link(port, m_edenvio, m_respuesta, m_pause);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(port.isOpen());
        const QString device = port.openDevicePath();
        m_respuesta.setText(QStringLiteral("kept"));
        m_pty->send("AB");
        m_pty->closeController();
        for (int i = 0; i < 5; ++i) {
            link.pollOnce();
            QTRY_VERIFY(!link.pollInProgress());
        }
        QVERIFY(m_respuesta.text().startsWith(QStringLiteral("kept")));
        QVERIFY(m_reporter.messages.isEmpty()); // a failed read says nothing
        QVERIFY(!port.isOpen());                // the vanished device is released
        QCOMPARE(portStatusText(port.status()), "Puerto 1 desconectado: " + device);

        QVERIFY(!link.SendCommand(wire("9<FS>X<FS>T")));
        QCOMPARE(m_reporter.messages, QStringList{writeFailedDeviceGone(device)});

        plugIn();
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(port.isOpen());
        QCOMPARE(m_reporter.messages.size(), 1);
        link.SendCommand("Y");
        QVERIFY(m_pty->readAll().contains("Y\x03"));
    }

    void vanishBeforeSend()
    {
        SerialLink port(m_reporter);
        PrinterLink link(port, m_edenvio, m_respuesta, m_pause);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        const QString device = port.openDevicePath();
        m_pty->closeController();
        link.SendCommand(wire("9<FS>X<FS>T"));
        link.SendCommand(wire("9<FS>X<FS>T"));
        // The first write finds the device gone; the second a port already released for it.
        QCOMPARE(m_reporter.messages,
                 (QStringList{writeFailedDeviceGone(device), writeFailedDeviceGone(device)}));
        QVERIFY(m_edenvio.text().startsWith(QStringLiteral("[STX]")));
    }

    void vanishDuringWait()
    {
        SerialLink port(m_reporter);
        PrinterLink link(port, m_edenvio, m_respuesta, m_pause);
        port.OpenPort(QStringLiteral("\\\\.\\COM1"));
        m_respuesta.setText(QString());
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { link.pollOnce(); });
        poll.start(20ms);
        m_pty->send("\x02"
                    "D0");
        QTimer::singleShot(60ms, this, [this] { m_pty->closeController(); });
        // No reply can come any more: the wait ends as soon as the link lets the device go,
        // long before its time-out.
        QCOMPARE(link.WaitForReplyEnd(60s), WaitResult::PortGone);
        QCOMPARE(m_respuesta.text(), QStringLiteral("[STX]D0"));
    }
};

QTEST_GUILESS_MAIN(FaultTest)
#include "test_faults.moc"
