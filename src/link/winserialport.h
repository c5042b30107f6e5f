#pragma once
// The serial port of the Windows build, over the system's communications calls: the port is a
// sequential QIODevice with the part of QSerialPort's interface that the link uses, so that the
// code above it reads the same on both systems.
//
// Reads and writes are overlapped and finish through QWinEventNotifier on the thread that owns
// the port: nothing here waits for the line, except waitForBytesWritten for as long as its
// caller allows. A read is always under way while the port is open, so that bytes reach the
// port's own buffer (64 KB; what comes past it is dropped and counted) and readyRead is
// emitted as they come.
//
// A device that went away (a USB adapter pulled out) is told apart from a line that is merely
// slow or busy: the first gives ResourceError and the port takes no more I/O until it is closed;
// the second only makes waitForBytesWritten time out (TimeoutError) and keeps the port.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

class QWinEventNotifier;

namespace fiscal {

class WinSerialPort final : public QIODevice {
    Q_OBJECT
public:
    // QSerialPort's names and meanings, so that code over either port reads the same.
    enum SerialPortError {
        NoError,
        DeviceNotFoundError, // no such port
        PermissionError,     // the port is held: another program, or another port object
        OpenError,           // this object already has a port open
        WriteError,          // a write failed for a reason other than the device going away
        ReadError,           // a read failed for a reason other than the device going away
        ResourceError,       // the device went away; only close() is left to do
        UnsupportedOperationError,
        UnknownError,
        TimeoutError, // waitForBytesWritten ran out of time with bytes still queued
        NotOpenError,
    };
    Q_ENUM(SerialPortError)

    enum Direction { Input = 1, Output = 2, AllDirections = Input | Output };
    Q_DECLARE_FLAGS(Directions, Direction)

    // What applyLineSettings() could not do, in the order it tries.
    enum class LineSetup {
        Applied,
        NotReadable, // GetCommState failed: the line's settings could not be read
        Refused,     // SetCommState failed: the device refused 9600 8N1
    };

    // What the port keeps of bytes nobody has read yet; newer bytes past it are dropped.
    static constexpr qint64 kReadBufferLimit = qint64{64} * 1024;
    // What a write may queue beyond what is already on its way.
    static constexpr qint64 kWriteBufferLimit = qint64{64} * 1024;

    explicit WinSerialPort(QObject *parent = nullptr);
    ~WinSerialPort() override;

    // "\\.\COM5" or "COM5"; the port opens "\\.\COM5" in both cases.
    void setPortName(const QString &name);
    QString portName() const { return m_name; }

    // Opens the port exclusively (a second open of the same port fails with PermissionError),
    // sets the read and write time-outs of the link and starts reading. The line's own
    // settings are left as they are until applyLineSettings().
    bool open(OpenMode mode) override;
    // Stops the I/O under way and releases the port; emits aboutToClose first.
    void close() override;
    bool isSequential() const override { return true; }

    // 9600 bits per second, 8 data bits, no parity, 1 stop bit, no flow control of any kind,
    // and line errors that never stop the I/O.
    LineSetup applyLineSettings();

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    // Waits at most msecs for the write under way to finish; true once some bytes have left.
    // False with TimeoutError when the line took nothing in that time, and at once with
    // nothing to write or a device that went away.
    bool waitForBytesWritten(int msecs) override;
    // Discards what is queued in the given directions, here and in the device.
    bool clear(Directions directions = AllDirections);

    SerialPortError error() const { return m_error; }
    void clearError();
    // The bytes dropped since the port was opened because its read buffer was full.
    qint64 droppedBytes() const { return m_dropped; }
    // Whether the device went away since the port was opened (see ResourceError).
    bool deviceGone() const { return m_gone; }
    // The system's handle, INVALID_HANDLE_VALUE without a port; for what this class does not
    // offer.
    void *handle() const;

signals:
    void errorOccurred(fiscal::WinSerialPort::SerialPortError error);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Io;

    void startRead();
    void readFinished();
    void startWrite();
    // Takes the end of the write under way: the count that left, 0 when it has not ended or
    // took nothing, -1 when it failed.
    qint64 finishWrite();
    void readAgainLater();
    // A read or write failed with the system error `code`: the device went away, or the
    // transfer failed for another reason (`otherwise`).
    void transferFailed(unsigned long code, SerialPortError otherwise, const QString &what);
    void fail(SerialPortError error, const QString &text);
    // Whether the device still answers, asked of its driver.
    bool deviceAnswers();
    void finishPending(Io &io);
    void release();

    QString m_name;
    void *m_handle;
    // The named object that marks the port as held (see open()).
    void *m_guard = nullptr;
    std::unique_ptr<Io> m_read;
    std::unique_ptr<Io> m_write;
    QWinEventNotifier *m_readNotifier = nullptr;
    QWinEventNotifier *m_writeNotifier = nullptr;
    QByteArray m_readBuffer;
    QByteArray m_writeQueue;
    SerialPortError m_error = NoError;
    qint64 m_dropped = 0;
    bool m_gone = false;
    bool m_readAgainScheduled = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(WinSerialPort::Directions)

// Whether a system error of an I/O call on an open port means that the device went away: what
// drivers give once their adapter has been removed. A busy or slow line gives none of these.
bool isDeviceGoneError(unsigned long systemError);

} // namespace fiscal
