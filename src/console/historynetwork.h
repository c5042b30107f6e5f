#pragma once

#include <QNetworkAccessManager>

namespace fiscal {

class TrafficHistory;

// The window's HTTP client. Every request's address and its answer's status go into the
// history; the answer's body never does, since it carries the communication password.
class HistoryNetworkAccess final : public QNetworkAccessManager {
    Q_OBJECT

public:
    HistoryNetworkAccess(TrafficHistory &history, QObject *parent);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    TrafficHistory &m_history;
};

} // namespace fiscal
