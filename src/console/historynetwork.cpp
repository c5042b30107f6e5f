/*
 * Records HTTP requests and their outcomes in the traffic history around Qt's own handling.
 * createRequest, which QNetworkAccessManager calls for get, post and the like, writes the
 * request's line before the base class takes over; the reply's finished signal writes the answer's
 * line later. Answer lines come in the order the replies finish and do not name their request.
 */
#include "console/historynetwork.h"

#include "history/traffichistory.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace fiscal {

namespace {

QString operationName(QNetworkAccessManager::Operation operation)
{
    switch (operation) {
    case QNetworkAccessManager::GetOperation:
        return QStringLiteral("GET");
    case QNetworkAccessManager::HeadOperation:
        return QStringLiteral("HEAD");
    case QNetworkAccessManager::PostOperation:
        return QStringLiteral("POST");
    case QNetworkAccessManager::PutOperation:
        return QStringLiteral("PUT");
    case QNetworkAccessManager::DeleteOperation:
        return QStringLiteral("DELETE");
    default:
        return QStringLiteral("otra");
    }
}

QString answerText(QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 is still an answer and gives "respuesta: HTTP 404 Not Found"; without a status, as
    // after a refused connection, the error text is recorded instead.
    if (status.isValid()) {
        QString text = QStringLiteral("respuesta: HTTP %1").arg(status.toInt());
        const QString reason =
            reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        // HTTP/2 has no reason phrase, so the text may end at the number.
        if (!reason.isEmpty())
            text += QLatin1Char(' ') + reason;
        return text;
    }
    return QStringLiteral("respuesta: sin estado HTTP (%1)").arg(reply.errorString());
}

} // namespace

HistoryNetworkAccess::HistoryNetworkAccess(TrafficHistory &history, QObject *parent)
    : QNetworkAccessManager(parent), m_history(history)
{
}

QNetworkReply *HistoryNetworkAccess::createRequest(Operation operation,
                                                   const QNetworkRequest &request,
                                                   QIODevice *outgoingData)
{
    // An address may carry a user name and password of its own: they stay out as well.
    m_history.recordService(QStringLiteral("solicitud: ") + operationName(operation)
                            + QLatin1Char(' ')
                            + request.url().toDisplayString(QUrl::RemoveUserInfo));
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // The reply itself emits this signal, so the captured pointer is valid when the lambda runs.
    connect(reply, &QNetworkReply::finished, this,
            [this, reply] { m_history.recordService(answerText(*reply)); });
    return reply;
}

} // namespace fiscal
