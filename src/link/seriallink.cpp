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
#include <cerrno>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// How often a device that went away is looked for.
constexpr std::chrono::milliseconds kReturnWatchInterval = 500ms;

#ifndef Q_OS_WIN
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
#endif

} // namespace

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
    auto port = std::make_unique<SerialPort>();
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

void SerialLink::attach(std::unique_ptr<SerialPort> port)
{
    m_port = std::move(port);
    m_input.clear();
    m_losing = false;
    QObject::connect(m_port.get(), &SerialPort::errorOccurred, &m_readWindow,
                     [this](SerialPort::SerialPortError error) { portError(error); });
    // The port's own buffer would grow without bound (a block of 32 KB on every read) while
    // nobody takes bytes out: what it reads moves into the bounded queue at once, and the port
    // is bounded as well, should a read ever come without its signal. (The Windows port keeps
    // at most 64 KB of its own.)
#ifndef Q_OS_WIN
    m_port->setReadBufferSize(m_input.capacity());
#endif
    QObject::connect(m_port.get(), &QIODevice::readyRead, &m_readWindow, [this] {
        m_input.append(m_port->readAll());
        m_readWindow.inputArrived();
        if (m_arrival)
            m_arrival();
    });
}

void SerialLink::configure(bool tell)
{
    // The port stays open whatever the configuration steps give.
#ifdef Q_OS_WIN
    switch (m_port->applyLineSettings()) {
    case SerialPort::LineSetup::Applied:
        break;
    case SerialPort::LineSetup::NotReadable:
        if (tell)
            m_reporter.showMessage(QStringLiteral("Se Clavo GETCOMM"));
        break;
    case SerialPort::LineSetup::Refused:
        if (tell)
            m_reporter.showMessage(QStringLiteral("Se Clavo setCOMM"));
        break;
    }
#else
#ifdef Q_OS_UNIX
    termios current{};
    if (::tcgetattr(static_cast<int>(m_port->handle()), &current) != 0 && tell)
        m_reporter.showMessage(QStringLiteral("Se Clavo GETCOMM"));
#endif
    const bool applied =
        m_port->setBaudRate(protocol::kBaudRate) && m_port->setDataBits(SerialPort::Data8)
        && m_port->setParity(SerialPort::NoParity) && m_port->setStopBits(SerialPort::OneStop)
        && m_port->setFlowControl(SerialPort::NoFlowControl);
    if (!applied && tell)
        m_reporter.showMessage(QStringLiteral("Se Clavo setCOMM"));
#endif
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
    m_identity = identifyDevice(mapping.device);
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
    QString device;
    DeviceIdentity now;
    if (m_stableName.isEmpty()) {
        // Without a stable name, the name may have been given to another device since: a
        // stranger's terminal is never written to.
        now = identifyDevice(mapPortName(m_status.name).device);
        if (!mayReopen(m_identity, now))
            return;
        device = now.device;
    } else {
        device = returningDevice(m_stableName, m_status.name);
    }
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
    m_identity = now.name.isEmpty() ? identifyDevice(mapPortName(m_status.name).device) : now;
    if (m_observer)
        m_observer->portReconnected(device);
    setStatus({PortState::Open, m_status.name, device, true});
    configure(false);
}

void SerialLink::ClosePort()
{
    m_returnWatch.stop();
    m_stableName.clear();
    m_identity = {};
    if (!m_port) {
        if (m_status.state != PortState::Closed)
            setStatus({});
        return;
    }
    // Closing the descriptor releases the device lock as well.
    m_port->close();
    m_port.reset();
    m_input.clear();
    m_losing = false;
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
    m_input.clear();
    m_losing = false;
    if (m_observer)
        m_observer->portVanished(m_status.device);
    setStatus({PortState::Disconnected, m_status.name, m_status.device});
    m_returnWatch.start();
}

bool SerialLink::deviceWentAway(SerialPort::SerialPortError error) const
{
    if (!m_port || !isVanishedError(error))
        return false;
#ifdef Q_OS_UNIX
    return deviceGone(static_cast<int>(m_port->handle()), m_status.device);
#elif defined(Q_OS_WIN)
    // The port itself has asked the driver whether the device still answers.
    return m_port->deviceGone();
#else
    // Elsewhere a full line is a time-out, never this error.
    return true;
#endif
}

void SerialLink::settleDeviceError(SerialPort::SerialPortError error)
{
    if (!m_port)
        return;
    if (deviceWentAway(error))
        dropVanishedDevice();
    else
        m_port->clearError();
}

WriteOutcome SerialLink::write(const QByteArray &bytes)
{
    m_lastWrite = {WriteResult::NoPort, 0, bytes.size()};
    if (!isOpen())
        return m_lastWrite;
    if (bytes.isEmpty()) {
        m_lastWrite.result = WriteResult::Written;
        return m_lastWrite;
    }
#ifdef Q_OS_UNIX
    m_lastWrite = writeToDescriptor(bytes);
#else
    SerialPort &port = *m_port;
    const QDeadlineTimer deadline(protocol::kWriteTimeout);
    if (port.write(bytes) != bytes.size()) {
        port.clear(SerialPort::Output);
        port.clearError();
        m_lastWrite.result = WriteResult::Failed;
        return m_lastWrite;
    }
    while (port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (port.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            continue;
        const SerialPort::SerialPortError error = port.error();
        port.clearError();
        if (deviceWentAway(error)) {
            m_lastWrite.left = bytes.size() - port.bytesToWrite();
            dropVanishedDevice();
            m_lastWrite.result = m_lastWrite.left > 0 ? WriteResult::Partial : WriteResult::Failed;
            return m_lastWrite;
        }
        // A time-out, or a full or busy line refusing the bytes for the moment: the line may
        // still take them before the deadline.
    }
    m_lastWrite.left = bytes.size() - port.bytesToWrite();
    if (m_lastWrite.left == bytes.size()) {
        m_lastWrite.result = WriteResult::Written;
        return m_lastWrite;
    }
    // What the port still holds does not leave.
    port.clear(SerialPort::Output);
    port.clearError();
    m_lastWrite.result = m_lastWrite.left > 0 ? WriteResult::Partial : WriteResult::Failed;
#endif
    return m_lastWrite;
}

#ifdef Q_OS_UNIX
WriteOutcome SerialLink::writeToDescriptor(const QByteArray &bytes)
{
    // Written straight to the descriptor (open without blocking), waiting for room with
    // poll(): what the system took is known to the byte, and the rest simply is never written.
    // Handing it all to the port instead would leave no way to withdraw its rest but flushing
    // what the system holds, which cuts the part that left at a point nobody knows.
    WriteOutcome outcome{WriteResult::Failed, 0, bytes.size()};
    const int fd = static_cast<int>(m_port->handle());
    const QDeadlineTimer deadline(protocol::kWriteTimeout);
    while (outcome.left < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + outcome.left,
                                  static_cast<size_t>(bytes.size() - outcome.left));
        if (n > 0) {
            outcome.left += n;
            continue;
        }
        const int error = n < 0 ? errno : EAGAIN;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK && deviceGone(fd, m_status.device)) {
            dropVanishedDevice();
            outcome.result = outcome.left > 0 ? WriteResult::Partial : WriteResult::Failed;
            return outcome;
        }
        // A full or busy line refusing the bytes for the moment: it may take them before the
        // deadline.
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            break;
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(remaining));
    }
    if (outcome.left == bytes.size()) {
        outcome.result = WriteResult::Written;
        return outcome;
    }
    if (outcome.left > 0) {
        outcome.result = WriteResult::Partial;
        return outcome;
    }
    // Nothing of it left: the line took nothing for 100 ms. What the system still holds for it
    // is dropped as well, as the console has always done, so that the next write finds room.
    ::tcflush(fd, TCOFLUSH);
    return outcome;
}
#endif

void SerialLink::reportWriteFailure()
{
    m_reporter.showMessage(writeFailureMessage(m_lastWrite, m_status));
}

std::uint32_t SerialLink::WritePort(const QByteArray &bytes)
{
    if (write(bytes).result != WriteResult::Written) {
        reportWriteFailure();
        return 0;
    }
    return static_cast<std::uint32_t>(bytes.size());
}

bool SerialLink::openReadWindow(std::function<void(const Taken &)> arrived)
{
    if (!isOpen())
        return false;
    return m_readWindow.open(*m_port, m_input,
                             [this, arrived = std::move(arrived)](const ReadResult &r) {
                                 // Never inside a signal of the port, so it may be released here.
                                 if (r.end == ReadEnd::DeviceError)
                                     settleDeviceError(r.error);
                                 const Taken taken{r.bytes, r.lost, m_losing && r.lost > 0};
                                 m_losing = r.lost > 0;
                                 if (!taken.bytes.isEmpty() || taken.lost > 0)
                                     arrived(taken);
                             });
}

void SerialLink::portError(SerialPort::SerialPortError error)
{
    if (!isVanishedError(error))
        return;
    // A hung-up descriptor keeps reporting itself ready until it is closed: settle it soon,
    // from the event loop, since the port must not be deleted inside its own signal. A window
    // that is open ends with the error and its handler settles it.
    QPointer<SerialPort> port = m_port.get();
    QTimer::singleShot(0, &m_readWindow, [this, port, error] {
        if (port && port == m_port.get() && !m_readWindow.isOpen())
            settleDeviceError(error);
    });
}

} // namespace fiscal
