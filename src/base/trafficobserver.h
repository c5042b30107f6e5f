#pragma once
// Whoever keeps a record of the traffic: the link tells it what went out, what came in and
// when the port opened or closed, at the moment it happens.

#include <QByteArray>
#include <QString>

namespace fiscal {

class TrafficObserver {
public:
    virtual ~TrafficObserver() = default;
    // A frame written whole. Its last maskLength payload bytes are secret: the echo shows them
    // as "*" and nobody may keep them.
    virtual void frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                           qsizetype maskLength) = 0;
    // A frame that did not leave (no port open, or the write failed), before the operator is
    // told; reason as notWrittenReason() gives it. Masked as frameSent.
    virtual void frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                              qsizetype maskLength, const QString &reason) = 0;
    // A frame that the write's time-out cut after its first `left` bytes had left, before the
    // operator is told: those are on their way to the printer, the rest never leaves. Masked as
    // frameSent.
    virtual void frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                                 qsizetype maskLength, qsizetype left) = 0;
    // Bytes a poll tick took from the port, the same that are appended to "Recibido".
    virtual void bytesReceived(const QByteArray &bytes) = 0;
    // The printer sent more than the console's input queue holds: count bytes were dropped at
    // the port after the bytes last passed to bytesReceived. sameBurst: the take before lost
    // bytes too (one flood), and this count adds to that one's.
    virtual void bytesLost(qint64 count, bool sameBurst) = 0;
    // device: the device actually opened, after resolving links.
    virtual void portOpened(const QString &device) = 0;
    virtual void portClosed(const QString &device) = 0;
    // The device went away while the port was open; the port has been released.
    virtual void portVanished(const QString &device) = 0;
    // The device came back and the port opened again by itself, on this device.
    virtual void portReconnected(const QString &device) = 0;
};

} // namespace fiscal
