#pragma once
// The provisioning service played by a test on 127.0.0.1: it keeps each request's head and
// answers every request with the same response; an empty response means it never answers.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

class ServiceStandIn final : public QObject {
public:
    explicit ServiceStandIn(QByteArray response = {}) : m_response(std::move(response))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &ServiceStandIn::accept);
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    // The first line of each request's head: "GET /fp/cons.php?s=... HTTP/1.1".
    QList<QByteArray> requestLines() const
    {
        QList<QByteArray> lines;
        for (const QByteArray &head : heads)
            lines.append(head.left(head.indexOf("\r\n")));
        return lines;
    }

    QList<QByteArray> heads;
    // Called once a request's head has come, after it was answered.
    std::function<void()> onRequest;

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n"))
                    return;
                heads.append(*head);
                if (!m_response.isEmpty()) {
                    socket->write(m_response);
                    socket->disconnectFromHost();
                }
                if (onRequest)
                    onRequest();
            });
        }
    }

    QTcpServer m_server;
    QByteArray m_response;
};
