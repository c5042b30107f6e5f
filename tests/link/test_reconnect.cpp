// A device that goes away while the port is open and comes back: pseudo-terminals that hang up
// and return behind the same link, or as another device behind the same stable name (a folder
// of links built here, as udev's /dev/serial/by-id is). The link notices, watches, opens the
// same device again with the same line settings and lock, and never another in its place.

#include "link/deviceidentity.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/stablename.h"
#include "link/textholder.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace fiscal;

namespace {

const QString kAdapter = QStringLiteral("usb-Fiscal_Printer_XQZ4302718-if00-port0");
const QString kOtherAdapter = QStringLiteral("usb-Other_Maker_Serial_0001-if00-port0");

// How the port was opened: through a link COM1 in the ports directory to the device itself,
// or to the device's stable name.
enum class OpenedBy { LinkToDevice, LinkToStableName };
// How the device comes back: the link COM1 now leads to another device (no stable name), or
// the stable name does.
enum class ComesBack { BehindTheSameLink, BehindTheSameStableName };

// The device's line settings as any other opener of it sees them.
speed_t outputSpeed(const QString &device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    const bool read = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
    if (fd >= 0)
        ::close(fd);
    return read ? ::cfgetospeed(&settings) : B0;
}

// Whether any descriptor of this process leads to the device.
bool openHere(const QString &device)
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList entries = descriptors.entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (QFile::symLinkTarget(descriptors.filePath(entry)) == device)
            return true;
    }
    return false;
}

DeviceIdentity identity(const QString &name, QList<NameLink> links, quint64 number,
                        const QString &hardware)
{
    DeviceIdentity id;
    id.name = name;
    id.links = std::move(links);
    id.device = QStringLiteral("/dev/x");
    id.deviceNumber = number;
    id.serialHardware = !hardware.isEmpty();
    id.hardware = hardware;
    return id;
}

} // namespace

Q_DECLARE_METATYPE(OpenedBy)
Q_DECLARE_METATYPE(fiscal::DeviceIdentity)
Q_DECLARE_METATYPE(ComesBack)

class ReconnectTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_ports;
    std::unique_ptr<QTemporaryDir> m_byId;

    QString port(const QString &name) const { return m_ports->filePath(name); }
    QString stable(const QString &name) const { return m_byId->filePath(name); }
    // Points the link at the target, replacing what it pointed at.
    static bool placeLink(const QString &link, const QString &target)
    {
        QFile::remove(link);
        return QFile::link(target, link);
    }

private slots:
    void init()
    {
        m_ports = std::make_unique<QTemporaryDir>();
        m_byId = std::make_unique<QTemporaryDir>();
        QVERIFY(m_ports->isValid() && m_byId->isValid());
        qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(m_ports->path()));
        qputenv("FISCAL_CONSOLE_SERIAL_BY_ID", QFile::encodeName(m_byId->path()));
    }
    void cleanup()
    {
        qunsetenv("FISCAL_CONSOLE_PORTS");
        qunsetenv("FISCAL_CONSOLE_SERIAL_BY_ID");
    }

    void stableNameIsFoundThroughAnyPath_data()
    {
        QTest::addColumn<OpenedBy>("openedBy");
        QTest::newRow("a link to the device") << OpenedBy::LinkToDevice;
        QTest::newRow("a link to the stable name") << OpenedBy::LinkToStableName;
    }
    // However the port is named, its stable name is the link of the folder that resolves to
    // the same device; another adapter's link is not.
    void stableNameIsFoundThroughAnyPath()
    {
        QFETCH(OpenedBy, openedBy);
        PseudoTerminal printer;
        PseudoTerminal other;
        QVERIFY(printer.isValid() && other.isValid());
        QVERIFY(placeLink(stable(kOtherAdapter), other.devicePath()));
        QVERIFY(placeLink(stable(kAdapter), printer.devicePath()));
        QVERIFY(placeLink(port("COM1"), openedBy == OpenedBy::LinkToDevice ? printer.devicePath()
                                                                           : stable(kAdapter)));
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(link.isOpen());
        QCOMPARE(link.stableName(), stable(kAdapter));
        link.ClosePort();
        QCOMPARE(link.stableName(), QString());
    }

    void returningDevice_data()
    {
        QTest::addColumn<bool>("withStableName");
        QTest::addColumn<bool>("stableNameBack");
        QTest::addColumn<bool>("somethingBehindCom1");
        QTest::addColumn<QString>("expected"); // "printer", "other" or empty
        QTest::newRow("the same adapter, back as another device")
            << true << true << false << "printer";
        QTest::newRow("another device where the adapter was, the adapter not back")
            << true << false << true << "";
        QTest::newRow("both back: only the adapter counts") << true << true << true << "printer";
        QTest::newRow("no stable name: what the name maps to now")
            << false << false << true << "other";
        QTest::newRow("no stable name, nothing behind the name") << false << false << false << "";
    }
    // Which device a port goes back to: with a stable name, only the device that name leads
    // to; another device in the old one's place is never taken for it.
    void returningDevice()
    {
        QFETCH(bool, withStableName);
        QFETCH(bool, stableNameBack);
        QFETCH(bool, somethingBehindCom1);
        QFETCH(QString, expected);
        PseudoTerminal printer;
        PseudoTerminal other;
        QVERIFY(printer.isValid() && other.isValid());
        if (stableNameBack)
            QVERIFY(placeLink(stable(kAdapter), printer.devicePath()));
        if (somethingBehindCom1)
            QVERIFY(placeLink(port("COM1"), other.devicePath()));
        const QString device = expected.isEmpty()      ? QString()
                               : expected == "printer" ? printer.devicePath()
                                                       : other.devicePath();
        QCOMPARE(fiscal::returningDevice(withStableName ? stable(kAdapter) : QString(),
                                         QStringLiteral("\\\\.\\COM1")),
                 device);
    }

    void comesBackAndIsPickedUp_data()
    {
        QTest::addColumn<OpenedBy>("openedBy");
        QTest::addColumn<ComesBack>("comesBack");
        QTest::newRow("no stable name, back behind the same link")
            << OpenedBy::LinkToDevice << ComesBack::BehindTheSameLink;
        QTest::newRow("opened through the device, back as another one with the same stable name")
            << OpenedBy::LinkToDevice << ComesBack::BehindTheSameStableName;
        QTest::newRow("opened by its stable name, back as another device")
            << OpenedBy::LinkToStableName << ComesBack::BehindTheSameStableName;
    }
    // The printer's side hangs up: the port is released and shown as disconnected, a send
    // meanwhile is one on a closed port. It comes back: the port opens again by itself on
    // the new device, with the line settings and the lock of an open by hand, and the next
    // frame reaches it.
    void comesBackAndIsPickedUp()
    {
        QFETCH(OpenedBy, openedBy);
        QFETCH(ComesBack, comesBack);
        const bool stableName = comesBack == ComesBack::BehindTheSameStableName;
        auto before = std::make_unique<PseudoTerminal>();
        // Where it comes back, made now so that it is another device path than the one that
        // goes away.
        PseudoTerminal after;
        QVERIFY(before->isValid() && after.isValid());
        const QString beforeDevice = before->devicePath();
        if (stableName)
            QVERIFY(placeLink(stable(kAdapter), beforeDevice));
        QVERIFY(placeLink(port("COM1"),
                          openedBy == OpenedBy::LinkToDevice ? beforeDevice : stable(kAdapter)));

        RecordingReporter reporter;
        RecordingPause pause;
        RecordingObserver observer;
        StringHolder edenvio;
        StringHolder respuesta;
        SerialLink link(reporter);
        PrinterLink printerLink(link, edenvio, respuesta, pause);
        link.setTrafficObserver(&observer);
        printerLink.setTrafficObserver(&observer);
        link.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(link.isOpen());
        QCOMPARE(link.stableName(), stableName ? stable(kAdapter) : QString());

        // Pulled: the device is gone from the system, and so are the links udev keeps.
        before->closeController();
        if (stableName)
            QFile::remove(stable(kAdapter));
        QTRY_COMPARE_WITH_TIMEOUT(link.status().state, PortState::Disconnected, 10000);
        QCOMPARE(portStatusText(link.status()), "Puerto 1 desconectado: " + beforeDevice);
        QVERIFY(link.watchingForReturn());
        QVERIFY(!printerLink.SendCommand("Y"));
        QCOMPARE(reporter.messages, QStringList{"Unable to write port"});

        // Back, on another pseudo-terminal.
        before.reset();
        if (stableName)
            QVERIFY(placeLink(stable(kAdapter), after.devicePath()));
        else
            QVERIFY(placeLink(port("COM1"), after.devicePath()));
        QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 10000);
        QCOMPARE(link.openDevicePath(), after.devicePath());
        QCOMPARE(portStatusText(link.status()),
                 "Puerto 1 abierto: " + after.devicePath() + " (reconectado)");
        QVERIFY(!link.watchingForReturn());
        QCOMPARE(observer.events.mid(observer.events.size() - 3),
                 (QStringList{
                     "vanished " + beforeDevice,
                     QStringLiteral("not sent %1: puerto cerrado").arg(printerLink.sequenceByte()),
                     "reconnected " + after.devicePath()}));
        QCOMPARE(outputSpeed(after.devicePath()), speed_t(B9600));
        // Held as exclusively as after "Abrir Puerto".
        SerialLink second(reporter);
        second.OpenPort(after.devicePath());
        QVERIFY(!second.isOpen());
        QCOMPARE(reporter.messages.size(), 2);

        QVERIFY(printerLink.SendCommand("Y"));
        QVERIFY(after.readAll().contains("Y\x03"));
    }

    void mayReopen_data()
    {
        QTest::addColumn<DeviceIdentity>("opened");
        QTest::addColumn<DeviceIdentity>("now");
        QTest::addColumn<bool>("reopen");

        const NameLink com1{"/p/COM1", "/dev/pts/4", 1, 100, 1700000000, 5};
        NameLink remade = com1;
        remade.inode = 101;
        remade.changedNanoseconds = 9;
        NameLink repointed = com1;
        repointed.target = "/dev/pts/7";
        const QString adapter = "usb 0403:6001 FTDI FT232R serial A50285BI";
        const quint64 pts4 = (quint64(136) << 8) | 4;
        const quint64 usb0 = (quint64(188) << 8) | 0;
        QTest::newRow("a terminal behind the same link: another program's")
            << identity("/p/COM1", {com1}, pts4, {}) << identity("/p/COM1", {com1}, pts4, {})
            << false;
        QTest::newRow("a terminal named directly: never the same")
            << identity("/dev/pts/4", {}, pts4, {}) << identity("/dev/pts/4", {}, pts4, {})
            << false;
        QTest::newRow("the link made again: a new target")
            << identity("/p/COM1", {com1}, pts4, {}) << identity("/p/COM1", {remade}, pts4, {})
            << true;
        QTest::newRow("the link pointed elsewhere: a new target")
            << identity("/p/COM1", {com1}, pts4, {})
            << identity("/p/COM1", {repointed}, pts4 + 3, {}) << true;
        QTest::newRow("the setting names another device")
            << identity("/dev/pts/4", {}, pts4, {}) << identity("/dev/pts/9", {}, pts4 + 5, {})
            << true;
        QTest::newRow("the same adapter back")
            << identity("/dev/ttyUSB0", {}, usb0, adapter)
            << identity("/dev/ttyUSB0", {}, usb0, adapter) << true;
        QTest::newRow("another adapter under its number")
            << identity("/dev/ttyUSB0", {}, usb0, adapter)
            << identity("/dev/ttyUSB0", {}, usb0, "usb 067b:2303 Prolific serial 0001") << false;
        QTest::newRow("the adapter's hardware under another number")
            << identity("/dev/ttyUSB0", {}, usb0, adapter)
            << identity("/dev/ttyUSB0", {}, usb0 + 1, adapter) << false;
        DeviceIdentity nothing = identity("/p/COM1", {remade}, 0, {});
        nothing.device.clear();
        QTest::newRow("nothing there") << identity("/p/COM1", {com1}, pts4, {}) << nothing << false;
    }
    // Which device is opened again by itself: the same serial hardware, or whatever the name
    // leads to once it was pointed at a new target; never a terminal behind the old names.
    void mayReopen()
    {
        QFETCH(DeviceIdentity, opened);
        QFETCH(DeviceIdentity, now);
        QFETCH(bool, reopen);
        QCOMPARE(fiscal::mayReopen(opened, now), reopen);
    }

    // The identity of a real chain of links to a pseudo-terminal: each link as it stands, the
    // device with its number, no serial hardware; a link made again is another link.
    void identifyFollowsTheLinks()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        QVERIFY(placeLink(stable(kAdapter), printer.devicePath()));
        QVERIFY(placeLink(port("COM1"), stable(kAdapter)));
        const DeviceIdentity before = identifyDevice(port("COM1"));
        QCOMPARE(before.name, port("COM1"));
        QCOMPARE(before.links.size(), 2);
        QCOMPARE(before.links[0].path, port("COM1"));
        QCOMPARE(before.links[0].target, stable(kAdapter));
        QCOMPARE(before.links[1].target, printer.devicePath());
        QCOMPARE(before.device, QFileInfo(printer.devicePath()).canonicalFilePath());
        struct stat device {};
        QCOMPARE(::stat(QFile::encodeName(printer.devicePath()).constData(), &device), 0);
        QCOMPARE(before.deviceNumber, quint64(device.st_rdev));
        QVERIFY(!before.serialHardware);
        QVERIFY(!fiscal::mayReopen(before, identifyDevice(port("COM1"))));

        QVERIFY(placeLink(stable(kAdapter), printer.devicePath()));
        const DeviceIdentity after = identifyDevice(port("COM1"));
        QCOMPARE(after.links[0], before.links[0]);
        QVERIFY(after.links[1] != before.links[1]);
        QVERIFY(fiscal::mayReopen(before, after));
        QVERIFY(identifyDevice(port("COM9")).device.isEmpty());
    }

    // The printer's pseudo-terminal hangs up and the system gives its number to another
    // program's terminal while the link COM1 still names it: in 5 s (ten looks for the
    // device) nothing opens it or writes there, a press meanwhile is a send on a closed port,
    // and the port stays "desconectado".
    void aStrangersTerminalIsNeverOpened()
    {
        auto printer = std::make_unique<PseudoTerminal>();
        QVERIFY(printer->isValid());
        const QString number = printer->devicePath();
        QVERIFY(placeLink(port("COM1"), number));
        RecordingReporter reporter;
        RecordingPause pause;
        StringHolder edenvio;
        StringHolder respuesta;
        SerialLink link(reporter);
        PrinterLink printerLink(link, edenvio, respuesta, pause);
        link.OpenPort(QStringLiteral("\\\\.\\COM1"));
        QVERIFY(link.isOpen());

        printer->closeController();
        QTRY_COMPARE_WITH_TIMEOUT(link.status().state, PortState::Disconnected, 10000);
        printer.reset();
        const QString disconnected = portStatusText(link.status());
        QCOMPARE(disconnected, "Puerto 1 desconectado: " + number);

        // Another program asks for terminals until the system hands it the freed number.
        std::vector<std::unique_ptr<PseudoTerminal>> others;
        PseudoTerminal *stranger = nullptr;
        for (int i = 0; i < 512 && !stranger; ++i) {
            others.push_back(std::make_unique<PseudoTerminal>());
            if (!others.back()->isValid())
                break;
            if (others.back()->devicePath() == number)
                stranger = others.back().get();
        }
        if (!stranger)
            QSKIP("another program of this machine took the freed terminal number first");
        QVERIFY(QFileInfo::exists(number));

        QVERIFY(!printerLink.SendCommand("Y"));
        const QDeadlineTimer fiveSeconds(5000);
        while (!fiveSeconds.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QVERIFY2(!openHere(number), qPrintable(number + " was opened"));
            QVERIFY(!link.isOpen());
            QCOMPARE(portStatusText(link.status()), disconnected);
        }
        QVERIFY(link.watchingForReturn());
        QCOMPARE(stranger->takeWaiting(), QByteArray());
        QCOMPARE(reporter.messages, QStringList{"Unable to write port"});

        // Pointed at it on purpose, it is a new target: the port opens again by itself.
        QVERIFY(placeLink(port("COM1"), number));
        QTRY_VERIFY_WITH_TIMEOUT(link.isOpen(), 10000);
        QCOMPARE(portStatusText(link.status()), "Puerto 1 abierto: " + number + " (reconectado)");
    }

    // "Cerrar Puerto" while disconnected forgets the device: the watch stops and the port
    // stays closed.
    void closingStopsTheWatch()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        QVERIFY(placeLink(port("COM1"), printer.devicePath()));
        RecordingReporter reporter;
        SerialLink link(reporter);
        link.OpenPort(QStringLiteral("\\\\.\\COM1"));
        printer.closeController();
        QTRY_VERIFY_WITH_TIMEOUT(link.watchingForReturn(), 10000);
        link.ClosePort();
        QVERIFY(!link.watchingForReturn());
        QCOMPARE(link.status().state, PortState::Closed);
        QCOMPARE(portStatusText(link.status()), QStringLiteral("Puerto cerrado"));
        QVERIFY(reporter.messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ReconnectTest)
#include "test_reconnect.moc"
