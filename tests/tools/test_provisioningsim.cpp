// The provisioning stand-in as a process, over real HTTP on 127.0.0.1.

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

namespace {

// The tests talk to a separate server process and check its answers and its log. initTestCase()
// starts it and takes the port from its first output line into m_port, which both ways of asking
// then use. request() goes through Qt's HTTP client, while rawExchange() writes bytes to a socket
// itself, for requests that must arrive exactly as written or are not valid HTTP. The same process
// serves all the tests until cleanupTestCase() stops it and searches what it logged.
constexpr int kWaitMs = 10000;

// After request(), a missing status or length header reads as 0, because an empty QVariant
// converts to 0; the -1 is only the value before that.
struct HttpResult {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    qint64 contentLength = -1;
};

} // namespace

class TestProvisioningSim : public QObject {
    Q_OBJECT

    QProcess m_sim;
    quint16 m_port = 0;
    QNetworkAccessManager m_http;

    HttpResult request(const QByteArray &method, const QString &target)
    {
        // The target is filled in last, so percent signs in it are not taken for placeholders.
        QNetworkRequest req(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target)));
        // A redirect is reported with its own status instead of being followed, so the tests see
        // what the server itself answered.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_http.sendCustomRequest(req, method);
        // The reply finishes only once the event loop runs, so a spy set up here cannot miss the
        // signal. After a timeout there is just a warning; the status stays 0 and the caller's
        // comparison fails.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(kWaitMs))
            qWarning("no answer to %s %s", method.constData(), qPrintable(target));
        HttpResult result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.contentLength = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        reply->deleteLater();
        return result;
    }

    // Writes the pieces one after the other and returns all the server sends
    // until it closes the connection.
    QByteArray rawExchange(const QByteArrayList &pieces)
    {
        // An empty result means that no connection was made or nothing came back. A server that
        // kept the connection open would hold the loop until kWaitMs passes without data.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
        if (!socket.waitForConnected(kWaitMs))
            return {};
        for (const QByteArray &piece : pieces) {
            socket.write(piece);
            // Hands each piece to the system before the next is written, so that the server can
            // meet a request cut in the middle.
            socket.waitForBytesWritten(kWaitMs);
        }
        QByteArray received;
        while (socket.state() == QAbstractSocket::ConnectedState
               && socket.waitForReadyRead(kWaitMs))
            received += socket.readAll();
        // Picks up bytes that arrived together with the close, after which the loop no longer
        // runs.
        return received + socket.readAll();
    }

    // Expects a complete head: the 4 skips the blank line's "\r\n\r\n", so the body starts right
    // behind it.
    static QByteArray bodyOf(const QByteArray &response)
    {
        return response.mid(response.indexOf("\r\n\r\n") + 4);
    }

private slots:
    void initTestCase()
    {
        // A proxy set for the application must not get between the client and the local server.
        m_http.setProxy(QNetworkProxy::NoProxy);
        m_sim.start(QStringLiteral(FISCAL_PROVISIONING_SIM), {});
        QVERIFY(m_sim.waitForStarted(kWaitMs));
        while (!m_sim.canReadLine())
            QVERIFY2(m_sim.waitForReadyRead(kWaitMs), "no start line");
        const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
        const auto match =
            QRegularExpression(
                QStringLiteral(
                    "^fiscal-provisioning-sim: listening on http://127\\.0\\.0\\.1:(\\d+)$"))
                .match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        m_port = quint16(match.captured(1).toUInt());
        QVERIFY(m_port != 0);
    }

    void cleanupTestCase()
    {
        // The log is complete only once the process has ended. Its first line is absent, as
        // initTestCase() has read it.
        m_sim.terminate();
        m_sim.waitForFinished(kWaitMs);
        // The log names the requests but never a password.
        const QString log = QString::fromUtf8(m_sim.readAllStandardOutput());
        QVERIFY(log.contains(QLatin1String("password of 40 characters")));
        // The pattern has no anchors, so 40 lower-case hex digits in a row fail the test wherever
        // they stand in the log.
        QVERIFY(!QRegularExpression(QStringLiteral("[0-9a-f]{40}")).match(log).hasMatch());
    }

    void passwordAnswer_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::newRow("sample serial") << QStringLiteral("XQZ4302718");
        QTest::newRow("another serial") << QStringLiteral("ABC0000001");
    }

    void passwordAnswer()
    {
        QFETCH(QString, serial);
        const HttpResult r = request("GET", QStringLiteral("/fp/cons.php?s=") + serial);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("text/html"));
        QCOMPARE(r.contentLength, qint64(r.body.size()));
        // "2640", ten characters, the 40-character password and nothing more.
        QCOMPARE(r.body.size(), 54);
        QVERIFY(r.body.startsWith("2640"));
        // Position 14 is behind the 4 + 10 leading characters, and 54 - 14 leaves exactly the 40
        // to be matched.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$"))
                     .match(QString::fromLatin1(r.body.mid(14)))
                     .hasMatch(),
                 r.body.constData());
    }

    // The targets go through rawExchange() so that the escape reaches the server unchanged. %34 is
    // the character 4, so "XQZ%34302718" has to be read as "XQZ4302718".
    void passwordDependsOnTheSerialAlone()
    {
        const auto password = [this](const QByteArray &target) {
            return bodyOf(rawExchange({"GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"})).mid(14);
        };
        const QByteArray plain = password("/fp/cons.php?s=XQZ4302718");
        // Without this check two empty answers would also compare as equal below.
        QCOMPARE(plain.size(), 40);
        QCOMPARE(password("/fp/cons.php?s=XQZ%34302718"), plain);
        QCOMPARE(password("/fp/cons.php?x=1&s=XQZ4302718"), plain);
        QVERIFY(password("/fp/cons.php?s=XQZ4302719") != plain);
    }

    // Besides wrong paths and queries, the rows fix that POST and HEAD get 404 even on a target
    // that GET answers with 200.
    void notFound_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::newRow("no query") << QByteArray("GET") << QStringLiteral("/fp/cons.php");
        QTest::newRow("empty serial") << QByteArray("GET") << QStringLiteral("/fp/cons.php?s=");
        QTest::newRow("other key")
            << QByteArray("GET") << QStringLiteral("/fp/cons.php?t=XQZ4302718");
        QTest::newRow("other path")
            << QByteArray("GET") << QStringLiteral("/fp/cons2.php?s=XQZ4302718");
        QTest::newRow("root") << QByteArray("GET") << QStringLiteral("/");
        QTest::newRow("POST") << QByteArray("POST") << QStringLiteral("/fp/cons.php?s=XQZ4302718");
        QTest::newRow("HEAD") << QByteArray("HEAD") << QStringLiteral("/fp/cons.php?s=XQZ4302718");
    }

    void notFound()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QCOMPARE(request(method, target).status, 404);
    }

    void oddRequests_data()
    {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<QByteArray>("statusLine");
        // The cuts fall inside the method, inside the serial and between the header lines, so the
        // server has to collect the head before it parses it.
        QTest::newRow("request in slow pieces")
            << QByteArrayList{"GE", "T /fp/cons.php?s=XQ", "Z4302718 HTTP/1.1\r\n", "Host: x\r\n",
                              "\r\n"}
            << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("bare line ends")
            << QByteArrayList{"GET /fp/cons.php?s=XQZ4302718 HTTP/1.1\n\n"}
            << QByteArray("HTTP/1.1 200 OK");
        // The explicit length of 9 is needed because the first byte is zero and would end a C
        // string at once.
        QTest::newRow("binary noise") << QByteArrayList{QByteArray("\x00\xFF\x02 \x80\r\n\r\n", 9)}
                                      << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("no version") << QByteArrayList{"GET /fp/cons.php?s=XQZ4302718\r\n\r\n"}
                                    << QByteArray("HTTP/1.1 400 Bad Request");
        // No line end is ever sent, so the server has to give up on the head by itself instead of
        // waiting for the rest.
        QTest::newRow("head without end")
            << QByteArrayList{QByteArray(9000, 'A')} << QByteArray("HTTP/1.1 400 Bad Request");
        // Neither %zz nor %4 is a valid escape, yet the request still counts as having a serial
        // and gets 200.
        QTest::newRow("bad percent escapes")
            << QByteArrayList{"GET /fp/cons.php?s=%zz%4 HTTP/1.1\r\n\r\n"}
            << QByteArray("HTTP/1.1 200 OK");
    }

    void oddRequests()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QByteArray, statusLine);
        const QByteArray response = rawExchange(pieces);
        // Adding the line end makes the whole status line match, and requires "\r\n" in the answer
        // even where the request used bare "\n".
        QVERIFY2(response.startsWith(statusLine + "\r\n"), response.constData());
        // The server lives on for the next client.
        QCOMPARE(request("GET", QStringLiteral("/fp/cons.php?s=XQZ4302718")).status, 200);
    }
};

// Sets up a QCoreApplication without a display; the HTTP client and QSignalSpy::wait() need its
// event loop.
QTEST_GUILESS_MAIN(TestProvisioningSim)
#include "test_provisioningsim.moc"
