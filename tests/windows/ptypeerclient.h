#pragma once
// The device's side of the COM ports of the Windows tests: scripts/windows/pty-peer holds their
// pseudo-terminals outside Wine and plays the device on a control connection on 127.0.0.1.

#include <QDeadlineTimer>
#include <QString>
#include <QTcpSocket>

namespace fiscal::test {

inline constexpr int kPeerReplyMs = 10000;

// The device's side of the ports, asked of pty-peer over its control connection.
class Peer {
public:
    bool connectTo(const QString &address)
    {
        const QString host = address.section(QLatin1Char(':'), 0, 0);
        const auto port = static_cast<quint16>(address.section(QLatin1Char(':'), 1).toUInt());
        m_socket.connectToHost(host, port);
        return m_socket.waitForConnected(kPeerReplyMs);
    }

    // The reply without its "ok"; a null string (and a warning) when the peer refused.
    QString request(const QString &line)
    {
        m_socket.write(line.toLatin1() + '\n');
        const QDeadlineTimer deadline(kPeerReplyMs);
        while (!m_socket.canReadLine() && !deadline.hasExpired())
            m_socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        const QString reply = QString::fromLatin1(m_socket.readLine()).trimmed();
        if (!reply.startsWith(QLatin1String("ok"))) {
            qWarning("pty-peer refused '%s': '%s'", qPrintable(line.left(60)), qPrintable(reply));
            return {};
        }
        return reply.mid(2).trimmed();
    }

    QString lineSettings(const QString &port) { return request(QStringLiteral("termios ") + port); }
    bool send(const QString &port, const QByteArray &bytes)
    {
        return !request(QStringLiteral("send %1 %2").arg(port, QString::fromLatin1(bytes.toHex())))
                    .isNull();
    }
    QByteArray take(const QString &port)
    {
        return QByteArray::fromHex(request(QStringLiteral("take ") + port).toLatin1());
    }
    bool pause(const QString &port) { return !request(QStringLiteral("pause ") + port).isNull(); }
    bool resume(const QString &port) { return !request(QStringLiteral("resume ") + port).isNull(); }
    bool hangup(const QString &port) { return !request(QStringLiteral("hangup ") + port).isNull(); }

private:
    QTcpSocket m_socket;
};

} // namespace fiscal::test
