#include "link/readwindow.h"

#include "base/protocol.h"

namespace fiscal {

bool isVanishedError(SerialPort::SerialPortError error)
{
    return error == SerialPort::ResourceError || error == SerialPort::ReadError;
}

ReadWindow::ReadWindow(QObject *parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setTimerType(Qt::PreciseTimer);
    connect(&m_timeout, &QTimer::timeout, this, [this] { end(ReadEnd::TimedOut); });
}

bool ReadWindow::open(SerialPort &port, InputQueue &queue, Handler handler)
{
    if (m_open || !port.isOpen())
        return false;
    m_open = true;
    m_ended = false;
    m_port = &port;
    m_queue = &queue;
    m_handler = std::move(handler);
    m_result = {};

    // A device that went away between two windows has already said so.
    if (isVanishedError(port.error())) {
        end(ReadEnd::DeviceError, port.error());
        return true;
    }
    // What came since the last window is taken at once: waiting for more would only show it
    // later.
    if (!queue.isEmpty() || queue.lost() > 0 || port.bytesAvailable() > 0) {
        end(ReadEnd::Filled);
        return true;
    }
    m_connections = {
        connect(&port, &SerialPort::errorOccurred, this, &ReadWindow::deviceError),
        connect(&port, &QIODevice::aboutToClose, this, [this] { end(ReadEnd::Closed); }),
    };
    m_timeout.start(protocol::kReadTimeout);
    return true;
}

void ReadWindow::inputArrived()
{
    if (m_open && !m_ended && m_queue && m_queue->size() >= protocol::kReadChunk)
        end(ReadEnd::Filled);
}

// Reported as a time-out, with whatever has arrived. If the window has ended but is not yet
// delivered, end() returns without effect.
void ReadWindow::endNow()
{
    if (m_open)
        end(ReadEnd::TimedOut);
}

void ReadWindow::deviceError(SerialPort::SerialPortError error)
{
    if (isVanishedError(error))
        end(ReadEnd::DeviceError, error);
}

void ReadWindow::end(ReadEnd how, SerialPort::SerialPortError error)
{
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();

    m_result.end = how;
    m_result.error = error;
    // Taken now, so that what a later window reads can never come first; whatever the port
    // itself still holds goes behind what the queue holds.
    if (how != ReadEnd::Closed && m_port && m_queue) {
        m_queue->append(m_port->readAll());
        m_result.bytes = m_queue->takeAll();
        m_result.lost = m_queue->takeLost();
    }
    if (how == ReadEnd::DeviceError && m_port)
        m_port->clearError();
    m_port.clear();
    m_queue = nullptr;
    // Never from inside the port's own signal: the handler may drop the port.
    QMetaObject::invokeMethod(this, &ReadWindow::deliver, Qt::QueuedConnection);
}

void ReadWindow::deliver()
{
    // The members are emptied and m_open is reset before the call, so the handler may open the
    // next window itself.
    const Handler handler = std::exchange(m_handler, {});
    const ReadResult result = std::exchange(m_result, {});
    m_open = false;
    if (handler)
        handler(result);
}

} // namespace fiscal
