#pragma once
// One HTTP/1.1 GET on a connection of its own, written to the network exactly once and read
// with a bound. Qt's network access manager sends a GET again by itself when the connection
// closes before the answer or the status line is garbled (up to four times for one request);
// the provisioning service must see one request per press, so this speaks HTTP itself.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>

class QTcpSocket;

namespace fiscal {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

class SingleGet final : public QObject {
    Q_OBJECT

public:
    struct Result {
        enum class Kind {
            Pending,
            Body,    // a status from 200 to 299 and the whole body
            TooLong, // a status from 200 to 299 and a body beyond the bound
            Status,  // a status outside 200 to 299 (the body is not read)
            Failed,  // no usable answer: errorText says why
        };
        Kind kind = Kind::Pending;
        int status = 0;
        QString reason;
        QByteArray body;
        QString errorText;
    };

    // Headers are sent as given, after Host and before "Connection: close". Only http and
    // https addresses; no proxy.
    SingleGet(QUrl url, HttpHeaders headers, qsizetype bodyLimit, QObject *parent = nullptr);
    ~SingleGet() override;

    void start();
    // Drops the connection; a pending request stays Pending and finished() is not emitted.
    void abort();
    bool isFinished() const { return m_result.kind != Result::Kind::Pending; }
    const Result &result() const { return m_result; }

    // The request's bytes, for the address and headers given.
    static QByteArray requestBytes(const QUrl &url, const HttpHeaders &headers);

signals:
    void finished();

private:
    void readAvailable();
    void parse();
    bool parseHead(qsizetype headEnd);
    bool appendBody(const QByteArray &bytes);
    void decodeChunks();
    void connectionEnded();
    void finish(Result result);
    void fail(const QString &text);

    enum class Framing { UntilClose, Length, Chunked };

    QUrl m_url;
    HttpHeaders m_headers;
    qsizetype m_bodyLimit = 0;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_headRead = false;
    Framing m_framing = Framing::UntilClose;
    qint64 m_remaining = 0;      // Length: bytes still to come; Chunked: of the current chunk
    bool m_chunkDataDone = true; // Chunked: waiting for a size line
    Result m_result;
};

} // namespace fiscal
