// The provisioning request on the wire, against a real server on 127.0.0.1 that counts the
// requests it receives: sent exactly once whatever the server does, and read with a bound.

#include "provisioning/singleget.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using fiscal::SingleGet;
using namespace std::chrono_literals;

namespace {

// 65536 bytes. The rows at and beyond the bound spell this number out in their headers, so they
// must change with it.
constexpr qsizetype kLimit = 64 * 1024;

// Answers every request with what `answer` writes; counts the requests that arrive.
class CountingServer final : public QObject {
public:
    using Answer = std::function<void(QTcpSocket &)>;
    // Connections are served on the test's own thread, so nothing is accepted or answered unless
    // an event loop runs, as in run() or QTest::qWait().
    explicit CountingServer(Answer answer) : m_answer(std::move(answer))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                // Each connection keeps its own unread bytes, since a request may arrive in
                // pieces. The slot holds the buffer, which goes away with the connection.
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    *head += socket->readAll();
                    // A GET has no body, so the blank line ends the request. The loop also counts
                    // a second request that arrives in the same read.
                    while (head->contains("\r\n\r\n")) {
                        head->remove(0, head->indexOf("\r\n\r\n") + 4);
                        ++requests;
                        m_answer(*socket);
                    }
                });
            }
        });
    }
    // Port 0 lets the system choose a free port; url() is useful only after this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const
    {
        return QUrl(
            QStringLiteral("http://127.0.0.1:%1/fp/cons.php?s=A1").arg(m_server.serverPort()));
    }
    int requests = 0;

private:
    QTcpServer m_server;
    Answer m_answer;
};

// Closes after the pending bytes are written, because disconnectFromHost() waits for them. With
// empty bytes the client sees a close without any answer.
void closeAfter(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    socket.disconnectFromHost();
}

// Keeps writing body bytes for as long as the client reads them.
void stream(QTcpSocket &socket)
{
    // With neither a length nor chunks, only a close could end this body, and this server does not
    // close.
    socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n2640");
    const QByteArray piece(16 * 1024, 'x');
    const auto more = [&socket, piece] {
        // The cap keeps the unsent data from growing without end when the client stops reading.
        if (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 256 * 1024)
            socket.write(piece);
    };
    // The socket owns the timer, so the reference captured above cannot outlive the socket.
    auto *timer = new QTimer(&socket);
    QObject::connect(timer, &QTimer::timeout, &socket, more);
    timer->start(1ms);
}

SingleGet::Result run(const QUrl &url, qsizetype limit = kLimit)
{
    SingleGet get(url, {{"Accept", "text/html, */*"}}, limit);
    QEventLoop loop;
    QObject::connect(&get, &SingleGet::finished, &loop, &QEventLoop::quit);
    // A guard against hanging: after ten seconds the loop ends and the result is returned as it
    // stands, which then fails the caller's comparisons.
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    get.start();
    // If start() finishes at once, its signal came before the loop ran, and exec() would sit there
    // until the guard fires.
    if (!get.isFinished())
        loop.exec();
    return get.result();
}

} // namespace

class TestSingleGet : public QObject {
    Q_OBJECT

private slots:
    void requestBytes()
    {
        const QByteArray bytes = SingleGet::requestBytes(
            QUrl("http://127.0.0.1:8080/fp/cons.php?s=A%26B"), {{"Accept", "text/html, */*"}});
        // The port appears in Host because 8080 is not the default, and %26 must stay encoded or
        // the value would split in two.
        QCOMPARE(bytes, QByteArray("GET /fp/cons.php?s=A%26B HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n"
                                   "Accept: text/html, */*\r\nConnection: close\r\n\r\n"));
        // An empty path is sent as /, and a default port is left out of Host.
        QVERIFY(SingleGet::requestBytes(QUrl("https://claves.ejemplo"), {})
                    .startsWith("GET / HTTP/1.1\r\nHost: claves.ejemplo\r\n"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer"); // written, then the connection closed
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        using Kind = SingleGet::Result::Kind;
        // With the four characters of 2640 in front, this makes exactly 65536 bytes.
        const QByteArray exact(kLimit - 4, 'p');
        QTest::newRow("content length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n2640ab") << int(Kind::Body)
            << QByteArray("2640ab") << 200;
        QTest::newRow("until the close") << QByteArray("HTTP/1.0 200 OK\r\n\r\n2640abc")
                                         << int(Kind::Body) << QByteArray("2640abc") << 200;
        // Chunk sizes of 4 and 3 give seven bytes; the extension after the semicolon must not
        // reach the body.
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "4\r\n2640\r\n3;x=y\r\nabc\r\n0\r\n\r\n")
                                 << int(Kind::Body) << QByteArray("2640abc") << 200;
        QTest::newRow("exactly the bound")
            << "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n2640" + exact << int(Kind::Body)
            << "2640" + exact << 200;
        // 65537 bytes without a declared length, so the excess can be noticed only while reading.
        QTest::newRow("one byte beyond the bound") << "HTTP/1.1 200 OK\r\n\r\n2640" + exact + "!"
                                                   << int(Kind::TooLong) << QByteArray() << 200;
        // Hex 10001 is 65537: 4 + 65532 + 1. The bound applies to the decoded body.
        QTest::newRow("chunks beyond the bound")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10001\r\n2640" + exact
                   + "!\r\n0\r\n\r\n"
            << int(Kind::TooLong) << QByteArray() << 200;
        QTest::newRow("status outside 2xx")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n2640")
            << int(Kind::Status) << QByteArray() << 404;
        QTest::newRow("closed before any answer")
            << QByteArray() << int(Kind::Failed) << QByteArray() << 0;
        QTest::newRow("garbled status line")
            << QByteArray("HTPP/9 200 OK\r\n\r\n2640") << int(Kind::Failed) << QByteArray() << 0;
        // Sixty bytes are promised and four come. The status was already read, so it stays 200,
        // but the partial body must not pass as a whole one.
        QTest::newRow("closed inside the body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n2640") << int(Kind::Failed)
            << QByteArray() << 200;
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, kind);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        CountingServer server([answer](QTcpSocket &socket) { closeAfter(socket, answer); });
        QVERIFY(server.listen());

        const SingleGet::Result result = run(server.url());
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.status, status);
        // The body column is checked only for this kind; in the other rows it is a filler.
        if (kind == int(SingleGet::Result::Kind::Body))
            QCOMPARE(result.body, body);
        if (kind == int(SingleGet::Result::Kind::Failed))
            QVERIFY(!result.errorText.isEmpty());
        // However the answer went wrong, the service saw one request.
        QTest::qWait(200);
        // The wait above keeps the event loop turning, so a late repeat of the request would still
        // be accepted and counted.
        QCOMPARE(server.requests, 1);
    }

    void endlessBodyStopsAtTheBound()
    {
        CountingServer server(stream);
        QVERIFY(server.listen());
        const SingleGet::Result result = run(server.url());
        // The bound has to end this read. After the 4 bytes of the first write, four pieces of 16
        // KiB make 65540 bytes, already past it.
        QCOMPARE(int(result.kind), int(SingleGet::Result::Kind::TooLong));
        QVERIFY(result.body.size() <= kLimit);
        QCOMPARE(server.requests, 1);
    }

    void refusedConnection()
    {
        // Listening and closing again yields a port number that was just free, so the connection
        // meets no listener.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const SingleGet::Result result =
            run(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
        QCOMPARE(int(result.kind), int(SingleGet::Result::Kind::Failed));
        QCOMPARE(result.errorText, QStringLiteral("Connection refused"));
    }
};

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestSingleGet)
#include "test_single_get.moc"
