#include "link/seriallink.h"

#include "base/messagereporter.h"
#include "base/protocol.h"
#include "base/trafficobserver.h"
#include "link/devicepresence.h"
#include "link/openfailure.h"
#include "link/portmapping.h"
#include "link/stablename.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <termios.h>
#endif

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// How often a device that went away is looked for.
constexpr std::chrono::milliseconds kReturnWatchInterval = 500ms;

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

QString notWrittenReason(WriteResult result)
{
    return result == WriteResult::NoPort ? QStringLiteral("puerto cerrado")
                                         : QStringLiteral("Unable to write port");
}

QString writeFailureText(WriteResult result, const PortStatus &status)
{
    QString reason;
    if (status.state == PortState::Disconnected) {
        reason = QStringLiteral("El dispositivo se desconectó (%1): el comando no se envió. "
                                "La consola abre el puerto de nuevo en cuanto el dispositivo "
                                "vuelve; compruebe el cable o el adaptador USB.")
                     .arg(status.device);
    } else if (result == WriteResult::NoPort) {
        reason = QStringLiteral("El puerto está cerrado: pulse «Abrir Puerto».");
    } else {
        reason = QStringLiteral("La línea no tomó los datos en %1 ms: la impresora no los está "
                                "leyendo (apagada, ocupada o sin cable). El comando no se envió "
                                "y el puerto sigue abierto; compruebe la impresora y vuelva a "
                                "intentarlo.")
                     .arg(protocol::kWriteTimeout.count());
    }
    return QStringLiteral("Unable to write port\n\n") + reason;
}

QString mapDeviceName(const QString &deviceName, const QString &portsDirectory)
{
#ifdef Q_OS_WIN
    Q_UNUSED(portsDirectory);
    return deviceName;
#else
    if (deviceName.startsWith(QLatin1Char('/')))
        return deviceName;
    if (!deviceName.startsWith(kComPrefix, Qt::CaseInsensitive))
        return {};
    const QString number = deviceName.mid(kComPrefix.size());
    if (!allDigits(number))
        return {};
    if (!portsDirectory.isEmpty())
        return portsDirectory + QStringLiteral("/COM") + number;
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok || n < 1)
        return {};
    return QStringLiteral("/dev/ttyS") + QString::number(n - 1);
#endif
}

SerialLink::SerialLink(MessageReporter &reporter) : m_reporter(reporter)
{
    // Looking costs a few system calls; the device needs hundreds of milliseconds to show up
    // anyway.
    m_returnWatch.setInterval(kReturnWatchInterval);
    m_returnWatch.setTimerType(Qt::CoarseTimer);
    QObject::connect(&m_returnWatch, &QTimer::timeout, &m_returnWatch, [this] { lookForReturn(); });
}

SerialLink::~SerialLink() = default;

bool SerialLink::isOpen() const
{
    return m_port && m_port->isOpen();
}

QString SerialLink::openDevicePath() const
{
    return isOpen() ? m_status.device : QString();
}

void SerialLink::setStatus(PortStatus status)
{
    m_status = std::move(status);
    if (m_statusListener)
        m_statusListener();
}

SerialLink::Opened SerialLink::openLocked(const QString &device)
{
    Opened opened;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(device);
    if (!port->open(QIODevice::ReadWrite)) {
        opened.failure = classifyOpenFailure(device, port->error());
        opened.systemError = port->errorString();
        return opened;
    }
#ifdef Q_OS_UNIX
    // The terminal's own exclusive mode does not hold against root, and Qt's lock file is
    // named after the path string: a lock on the device itself holds in every case.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        opened.failure = OpenFailure::Held;
        return opened;
    }
#endif
    opened.port = std::move(port);
    return opened;
}

void SerialLink::attach(std::unique_ptr<QSerialPort> port)
{
    m_port = std::move(port);
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, &m_readWindow,
                     [this](QSerialPort::SerialPortError error) { portError(error); });
    QObject::connect(m_port.get(), &QIODevice::readyRead, &m_readWindow, [this] {
        if (m_arrival)
            m_arrival();
    });
}

void SerialLink::configure(bool tell)
{
    // The port stays open whatever the configuration steps give.
#ifdef Q_OS_UNIX
    termios current{};
    if (::tcgetattr(static_cast<int>(m_port->handle()), &current) != 0 && tell)
        m_reporter.showMessage(QStringLiteral("Se Clavo GETCOMM"));
#endif
    const bool applied =
        m_port->setBaudRate(protocol::kBaudRate) && m_port->setDataBits(QSerialPort::Data8)
        && m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop)
        && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!applied && tell)
        m_reporter.showMessage(QStringLiteral("Se Clavo setCOMM"));
    // The read and write time-outs are applied by the read window and writeAll themselves.
}

void SerialLink::OpenPort(const QString &deviceName)
{
    ClosePort();

    QString device;
    PortMapping mapping;
    if (deviceName.size() <= protocol::kMaxDeviceNameLength) {
        mapping = mapPortName(deviceName);
        const QString &mapped = mapping.device;
#ifdef Q_OS_WIN
        // Windows device names are not files; the system itself keeps the open exclusive.
        device = mapped;
#else
        // Two links to one device must count as the same device for the exclusive open.
        device = mapped.isEmpty() ? QString() : QFileInfo(mapped).canonicalFilePath();
#endif
    }
    if (device.isEmpty()) {
        const bool mapped = !mapping.device.isEmpty() && mapping.problem.isEmpty();
        m_reporter.showMessage(openFailureMessage(
            deviceName, mapping, mapped ? OpenFailure::Missing : OpenFailure::NotMapped));
        return;
    }

    Opened opened = openLocked(device);
    if (!opened.port) {
        m_reporter.showMessage(
            openFailureMessage(deviceName, mapping, opened.failure, opened.systemError));
        return;
    }
    attach(std::move(opened.port));
    m_stableName = stableNameOf(device, stableNameFolder());
    if (m_observer)
        m_observer->portOpened(device);
    setStatus({PortState::Open, deviceName, device});
    configure(true);
}

void SerialLink::lookForReturn()
{
    if (m_port || m_status.state != PortState::Disconnected) {
        m_returnWatch.stop();
        return;
    }
    const QString device = returningDevice(m_stableName, m_status.name);
    if (device.isEmpty())
        return;
    // Not usable yet (the system may still be giving it its group), or held by another
    // program: the next look tries again. Nobody is told anything meanwhile.
    Opened opened = openLocked(device);
    if (!opened.port)
        return;
    m_returnWatch.stop();
    attach(std::move(opened.port));
    if (m_stableName.isEmpty())
        m_stableName = stableNameOf(device, stableNameFolder());
    if (m_observer)
        m_observer->portReconnected(device);
    setStatus({PortState::Open, m_status.name, device, true});
    configure(false);
}

void SerialLink::ClosePort()
{
    m_returnWatch.stop();
    m_stableName.clear();
    if (!m_port) {
        if (m_status.state != PortState::Closed)
            setStatus({});
        return;
    }
    // Closing the descriptor releases the device lock as well.
    m_port->close();
    m_port.reset();
    if (m_observer)
        m_observer->portClosed(m_status.device);
    setStatus({});
}

void SerialLink::dropVanishedDevice()
{
    if (!m_port)
        return;
    // A device that went away (unplugged adapter, stand-in stopped) cannot come back on the
    // same descriptor: release it so that "Abrir Puerto" can open it again.
    m_port->close();
    m_port.reset();
    if (m_observer)
        m_observer->portVanished(m_status.device);
    setStatus({PortState::Disconnected, m_status.name, m_status.device});
    m_returnWatch.start();
}

bool SerialLink::deviceWentAway(QSerialPort::SerialPortError error) const
{
    if (!m_port || !isVanishedError(error))
        return false;
#ifdef Q_OS_UNIX
    return deviceGone(static_cast<int>(m_port->handle()), m_status.device);
#else
    // Elsewhere a full line is a time-out, never this error.
    return true;
#endif
}

void SerialLink::settleDeviceError(QSerialPort::SerialPortError error)
{
    if (!m_port)
        return;
    if (deviceWentAway(error))
        dropVanishedDevice();
    else
        m_port->clearError();
}

WriteResult SerialLink::writeAll(const QByteArray &bytes)
{
    if (!isOpen())
        return WriteResult::NoPort;
    if (bytes.isEmpty())
        return WriteResult::Written;

    QSerialPort &port = *m_port;
    const QDeadlineTimer deadline(protocol::kWriteTimeout);
    if (port.write(bytes) != bytes.size()) {
        port.clear(QSerialPort::Output);
        port.clearError();
        return WriteResult::Failed;
    }
    while (port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (port.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            continue;
        const QSerialPort::SerialPortError error = port.error();
        port.clearError();
        if (deviceWentAway(error)) {
            dropVanishedDevice();
            return WriteResult::Failed;
        }
        // A time-out, or a full or busy line refusing the bytes for the moment (EAGAIN):
        // the line may still take them before the deadline.
    }
    if (port.bytesToWrite() == 0)
        return WriteResult::Written;
    // What did not leave in time is withdrawn, so that no part of a write reported as failed
    // reaches the printer later, run into the next frame. The system drops what it still held
    // for the line with it: the printer has not taken any of that for 100 ms.
    port.clear(QSerialPort::Output);
    port.clearError();
    return WriteResult::Failed;
}

void SerialLink::reportWriteFailure(WriteResult result)
{
    m_reporter.showMessage(writeFailureText(result, m_status));
}

std::uint32_t SerialLink::WritePort(const QByteArray &bytes)
{
    if (const WriteResult result = writeAll(bytes); result != WriteResult::Written) {
        reportWriteFailure(result);
        return 0;
    }
    return static_cast<std::uint32_t>(bytes.size());
}

bool SerialLink::openReadWindow(std::function<void(const QByteArray &)> arrived)
{
    if (!isOpen())
        return false;
    return m_readWindow.open(*m_port, [this, arrived = std::move(arrived)](const ReadResult &r) {
        // Never inside a signal of the port, so it may be released here.
        if (r.end == ReadEnd::DeviceError)
            settleDeviceError(r.error);
        if (!r.bytes.isEmpty())
            arrived(r.bytes);
    });
}

void SerialLink::portError(QSerialPort::SerialPortError error)
{
    if (!isVanishedError(error))
        return;
    // A hung-up descriptor keeps reporting itself ready until it is closed: settle it soon,
    // from the event loop, since the port must not be deleted inside its own signal. A window
    // that is open ends with the error and its handler settles it.
    QPointer<QSerialPort> port = m_port.get();
    QTimer::singleShot(0, &m_readWindow, [this, port, error] {
        if (port && port == m_port.get() && !m_readWindow.isOpen())
            settleDeviceError(error);
    });
}

} // namespace fiscal
