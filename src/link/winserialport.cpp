#include "link/winserialport.h"

#include "base/protocol.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QWinEventNotifier>

#include "base/windowsapi.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// What one read asks for (open() says when it ends).
constexpr DWORD kReadRequest = 4096;
// The quiet after a byte that ends a read; at 9600 bit/s a byte takes about 1 ms.
constexpr std::chrono::milliseconds kReadGap = 10ms;
// How long closing waits for the system to confirm that an I/O under way was cancelled.
constexpr DWORD kCancelWaitMs = 1000;
// The system's text of an error, as much of it as a message needs.
constexpr qsizetype kSystemTextLimit = 200;

constexpr DWORD milliseconds(std::chrono::milliseconds duration)
{
    return static_cast<DWORD>(duration.count());
}

QString systemText(DWORD code)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message;
    if (length > 0 && text) {
        message = QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed();
        ::LocalFree(text);
    }
    if (message.size() > kSystemTextLimit)
        message = message.left(kSystemTextLimit) + QStringLiteral("…");
    const QString number = QStringLiteral("error %1 de Windows").arg(code);
    return message.isEmpty() ? number : message + QStringLiteral(" (") + number + QLatin1Char(')');
}

HANDLE asHandle(void *handle)
{
    return static_cast<HANDLE>(handle);
}

} // namespace

bool isDeviceGoneError(unsigned long systemError)
{
    switch (systemError) {
    // What the usual USB adapters' drivers give once the adapter has been pulled out.
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_IO_DEVICE:
    // A line whose other end hung up (a pseudo-terminal under Wine).
    case ERROR_BROKEN_PIPE:
        return true;
    default:
        return false;
    }
}

namespace {

// A read or write that ended at its time-out: what it moved is still counted. Windows ends it
// with success; Wine with ERROR_TIMEOUT.
bool isTimeout(DWORD code)
{
    return code == ERROR_TIMEOUT || code == WAIT_TIMEOUT;
}

// The name of the object that marks a port as held by one of these ports: "COM5" for
// "\\.\com5".
QString guardName(const QString &portName)
{
    QString device = portName.mid(4).toUpper();
    device.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStringLiteral("Local\\fiscal-console-serial-") + device;
}

} // namespace

// One direction's I/O: what the system fills or sends, and how it tells that it has finished.
// It stays where it is until the system is done with it.
struct WinSerialPort::Io {
    OVERLAPPED overlapped{};
    HANDLE event = nullptr;
    QByteArray buffer;
    bool pending = false;
    // Ended by this side (close, clear): its abort tells nothing about the device, and the
    // bytes of a write ended so no longer count as to be written.
    bool cancelled = false;

    Io() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Io()
    {
        if (event)
            ::CloseHandle(event);
    }
    Io(const Io &) = delete;
    Io &operator=(const Io &) = delete;

    void prepare()
    {
        std::memset(&overlapped, 0, sizeof overlapped);
        overlapped.hEvent = event;
        cancelled = false;
        pending = true;
    }
};

WinSerialPort::WinSerialPort(QObject *parent) : QIODevice(parent), m_handle(INVALID_HANDLE_VALUE) {}

WinSerialPort::~WinSerialPort()
{
    close();
}

void WinSerialPort::setPortName(const QString &name)
{
    static const QString local = QStringLiteral("\\\\.\\");
    m_name = name.startsWith(local) ? name : local + name;
}

void *WinSerialPort::handle() const
{
    return m_handle;
}

void WinSerialPort::clearError()
{
    m_error = NoError;
}

void WinSerialPort::fail(SerialPortError error, const QString &text)
{
    m_error = error;
    setErrorString(text);
    emit errorOccurred(error);
}

bool WinSerialPort::open(OpenMode mode)
{
    if (m_handle != INVALID_HANDLE_VALUE) {
        fail(OpenError, QStringLiteral("El puerto %1 ya está abierto.").arg(m_name));
        return false;
    }
    if (!(mode & ReadWrite)) {
        fail(UnsupportedOperationError,
             QStringLiteral("El puerto %1 se abre para leer, escribir o ambas cosas.").arg(m_name));
        return false;
    }
    DWORD access = 0;
    if (mode & ReadOnly)
        access |= GENERIC_READ;
    if (mode & WriteOnly)
        access |= GENERIC_WRITE;

    const QString inUse = QStringLiteral("El puerto %1 está en uso por otro programa.").arg(m_name);
    // Opened without sharing, a port refuses every other open while this one holds it. Wine
    // does not keep a port so, and a driver need not: a named object per port keeps two of
    // these ports, in one program or in two, apart there too.
    const HANDLE guard = ::CreateMutexW(
        nullptr, FALSE, reinterpret_cast<const wchar_t *>(guardName(m_name).utf16()));
    if (guard && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(guard);
        fail(PermissionError, inUse);
        return false;
    }
    const auto releaseGuard = [guard] {
        if (guard)
            ::CloseHandle(guard);
    };
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(m_name.utf16()), access,
                                        0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        releaseGuard();
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            fail(DeviceNotFoundError, QStringLiteral("No existe el puerto %1.").arg(m_name));
            break;
        // A port that is open elsewhere refuses access (some drivers call it a sharing
        // violation).
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            fail(PermissionError, inUse);
            break;
        default:
            fail(UnknownError,
                 QStringLiteral("No se pudo abrir el puerto %1: %2").arg(m_name, systemText(code)));
            break;
        }
        return false;
    }

    // A read ends when the line has been quiet for kReadGap after a byte, or at the link's read
    // time-out, whichever comes first (Windows' "return at once with what is there" setting
    // makes Wine wait for a full buffer instead). A write that the line does not take within
    // the link's write time-out ends with what it took.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = milliseconds(kReadGap);
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = milliseconds(protocol::kReadTimeout);
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = milliseconds(protocol::kWriteTimeout);
    if (!::SetCommTimeouts(handle, &timeouts)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(handle);
        releaseGuard();
        fail(UnknownError, QStringLiteral("No se pudieron fijar los tiempos de espera del "
                                          "puerto %1: %2")
                               .arg(m_name, systemText(code)));
        return false;
    }

    auto read = std::make_unique<Io>();
    auto write = std::make_unique<Io>();
    if (!read->event || !write->event) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(handle);
        releaseGuard();
        fail(UnknownError,
             QStringLiteral("No se pudo abrir el puerto %1: %2").arg(m_name, systemText(code)));
        return false;
    }
    m_handle = handle;
    m_guard = guard;
    m_read = std::move(read);
    m_write = std::move(write);
    m_readNotifier = new QWinEventNotifier(m_read->event, this);
    connect(m_readNotifier, &QWinEventNotifier::activated, this, &WinSerialPort::readFinished);
    m_writeNotifier = new QWinEventNotifier(m_write->event, this);
    connect(m_writeNotifier, &QWinEventNotifier::activated, this, [this] { finishWrite(); });

    m_readBuffer.clear();
    m_writeQueue.clear();
    m_error = NoError;
    m_dropped = 0;
    m_gone = false;
    QIODevice::open(mode | Unbuffered);
    startRead();
    return true;
}

WinSerialPort::LineSetup WinSerialPort::applyLineSettings()
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return LineSetup::NotReadable;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(asHandle(m_handle), &dcb))
        return LineSetup::NotReadable;
    dcb.BaudRate = protocol::kBaudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A framing or parity error is the printer's business: it must not stop the reads.
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(asHandle(m_handle), &dcb))
        return LineSetup::Refused;
    return LineSetup::Applied;
}

void WinSerialPort::close()
{
    if (m_handle == INVALID_HANDLE_VALUE) {
        QIODevice::close();
        return;
    }
    QIODevice::close();
    release();
}

void WinSerialPort::finishPending(Io &io)
{
    if (!io.pending)
        return;
    if (::WaitForSingleObject(io.event, kCancelWaitMs) == WAIT_OBJECT_0) {
        DWORD transferred = 0;
        ::GetOverlappedResult(asHandle(m_handle), &io.overlapped, &transferred, FALSE);
        io.pending = false;
    }
}

void WinSerialPort::release()
{
    // The port may be closed from a slot of what a notifier emitted.
    for (QWinEventNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;

    const HANDLE handle = asHandle(m_handle);
    for (Io *io : {m_read.get(), m_write.get()}) {
        if (io && io->pending) {
            io->cancelled = true;
            ::CancelIoEx(handle, &io->overlapped);
        }
    }
    for (Io *io : {m_read.get(), m_write.get()}) {
        if (io)
            finishPending(*io);
    }
    ::CloseHandle(handle);
    m_handle = INVALID_HANDLE_VALUE;
    if (m_guard)
        ::CloseHandle(asHandle(m_guard));
    m_guard = nullptr;
    // An I/O whose end the system did not confirm may still write into its block: that block
    // is left to it rather than freed under it.
    if (m_read && m_read->pending)
        static_cast<void>(m_read.release());
    if (m_write && m_write->pending)
        static_cast<void>(m_write.release());
    m_read.reset();
    m_write.reset();
    m_readBuffer.clear();
    m_writeQueue.clear();
}

qint64 WinSerialPort::bytesAvailable() const
{
    return m_readBuffer.size() + QIODevice::bytesAvailable();
}

qint64 WinSerialPort::bytesToWrite() const
{
    qint64 queued = m_writeQueue.size();
    if (m_write && m_write->pending && !m_write->cancelled)
        queued += m_write->buffer.size();
    return queued + QIODevice::bytesToWrite();
}

qint64 WinSerialPort::readData(char *data, qint64 maxSize)
{
    const qint64 n = std::min<qint64>(maxSize, m_readBuffer.size());
    if (n <= 0)
        return 0;
    std::memcpy(data, m_readBuffer.constData(), static_cast<size_t>(n));
    m_readBuffer.remove(0, static_cast<qsizetype>(n));
    return n;
}

qint64 WinSerialPort::writeData(const char *data, qint64 maxSize)
{
    if (m_handle == INVALID_HANDLE_VALUE) {
        fail(NotOpenError, QStringLiteral("El puerto no está abierto."));
        return -1;
    }
    if (m_gone) {
        fail(ResourceError, errorString());
        return -1;
    }
    if (m_writeQueue.size() + maxSize > kWriteBufferLimit) {
        fail(WriteError, QStringLiteral("El puerto %1 tiene más de %2 bytes por escribir.")
                             .arg(m_name)
                             .arg(kWriteBufferLimit));
        return -1;
    }
    m_writeQueue.append(data, static_cast<qsizetype>(maxSize));
    startWrite();
    return maxSize;
}

void WinSerialPort::startRead()
{
    if (m_handle == INVALID_HANDLE_VALUE || !m_read || m_read->pending || m_gone)
        return;
    Io &io = *m_read;
    io.buffer.resize(kReadRequest);
    io.prepare();
    if (!::ReadFile(asHandle(m_handle), io.buffer.data(), kReadRequest, nullptr, &io.overlapped)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) {
            io.pending = false;
            transferFailed(code, ReadError, QStringLiteral("leer del"));
        }
    }
    // Also when the read finished at once: its event is set, and readFinished takes it.
}

void WinSerialPort::readAgainLater()
{
    if (m_readAgainScheduled)
        return;
    m_readAgainScheduled = true;
    QTimer::singleShot(protocol::kReadTimeout, this, [this] {
        m_readAgainScheduled = false;
        startRead();
    });
}

void WinSerialPort::readFinished()
{
    if (!m_read || !m_read->pending)
        return;
    Io &io = *m_read;
    DWORD n = 0;
    const bool ok = ::GetOverlappedResult(asHandle(m_handle), &io.overlapped, &n, FALSE);
    const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
    if (code == ERROR_IO_INCOMPLETE)
        return;
    io.pending = false;
    ::ResetEvent(io.event);
    if (io.cancelled)
        return;
    if (!ok && !isTimeout(code)) {
        transferFailed(code, ReadError, QStringLiteral("leer del"));
        return;
    }
    // A quiet line ends the read at its time-out with nothing.
    const qint64 room = kReadBufferLimit - m_readBuffer.size();
    const qint64 kept = std::min<qint64>(room, n);
    m_readBuffer.append(io.buffer.constData(), static_cast<qsizetype>(kept));
    m_dropped += n - kept;
    // The next read is under way before anybody hears of this one, whatever they do then.
    startRead();
    if (kept > 0)
        emit readyRead();
}

bool WinSerialPort::deviceAnswers()
{
    // Also ends the state in which a driver that stops I/O on line errors fails every call.
    DWORD errors = 0;
    COMSTAT status{};
    return ::ClearCommError(asHandle(m_handle), &errors, &status) != 0;
}

void WinSerialPort::startWrite()
{
    if (m_handle == INVALID_HANDLE_VALUE || !m_write || m_write->pending || m_gone
        || m_writeQueue.isEmpty())
        return;
    Io &io = *m_write;
    io.buffer = std::exchange(m_writeQueue, QByteArray());
    io.prepare();
    if (!::WriteFile(asHandle(m_handle), io.buffer.constData(),
                     static_cast<DWORD>(io.buffer.size()), nullptr, &io.overlapped)) {
        const DWORD code = ::GetLastError();
        if (code != ERROR_IO_PENDING) {
            io.pending = false;
            io.buffer.clear();
            transferFailed(code, WriteError, QStringLiteral("escribir en el"));
        }
    }
}

qint64 WinSerialPort::finishWrite()
{
    if (!m_write || !m_write->pending)
        return 0;
    Io &io = *m_write;
    DWORD n = 0;
    const bool ok = ::GetOverlappedResult(asHandle(m_handle), &io.overlapped, &n, FALSE);
    const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
    if (code == ERROR_IO_INCOMPLETE)
        return 0;
    io.pending = false;
    ::ResetEvent(io.event);
    if (io.cancelled) {
        // Withdrawn by clear(): whatever of it left is nobody's count.
        io.buffer.clear();
        startWrite();
        return 0;
    }
    if (!ok && !isTimeout(code)) {
        io.buffer.clear();
        transferFailed(code, WriteError, QStringLiteral("escribir en el"));
        return -1;
    }
    // The line took only part of it within the write time-out: the rest goes first next.
    if (n < static_cast<DWORD>(io.buffer.size()))
        m_writeQueue.prepend(io.buffer.mid(static_cast<qsizetype>(n)));
    io.buffer.clear();
    if (n == 0) {
        // A line that takes nothing is tried again after a while, not in a busy loop.
        QTimer::singleShot(protocol::kWriteTimeout, this, [this] { startWrite(); });
        return 0;
    }
    startWrite();
    emit bytesWritten(static_cast<qint64>(n));
    return static_cast<qint64>(n);
}

bool WinSerialPort::waitForBytesWritten(int msecs)
{
    if (m_handle == INVALID_HANDLE_VALUE || m_gone || !m_write)
        return false;
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        if (!m_write->pending)
            startWrite();
        if (!m_write->pending)
            return false;
        const auto remaining = static_cast<DWORD>(std::max<qint64>(0, deadline.remainingTime()));
        if (::WaitForSingleObject(m_write->event, remaining) != WAIT_OBJECT_0) {
            fail(TimeoutError,
                 QStringLiteral("El puerto %1 no tomó los bytes a tiempo.").arg(m_name));
            return false;
        }
        const qint64 written = finishWrite();
        if (written > 0)
            return true;
        if (written < 0 || m_gone || deadline.hasExpired()) {
            if (written == 0 && !m_gone)
                fail(TimeoutError,
                     QStringLiteral("El puerto %1 no tomó los bytes a tiempo.").arg(m_name));
            return false;
        }
    }
}

bool WinSerialPort::clear(Directions directions)
{
    if (m_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD flags = 0;
    if (directions & Output) {
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
        m_writeQueue.clear();
        if (m_write && m_write->pending) {
            m_write->cancelled = true;
            ::CancelIoEx(asHandle(m_handle), &m_write->overlapped);
        }
    }
    if (directions & Input) {
        // The read under way goes on; only what has come is dropped.
        flags |= PURGE_RXCLEAR;
        m_readBuffer.clear();
    }
    return ::PurgeComm(asHandle(m_handle), flags) != 0;
}

void WinSerialPort::transferFailed(unsigned long code, SerialPortError otherwise,
                                   const QString &what)
{
    // An I/O that the system aborted (ERROR_OPERATION_ABORTED) and errors of no fixed meaning
    // are the device's going away only when it no longer answers either.
    if (isDeviceGoneError(code) || !deviceAnswers()) {
        if (m_gone)
            return;
        m_gone = true;
        m_writeQueue.clear();
        fail(ResourceError, QStringLiteral("El dispositivo del puerto %1 ya no está conectado: %2")
                                .arg(m_name, systemText(code)));
        return;
    }
    fail(otherwise,
         QStringLiteral("No se pudo %1 puerto %2: %3").arg(what, m_name, systemText(code)));
    if (otherwise == ReadError)
        readAgainLater();
}

} // namespace fiscal
