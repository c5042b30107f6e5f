#include "provisioning/singleget.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>

namespace fiscal {

namespace {

// The status line and the headers together; a longer head is not an HTTP answer we can use.
constexpr qsizetype kHeadLimit = qsizetype{64} * 1024;
constexpr qsizetype kChunkLineLimit = 1024;
constexpr qint64 kReadPiece = qint64{16} * 1024;

const QString kClosedWithoutAnswer =
    QStringLiteral("El servicio de claves cerró la conexión sin responder");
const QString kClosedEarly =
    QStringLiteral("El servicio de claves cerró la conexión antes de terminar la respuesta");
const QString kNotHttp = QStringLiteral("Respuesta no válida del servicio de claves");

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

SingleGet::SingleGet(QUrl url, HttpHeaders headers, qsizetype bodyLimit, QObject *parent)
    : QObject(parent), m_url(std::move(url)), m_headers(std::move(headers)), m_bodyLimit(bodyLimit)
{
}

SingleGet::~SingleGet()
{
    abort();
}

QByteArray SingleGet::requestBytes(const QUrl &url, const HttpHeaders &headers)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    // One request per connection: the answer ends when the service closes it.
    request += "Connection: close\r\n\r\n";
    return request;
}

void SingleGet::start()
{
    const bool https = isHttps(m_url);
    if (https && !QSslSocket::supportsSsl()) {
        fail(QStringLiteral("Este sistema no puede abrir conexiones https"));
        return;
    }
    if (https)
        m_socket = std::make_unique<QSslSocket>();
    else
        m_socket = std::make_unique<QTcpSocket>();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // Qt's own buffer stays small too: what is read is taken out at once.
    m_socket->setReadBufferSize(kReadPiece);

    const QByteArray request = requestBytes(m_url, m_headers);
    const auto send = [this, request] { m_socket->write(request); };
    if (https) {
        auto *ssl = static_cast<QSslSocket *>(m_socket.get());
        connect(ssl, &QSslSocket::encrypted, this, send);
    } else {
        connect(m_socket.get(), &QTcpSocket::connected, this, send);
    }
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &SingleGet::readAvailable);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &SingleGet::connectionEnded);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    connectionEnded();
                else
                    fail(m_socket->errorString());
            });

    const auto port = static_cast<quint16>(m_url.port(https ? 443 : 80));
    if (https)
        static_cast<QSslSocket *>(m_socket.get())->connectToHostEncrypted(m_url.host(), port);
    else
        m_socket->connectToHost(m_url.host(), port);
}

void SingleGet::abort()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
}

void SingleGet::readAvailable()
{
    while (!isFinished() && m_socket->bytesAvailable() > 0) {
        m_buffer += m_socket->read(kReadPiece);
        parse();
    }
}

void SingleGet::parse()
{
    if (!m_headRead) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > kHeadLimit)
                fail(kNotHttp);
            return;
        }
        if (headEnd > kHeadLimit || !parseHead(headEnd))
            return;
    }
    if (m_framing == Framing::Chunked) {
        decodeChunks();
        return;
    }
    QByteArray bytes;
    bytes.swap(m_buffer);
    if (m_framing == Framing::Length && bytes.size() > m_remaining)
        bytes.truncate(m_remaining); // anything after the announced body is not ours
    if (!appendBody(bytes))
        return;
    if (m_framing == Framing::Length) {
        m_remaining -= bytes.size();
        if (m_remaining == 0)
            finish({Result::Kind::Body, m_result.status, m_result.reason, m_result.body, {}});
    }
}

bool SingleGet::parseHead(qsizetype headEnd)
{
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    m_buffer.remove(0, headEnd + 4);
    static const QRegularExpression statusLine(
        QStringLiteral("^HTTP/1\\.[01] ([0-9]{3})(?: (.*))?$"));
    const QRegularExpressionMatch match =
        statusLine.match(QString::fromLatin1(lines.constFirst().trimmed()));
    if (!match.hasMatch()) {
        fail(kNotHttp);
        return false;
    }
    m_headRead = true;
    m_result.status = match.captured(1).toInt();
    m_result.reason = match.captured(2).trimmed();
    if (m_result.status < 200 || m_result.status > 299) {
        finish({Result::Kind::Status, m_result.status, m_result.reason, {}, {}});
        return false;
    }
    bool lengthGiven = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            m_framing = Framing::Chunked;
            m_chunkDataDone = true;
        } else if (name == "content-length" && m_framing != Framing::Chunked) {
            bool ok = false;
            m_remaining = value.toLongLong(&ok);
            if (!ok || m_remaining < 0) {
                fail(kNotHttp);
                return false;
            }
            lengthGiven = true;
        }
    }
    if (m_framing != Framing::Chunked && lengthGiven)
        m_framing = Framing::Length;
    if (m_result.status == 204 || (m_framing == Framing::Length && m_remaining == 0)) {
        finish({Result::Kind::Body, m_result.status, m_result.reason, {}, {}});
        return false;
    }
    return true;
}

bool SingleGet::appendBody(const QByteArray &bytes)
{
    if (m_result.body.size() + bytes.size() > m_bodyLimit) {
        m_result.body += bytes.left(m_bodyLimit - m_result.body.size());
        finish({Result::Kind::TooLong, m_result.status, m_result.reason, m_result.body, {}});
        return false;
    }
    m_result.body += bytes;
    return true;
}

void SingleGet::decodeChunks()
{
    while (!isFinished()) {
        if (m_chunkDataDone) {
            // A size line: hexadecimal digits, perhaps extensions after ";".
            const qsizetype lineEnd = m_buffer.indexOf("\r\n");
            if (lineEnd < 0) {
                if (m_buffer.size() > kChunkLineLimit)
                    fail(kNotHttp);
                return;
            }
            QByteArray sizeText = m_buffer.left(lineEnd);
            m_buffer.remove(0, lineEnd + 2);
            if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
                sizeText.truncate(semicolon);
            bool ok = false;
            m_remaining = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || m_remaining < 0) {
                fail(kNotHttp);
                return;
            }
            if (m_remaining == 0) {
                finish({Result::Kind::Body, m_result.status, m_result.reason, m_result.body, {}});
                return;
            }
            m_chunkDataDone = false;
        }
        if (m_remaining > 0) {
            const QByteArray piece = m_buffer.left(m_remaining);
            m_buffer.remove(0, piece.size());
            m_remaining -= piece.size();
            if (!appendBody(piece) || m_remaining > 0)
                return;
        }
        // The line end after the chunk's data.
        if (m_buffer.size() < 2)
            return;
        if (!m_buffer.startsWith("\r\n")) {
            fail(kNotHttp);
            return;
        }
        m_buffer.remove(0, 2);
        m_chunkDataDone = true;
    }
}

void SingleGet::connectionEnded()
{
    if (isFinished() || !m_socket)
        return;
    // Bytes that came with the close are still to be read.
    if (m_socket->bytesAvailable() > 0)
        readAvailable();
    if (isFinished())
        return;
    if (!m_headRead)
        fail(m_buffer.isEmpty() ? kClosedWithoutAnswer : kNotHttp);
    else if (m_framing == Framing::UntilClose)
        finish({Result::Kind::Body, m_result.status, m_result.reason, m_result.body, {}});
    else
        fail(kClosedEarly);
}

void SingleGet::finish(Result result)
{
    if (isFinished())
        return;
    m_result = std::move(result);
    abort();
    emit finished();
}

void SingleGet::fail(const QString &text)
{
    finish({Result::Kind::Failed, m_result.status, m_result.reason, {}, text});
}

} // namespace fiscal
