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

// A hang-up (EIO) or a removed device: the descriptor will never work again.
bool isVanishedError(QSerialPort::SerialPortError error);

enum class ReadEnd {
    Filled,   // 100 bytes were there
    TimedOut, // 100 ms passed, or the owner ended it early; the bytes are what came, possibly none
    Vanished, // the device went away: the owner drops the port
    Closed,   // the port was closed during the window; nothing was taken
};

struct ReadResult {
    QByteArray bytes;
    ReadEnd end = ReadEnd::TimedOut;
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
    void end(ReadEnd how);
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
