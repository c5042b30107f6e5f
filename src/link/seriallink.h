#pragma once
// The one serial port of the console: open, close, write and read, with the operator
// messages the console has always shown for their failures. Nothing here blocks the event
// loop for longer than a write takes to reach the system.

#include "link/deviceidentity.h"
#include "link/inputqueue.h"
#include "link/openfailure.h"
#include "link/portstatus.h"
#include "link/readwindow.h"
#include "link/serialport.h"
#include "link/writeoutcome.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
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
    // closed first, so no device stays held without a handle. The device's stable name (a
    // link of stableNameFolder() that resolves to it) is looked up here.
    void OpenPort(const QString &deviceName);
    // Closes the port; also forgets a device that went away and stops watching for it.
    void ClosePort();
    // Writes all the bytes within 100 ms, telling the operator nothing, and says how much left
    // (link/writeoutcome.h). A full or busy line keeps the port open; only a device that went
    // away releases it. A write the time-out cuts after part of it left is Partial: that part
    // is on its way, the rest never leaves. One that left nothing leaves nothing queued.
    WriteOutcome write(const QByteArray &bytes);
    WriteResult writeAll(const QByteArray &bytes) { return write(bytes).result; }
    // The outcome of the port's last write, whoever made it.
    const WriteOutcome &lastWrite() const { return m_lastWrite; }
    // The operator's message for the last write, which did not leave whole: "Unable to write
    // port", and below it how much of it left when part of it did.
    void reportWriteFailure();
    // writeAll, and the message when it did not leave; returns the count written, 0 on failure.
    std::uint32_t WritePort(const QByteArray &bytes);
    // The read of one poll tick (link/readwindow.h): a window that takes everything that came
    // since the last one, at once when something did, else once 100 bytes are there or 100 ms
    // have passed, while the event loop runs. What it took, and how many bytes the full queue
    // dropped after them, is handed to `arrived` when there is any. False, and no call, with no
    // port or while a window is still open. A device that went away is released.
    bool openReadWindow(std::function<void(const Taken &)> arrived);
    bool readWindowOpen() const { return m_readWindow.isOpen(); }
    // Ends an open read window now with what has come (see ReadWindow::endNow).
    void endReadWindow() { m_readWindow.endNow(); }

    // Called each time bytes reach the port, whether a read window is open or not, before
    // anybody has taken them: the moment a reply's last byte came, and a way to take it at
    // once. None by default; one at a time.
    void setArrivalListener(std::function<void()> listener) { m_arrival = std::move(listener); }

    // What the port received and nobody has taken yet: at most protocol::kInputQueueBytes, read
    // out of the port as it comes; beyond that the printer's bytes are dropped and counted.
    qsizetype queuedBytes() const { return m_input.size(); }

    bool isOpen() const;
    // The device actually opened (after resolving links), empty with no port.
    QString openDevicePath() const;
    PortStatus status() const { return m_status; }
    // The link of stableNameFolder() that resolved to the device when it was opened; empty
    // when it had none.
    QString stableName() const { return m_stableName; }
    // While disconnected: every 500 ms the device is looked for, and opened again as soon as
    // it is back. With a stable name that is the same adapter, under whatever device it comes
    // back as, and nothing else; without one, what the name the port was opened by maps to,
    // only when it shows it is the same device (link/deviceidentity.h): a serial device of the
    // machine with the same device number and hardware, or whatever the name leads to once it
    // was pointed at a new target. A pseudo-terminal number that another program got is never
    // opened.
    bool watchingForReturn() const { return m_returnWatch.isActive(); }

    // Told of every open and close, also of a device that went away; none by default.
    void setTrafficObserver(TrafficObserver *observer) { m_observer = observer; }
    // Called after every change of status(), whatever made it; none by default.
    void setStatusListener(std::function<void()> listener)
    {
        m_statusListener = std::move(listener);
    }

private:
    struct Opened {
        std::unique_ptr<SerialPort> port;
        OpenFailure failure = OpenFailure::Other;
        QString systemError;
    };
    // Opens the device and locks it; no port when either fails.
    static Opened openLocked(const QString &device);
    // Takes the port over, watching its errors.
    void attach(std::unique_ptr<SerialPort> port);
    // The line settings; the operator is told when they cannot be applied.
    void configure(bool tell);
    void lookForReturn();
    // Whether the port's error means the device went away, asked of the device itself.
    bool deviceWentAway(SerialPort::SerialPortError error) const;
    // After an error that may mean a hang-up: releases the port when the device went away,
    // else clears the error and keeps it.
    void settleDeviceError(SerialPort::SerialPortError error);
    void dropVanishedDevice();
    // The write on the port's own descriptor, so that what the system took is known to the byte.
    WriteOutcome writeToDescriptor(const QByteArray &bytes);
    void portError(SerialPort::SerialPortError error);
    void setStatus(PortStatus status);

    MessageReporter &m_reporter;
    std::unique_ptr<SerialPort> m_port;
    PortStatus m_status;
    QString m_stableName;
    // What the port's name led to when it was opened.
    DeviceIdentity m_identity;
    QTimer m_returnWatch;
    WriteOutcome m_lastWrite;
    InputQueue m_input;
    // The last take lost bytes: a flood goes on.
    bool m_losing = false;
    ReadWindow m_readWindow;
    TrafficObserver *m_observer = nullptr;
    std::function<void()> m_statusListener;
    std::function<void()> m_arrival;
};

} // namespace fiscal
