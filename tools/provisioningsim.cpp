// fiscal-provisioning-sim: a stand-in for the provisioning service that hands
// out a printer's communication password by its serial number.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kProgram = "fiscal-provisioning-sim";
// Applies only while the blank line that ends the head is still missing, so a longer head that
// arrives complete is answered normally.
constexpr qsizetype kMaxRequestHead = 8192;
// A client that never finishes its request must not hold a socket forever.
constexpr auto kClientTimeout = 15s;
// Stable per serial, unguessable without the salt, and never stored.
constexpr QByteArrayView kSalt = "fiscal-console stand-in provisioning";

void printLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // When stdout is a pipe it is block buffered, so without the flush a reading process could
    // wait indefinitely for the listening line.
    std::fflush(stdout);
}

// Request lines come from anywhere: keep control bytes out of the log.
QString printable(QByteArrayView bytes)
{
    QString text;
    for (const char c : bytes)
        text += (uchar(c) < 0x20 || uchar(c) >= 0x7F) ? QLatin1Char('?') : QLatin1Char(c);
    return text;
}

// The status and body go to the client through response(), while the note only reaches the log
// line.
struct Answer {
    int status = 404;
    QByteArray body;
    QString note;
};

// The result is the SHA-1 digest in hex, always 40 lowercase characters, and the same serial gives
// the same password after a restart.
QByteArray passwordFor(const QString &serial)
{
    return QCryptographicHash::hash(kSalt.toByteArray() + serial.toUtf8(), QCryptographicHash::Sha1)
        .toHex();
}

Answer answerFor(QByteArrayView requestLine)
{
    const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
    // The size test must come first because it guards the indexing after it. Two spaces in a row
    // produce an empty fourth part and therefore a 400.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || !parts[1].startsWith('/'))
        return {400, "bad request\n", QStringLiteral("malformed request line")};
    if (parts[0] != "GET")
        return {404, "not found\n", QStringLiteral("method not served")};
    const QByteArray &target = parts[1];
    const qsizetype question = target.indexOf('?');
    if (target.first(question < 0 ? target.size() : question) != "/fp/cons.php")
        return {404, "not found\n", QStringLiteral("unknown path")};
    const QUrlQuery query(question < 0 ? QString()
                                       : QString::fromLatin1(target.sliced(question + 1)));
    // Percent escapes are decoded here, so "s=A%2F1" yields "A/1". If s is repeated, the first
    // value counts.
    const QString serial = query.queryItemValue(QStringLiteral("s"), QUrl::FullyDecoded);
    if (serial.isEmpty())
        return {404, "not found\n", QStringLiteral("no serial number")};
    const QByteArray password = passwordFor(serial);
    // "2640", ten characters the console skips, then the password.
    const QByteArray body =
        "2640" + QDate::currentDate().toString(u"dd/MM/yyyy").toLatin1() + password;
    // The note gives the password's length rather than its text, which keeps the password out of
    // the log.
    return {200, body,
            QStringLiteral("serial %1, password of %2 characters")
                .arg(printable(serial.toUtf8()))
                .arg(password.size())};
}

QByteArray response(const Answer &answer)
{
    const char *reason = answer.status == 200   ? "OK"
                         : answer.status == 404 ? "Not Found"
                                                : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason
           + "\r\nContent-Type: text/html\r\nContent-Length: "
           + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
}

void serve(QTcpSocket *socket)
{
    // As a child of the socket, the timer is deleted with it. It keeps running after the answer,
    // so it also limits how long sending and closing may take.
    auto timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, socket, &QTcpSocket::abort);
    timeout->start(kClientTimeout);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

    // A request can arrive over several readyRead signals, so the buffer and the flag must outlive
    // each call. The lambda's copies share them and release them when the socket is destroyed.
    auto head = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, answered] {
        // Read even after the answer, so that late bytes are drained and dropped instead of
        // triggering a second response.
        const QByteArray incoming = socket->readAll();
        if (*answered)
            return;
        *head += incoming;
        // May be -1 while the head is partial. It is used only once complete is true, and both
        // terminators contain a newline.
        const qsizetype lineEnd = head->indexOf('\n');
        const bool complete = head->contains("\r\n\r\n") || head->contains("\n\n");
        Answer answer;
        if (complete) {
            QByteArray line = head->first(lineEnd);
            if (line.endsWith('\r'))
                line.chop(1);
            answer = answerFor(line);
            printLine(QStringLiteral("%1 -> %2 (%3)")
                          .arg(printable(line))
                          .arg(answer.status)
                          .arg(answer.note));
        } else if (head->size() > kMaxRequestHead) {
            answer = {400, "bad request\n", QStringLiteral("request head too long")};
            printLine(
                QStringLiteral("request of %1 bytes without an end -> 400").arg(head->size()));
        } else {
            return;
        }
        *answered = true;
        socket->write(response(answer));
        // Closes only after the pending response bytes are written; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in provisioning service on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("TCP port, 0 for a free one (default 0)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // Must precede the cast to quint16, which would turn 65536 into 0 and silently pick a free
    // port. Negative input already fails in toUInt.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "%s: --port takes a number from 0 to 65535\n", kProgram);
        return 1;
    }

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%u: %s\n", kProgram, port,
                     server.errorString().toUtf8().constData());
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        // One signal may stand for several waiting connections, so the loop takes them until the
        // queue returns null.
        while (QTcpSocket *socket = server.nextPendingConnection())
            serve(socket);
    });

    // Prints the port actually bound, which is the only way to learn it when 0 was requested.
    printLine(QStringLiteral("%1: listening on http://127.0.0.1:%2")
                  .arg(QLatin1String(kProgram))
                  .arg(server.serverPort()));
    return app.exec();
}
