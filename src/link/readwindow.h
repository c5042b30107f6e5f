#pragma once
// One read of the 200 ms poll without blocking the event loop: the window ends when 100
// bytes are there or 100 ms have passed, whichever comes first, and only then takes at most
// 100 bytes. The rest stays queued inside the port for the next window.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTimer>

#include <functional>

namespace fiscal {

// The errors a hang-up (EIO) or a removed device give, after which the descriptor never works
// again. Qt gives ResourceError for a full or busy line (EAGAIN) too: only the device itself
// tells (link/devicepresence.h).
bool isVanishedError(QSerialPort::SerialPortError error);

enum class ReadEnd {
    Filled,   // 100 bytes were there
    TimedOut, // 100 ms passed, or the owner ended it early; the bytes are what came, possibly none
    // The port reported an error that may mean the device went away (isVanishedError): the
    // owner asks the device. The window has cleared the error.
    DeviceError,
    Closed, // the port was closed during the window; nothing was taken
};

struct ReadResult {
    QByteArray bytes;
    ReadEnd end = ReadEnd::TimedOut;
    // DeviceError: the error the port reported.
    QSerialPort::SerialPortError error = QSerialPort::NoError;
};

class ReadWindow final : public QObject {
public:
    using Handler = std::function<void(const ReadResult &)>;

    explicit ReadWindow(QObject *parent = nullptr);

    // Opens a window on the port. Returns false, and never calls the handler, when the port
    // is not open or a window is open already (windows never overlap). Otherwise the handler
    // is called exactly once, from the event loop and never from inside open() or a signal of
    // the port, so it may close or drop the port.
    bool open(QSerialPort &port, Handler handler);

    // From open() until the handler has been called.
    bool isOpen() const { return m_open; }

    // Ends an open window now, as if its 100 ms had passed: for an owner who knows that what
    // it waits for has come. Nothing when no window is open or it has ended already.
    void endNow();

private:
    void checkFilled();
    void deviceError(QSerialPort::SerialPortError error);
    void end(ReadEnd how, QSerialPort::SerialPortError error = QSerialPort::NoError);
    void deliver();

    QPointer<QSerialPort> m_port;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_timeout;
    Handler m_handler;
    ReadResult m_result;
    bool m_open = false;
    bool m_ended = false;
};

} // namespace fiscal
