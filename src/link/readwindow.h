#pragma once
// One read of the 200 ms poll without blocking the event loop. It takes everything the
// port's input queue holds: at once when something came since the last window, else when 100
// bytes are there or 100 ms have passed, whichever comes first. (The console this one
// replaces took at most 100 bytes a tick, half of what a line at 9600 baud carries, so that a
// long reply showed ever later; taking all that came keeps "Recibido" up with the line.)

#include "link/inputqueue.h"
#include "link/serialport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace fiscal {

// The errors a hang-up (EIO) or a removed device give, after which the descriptor never works
// again. Qt gives ResourceError for a full or busy line (EAGAIN) too: only the device itself
// tells (link/devicepresence.h).
bool isVanishedError(SerialPort::SerialPortError error);

enum class ReadEnd {
    Filled,   // bytes were waiting when the window opened, or 100 came during it
    TimedOut, // 100 ms passed, or the owner ended it early; the bytes are what came, possibly none
    // The port reported an error that may mean the device went away (isVanishedError): the
    // owner asks the device. The window has cleared the error.
    DeviceError,
    Closed, // the port was closed during the window; nothing was taken
};

struct ReadResult {
    QByteArray bytes;
    // Bytes the queue dropped after these, being full.
    qint64 lost = 0;
    ReadEnd end = ReadEnd::TimedOut;
    // DeviceError: the error the port reported.
    SerialPort::SerialPortError error = SerialPort::NoError;
};

class ReadWindow final : public QObject {
public:
    using Handler = std::function<void(const ReadResult &)>;

    explicit ReadWindow(QObject *parent = nullptr);

    // Opens a window on the port, whose bytes its owner moves into the queue as they come
    // (and then calls inputArrived). Returns false, and never calls the handler, when the port
    // is not open or a window is open already (windows never overlap). Otherwise the handler
    // is called exactly once, from the event loop and never from inside open() or a signal of
    // the port, so it may close or drop the port. Port and queue outlive the window.
    bool open(SerialPort &port, InputQueue &queue, Handler handler);

    // The owner has moved newly read bytes into the queue.
    void inputArrived();

    // From open() until the handler has been called.
    bool isOpen() const { return m_open; }

    // Ends an open window now, as if its 100 ms had passed: for an owner who knows that what
    // it waits for has come. Nothing when no window is open or it has ended already.
    void endNow();

private:
    void deviceError(SerialPort::SerialPortError error);
    void end(ReadEnd how, SerialPort::SerialPortError error = SerialPort::NoError);
    void deliver();

    QPointer<SerialPort> m_port;
    InputQueue *m_queue = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QTimer m_timeout;
    Handler m_handler;
    ReadResult m_result;
    bool m_open = false;
    bool m_ended = false;
};

} // namespace fiscal
