#include "link/seriallink.h"

#include "base/protocol.h"
#include "link/messagereporter.h"
#include "link/openfailure.h"
#include "link/portmapping.h"
#include "link/trafficobserver.h"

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

const QString kComPrefix = QStringLiteral("\\\\.\\COM");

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

SerialLink::SerialLink(MessageReporter &reporter) : m_reporter(reporter) {}

SerialLink::~SerialLink() = default;

bool SerialLink::isOpen() const
{
    return m_port && m_port->isOpen();
}

QString SerialLink::openDevicePath() const
{
    return isOpen() ? m_devicePath : QString();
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

    auto port = std::make_unique<QSerialPort>();
    port->setPortName(device);
    if (!port->open(QIODevice::ReadWrite)) {
        m_reporter.showMessage(openFailureMessage(
            deviceName, mapping, classifyOpenFailure(device, port->error()), port->errorString()));
        return;
    }
#ifdef Q_OS_UNIX
    // The terminal's own exclusive mode does not hold against root, and Qt's lock file is
    // named after the path string: a lock on the device itself holds in every case.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        m_reporter.showMessage(openFailureMessage(deviceName, mapping, OpenFailure::Held));
        return;
    }
#endif
    if (m_observer)
        m_observer->portOpened(device);
    m_port = std::move(port);
    m_devicePath = device;
    QObject::connect(m_port.get(), &QSerialPort::errorOccurred, &m_readWindow,
                     [this](QSerialPort::SerialPortError error) { portError(error); });
    QObject::connect(m_port.get(), &QIODevice::readyRead, &m_readWindow, [this] {
        if (m_arrival)
            m_arrival();
    });

    // From here on the port stays open whatever the configuration steps give.
#ifdef Q_OS_UNIX
    termios current{};
    if (::tcgetattr(static_cast<int>(m_port->handle()), &current) != 0)
        m_reporter.showMessage(QStringLiteral("Se Clavo GETCOMM"));
#endif
    const bool applied =
        m_port->setBaudRate(protocol::kBaudRate) && m_port->setDataBits(QSerialPort::Data8)
        && m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop)
        && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!applied)
        m_reporter.showMessage(QStringLiteral("Se Clavo setCOMM"));
    // The read and write time-outs are applied by the read window and WritePort themselves.
}

void SerialLink::ClosePort()
{
    if (!m_port)
        return;
    // Closing the descriptor releases the device lock as well.
    m_port->close();
    m_port.reset();
    if (m_observer)
        m_observer->portClosed(m_devicePath);
    m_devicePath.clear();
}

void SerialLink::dropVanishedDevice()
{
    // A device that went away (unplugged adapter, stand-in stopped) cannot come back on the
    // same descriptor: release it so that "Abrir Puerto" can open it again.
    ClosePort();
}

std::uint32_t SerialLink::WritePort(const QByteArray &bytes)
{
    if (!isOpen()) {
        m_reporter.showMessage(QStringLiteral("Unable to write port"));
        return 0;
    }
    if (bytes.isEmpty())
        return 0;

    QSerialPort &port = *m_port;
    const qint64 queuedBefore = port.bytesToWrite();
    const QDeadlineTimer deadline(protocol::kWriteTimeout);
    bool failed = port.write(bytes) != bytes.size();
    while (!failed && port.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!port.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            if (port.error() == QSerialPort::TimeoutError)
                port.clearError();
            else
                failed = true;
            break;
        }
    }
    if (failed) {
        const bool vanished = isVanishedError(port.error());
        port.clearError();
        if (vanished)
            dropVanishedDevice();
        m_reporter.showMessage(QStringLiteral("Unable to write port"));
        return 0;
    }
    // What did not leave within the time-out is not reported, as on the original line.
    const qint64 pending = std::max<qint64>(0, port.bytesToWrite() - queuedBefore);
    return static_cast<std::uint32_t>(bytes.size() - pending);
}

bool SerialLink::openReadWindow(std::function<void(const QByteArray &)> arrived)
{
    if (!isOpen())
        return false;
    return m_readWindow.open(*m_port, [this, arrived = std::move(arrived)](const ReadResult &r) {
        // Never inside a signal of the port, so it may be released here.
        if (r.end == ReadEnd::Vanished)
            dropVanishedDevice();
        if (!r.bytes.isEmpty())
            arrived(r.bytes);
    });
}

void SerialLink::portError(QSerialPort::SerialPortError error)
{
    if (!isVanishedError(error))
        return;
    // A hung-up descriptor keeps reporting itself ready until it is closed: release it soon,
    // from the event loop, since the port must not be deleted inside its own signal. A window
    // that is open takes what is left and releases it itself.
    QPointer<QSerialPort> port = m_port.get();
    QTimer::singleShot(0, &m_readWindow, [this, port] {
        if (port && port == m_port.get() && !m_readWindow.isOpen())
            dropVanishedDevice();
    });
}

} // namespace fiscal
