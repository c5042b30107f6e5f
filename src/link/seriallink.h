#pragma once
// The one serial port of the console: open, close, write and read, with the operator
// messages the console has always shown for their failures. Nothing here blocks the event
// loop for longer than a write takes to reach the system.

#include "link/readwindow.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace fiscal {

class MessageReporter;
class TrafficObserver;

// Maps a device name as the console builds it ("\\.\COM" + number) to a device of this
// system: on Windows the name itself; elsewhere $FISCAL_CONSOLE_PORTS/COM<n> when that
// directory is set, else /dev/ttyS<n-1>. A name that starts with "/" is used as given.
// Returns an empty string when the name maps to nothing.
QString mapDeviceName(const QString &deviceName, const QString &portsDirectory);

class SerialLink {
public:
    explicit SerialLink(MessageReporter &reporter);
    ~SerialLink();
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // Opens the device exclusively at 9600 8N1 without flow control. An open port is
    // closed first, so no device stays held without a handle.
    void OpenPort(const QString &deviceName);
    void ClosePort();
    // Writes all the bytes within 100 ms; returns the count written, 0 on failure.
    std::uint32_t WritePort(const QByteArray &bytes);
    // The read of one poll tick: a window that ends when 100 bytes are there or 100 ms have
    // passed, while the event loop runs. Then at most 100 bytes are taken and, when there are
    // any, handed to `arrived`; the rest stays queued for the next window. False, and no call,
    // with no port or while a window is still open. A device that vanished is released.
    bool openReadWindow(std::function<void(const QByteArray &)> arrived);
    bool readWindowOpen() const { return m_readWindow.isOpen(); }
    // Ends an open read window now with what has come (see ReadWindow::endNow).
    void endReadWindow() { m_readWindow.endNow(); }

    // Called each time bytes reach the port, whether a read window is open or not, before
    // anybody has taken them: the moment a reply's last byte came, and a way to take it at
    // once. None by default; one at a time.
    void setArrivalListener(std::function<void()> listener) { m_arrival = std::move(listener); }

    bool isOpen() const;
    // The device actually opened (after resolving links), empty with no port.
    QString openDevicePath() const;

    // Told of every open and close, also of a device that vanished; none by default.
    void setTrafficObserver(TrafficObserver *observer) { m_observer = observer; }

private:
    void dropVanishedDevice();
    void portError(QSerialPort::SerialPortError error);

    MessageReporter &m_reporter;
    std::unique_ptr<QSerialPort> m_port;
    QString m_devicePath;
    ReadWindow m_readWindow;
    TrafficObserver *m_observer = nullptr;
    std::function<void()> m_arrival;
};

} // namespace fiscal
