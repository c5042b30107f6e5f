// "Obtener PASS" and "Envar Pass": the take-apart of the printer's serial reply and the
// provisioning answer, and both buttons against a printer on a pseudo-terminal and a
// provisioning service on 127.0.0.1.

#include "console/passwordflow.h"
#include "console/tform1.h"
#include "console/typinglimit.h"
#include "flowtestsupport.h"
#include "link/fiscalerror.h"
#include "link/traffic.h"
#include "support/recording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <memory>

using fiscal::TForm1;

namespace {

const QByteArray kFS("\x1c");

// The provisioning service played by the test: it keeps each request's head and answers
// every request with the same response; an empty response means it never answers.
class ServiceStandIn final : public QObject {
public:
    explicit ServiceStandIn(QByteArray response) : m_response(std::move(response))
    {
        // Connections are served from the event loop of the test's own thread, so a request is
        // answered only while the flow under test runs that loop as it waits.
        connect(&m_server, &QTcpServer::newConnection, this, &ServiceStandIn::accept);
    }

    // Port 0 lets the system choose a free port. It has to succeed before base() is called,
    // because base() puts the chosen port into the address.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }

    // One entry for each time a complete head was seen. Its size therefore tells a test how many
    // requests the flow made, zero included.
    QList<QByteArray> heads;
    std::function<void()> onRequest;

private:
    void accept()
    {
        // Takes every connection that is pending, so none is left behind if several have arrived
        // by the time the slot runs.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Each connection has its own buffer, because one request may arrive in several
            // pieces. The lambda shares ownership of it, which keeps it alive after accept()
            // returns.
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                // The blank line ends the head. Until it has arrived the pieces are only
                // collected, and the next readyRead goes on from there.
                if (!head->contains("\r\n\r\n"))
                    return;
                heads.append(*head);
                // With an empty response the connection stays open and unanswered, which is what
                // makes the flow run into its time-out. Otherwise disconnectFromHost() closes only
                // after the written bytes have gone out.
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

// Builds a whole response whose Content-Length matches the body. Extra headers go in unchanged, so
// each must bring its own line end. For status 200, "OK" and the body "264" the length is 3, and
// the blank line follows "Connection: close".
QByteArray httpResponse(int status, const char *reason, const QByteArray &body,
                        const QByteArray &headers = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + headers
           + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
           + body;
}

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // The system picks a free port, which is then given up again, so a connection to it is
    // refused. The result is 0 if no port could be had.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Exactly 40 characters, the longest password the flow takes from an answer. The mix of signs also
// shows that nothing gets escaped or trimmed on the way to the printer.
const QByteArray kPassword40 = "Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-";
// 4 characters of version, 10 that are skipped, then the password from offset 14: 54 characters in
// all. It must stay below kPassword40, since it is initialised from it.
const QByteArray kGoodBody = "2640"
                             "05/03/2024"
                             + kPassword40;

// The serial number is the fourth field. A fifth one follows it because a serial in last place
// would take the end of the frame along, as the row "serial as the last field" shows.
QByteArray goodReply()
{
    return printerReply({"0080", "0400", "0000", "VOR0001234", "12"});
}

// Answers sends the row's response, Silent accepts the request and says nothing, and Refused
// points the flow at a port where nobody listens.
enum class Service { Answers, Silent, Refused };

} // namespace

// Lets Service be a column type for QTest::addColumn and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Service)

class TestPasswordFlow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void markFieldSeparators_data();
    void markFieldSeparators();
    void takeFieldText_data();
    void takeFieldText();
    void splitFields_data();
    void splitFields();
    void serialNumberFromReply_data();
    void serialNumberFromReply();
    void passwordFromAnswer_data();
    void passwordFromAnswer();
    void provisioningUrl_data();
    void provisioningUrl();

    void printerReplies_data();
    void printerReplies();
    void serviceAnswers_data();
    void serviceAnswers();
    void requestLineAndHeaders();
    void fetchedPasswordIsSentMasked();
    void serviceSetting_data();
    void serviceSetting();
    void noPortOpen();
    void closingDuringPrinterWait();
    void closingDuringRequest();

private:
    template <typename T>
    T *control(const char *name) const
    {
        auto *widget = m_form->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    fiscal::PasswordFlow &flow() { return fiscal::PasswordFlow::of(*m_form); }
    void pressObtenerPass() { control<QPushButton>("Button38")->click(); }

    RecordingReporter m_reporter;
    RecordingPause m_pause;
    QTemporaryDir m_ports;
    std::unique_ptr<PrinterSide> m_printer;
    // Declared last, so it is destroyed first: the form reports into m_reporter and holds the
    // printer's device open.
    std::unique_ptr<TForm1> m_form;
};

void TestPasswordFlow::init()
{
    m_reporter = {};
    m_pause = {};
    m_printer = std::make_unique<PrinterSide>();
    QVERIFY(m_printer->isValid());
    QVERIFY(QFile::link(m_printer->devicePath(),
                        QDir(m_ports.path()).filePath(QStringLiteral("COM7"))));
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.path().toLocal8Bit());
    qunsetenv(fiscal::kServiceUrlVariable);
    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    control<QSpinBox>("numero")->setValue(7);
    m_form->abrepuertoClick();
    QVERIFY(m_form->serialLink().isOpen());
    flow().setReplyTimeout(20s);
    flow().setRequestTimeout(20s);
}

void TestPasswordFlow::cleanup()
{
    m_form.reset();
    m_printer.reset();
    QFile::remove(QDir(m_ports.path()).filePath(QStringLiteral("COM7")));
    qunsetenv(fiscal::kServiceUrlVariable);
}

void TestPasswordFlow::markFieldSeparators_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("marked");
    QTest::newRow("each separator") << "[STX]5A[FS]B[FS][FS]C[ETX]"
                                    << "[STX]5A|B||C[ETX]";
    QTest::newRow("any letter case") << "a[fs]b[Fs]c[fS]d"
                                     << "a|b|c|d";
    QTest::newRow("nothing to mark") << "[STX]5[28][ETX]"
                                     << "[STX]5[28][ETX]";
    QTest::newRow("overlapping brackets") << "[[FS]]"
                                          << "[|]";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPasswordFlow::markFieldSeparators()
{
    QFETCH(QString, reply);
    QFETCH(QString, marked);
    QCOMPARE(fiscal::markFieldSeparators(reply), marked);
}

void TestPasswordFlow::takeFieldText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("taken");
    QTest::newRow("from the first bar") << "[STX]5ab|c|d"
                                        << "|c|d";
    QTest::newRow("no bar: from the start") << "[STX]5abc[ETX]"
                                            << "[STX]5abc[ETX]";
    QTest::newRow("at most 100 from the bar")
        << "xy|" + QString(120, 'a') << "|" + QString(99, 'a');
    QTest::newRow("at most 100 without a bar") << QString(150, 'b') << QString(100, 'b');
    QTest::newRow("bar at the end") << "abc|"
                                    << "|";
}

void TestPasswordFlow::takeFieldText()
{
    QFETCH(QString, text);
    QFETCH(QString, taken);
    QCOMPARE(fiscal::takeFieldText(text), taken);
}

void TestPasswordFlow::splitFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("leading bar") << "|a|b|c" << QStringList{"", "a", "b", "c"};
    QTest::newRow("double bar") << "a||b" << QStringList{"a", "", "b"};
    QTest::newRow("bar last adds an empty element") << "|a|" << QStringList{"", "a", ""};
    QTest::newRow("lone bar") << "|" << QStringList{"", ""};
    QTest::newRow("blank after the last bar") << "a| " << QStringList{"a"};
    QTest::newRow("blanks around bars absorbed") << "  a  |  b |c" << QStringList{"a", "b", "c"};
    QTest::newRow("blank inside a field splits it")
        << "|04 00|0000|X" << QStringList{"", "04", "00", "0000", "X"};
    QTest::newRow("control characters are blanks") << QString("a\x01"
                                                              "b\tc")
                                                   << QStringList{"a", "b", "c"};
    QTest::newRow("code 127 is no blank") << QString("a\x7f"
                                                     "b")
                                          << QStringList{QString("a\x7f"
                                                                 "b")};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
}

void TestPasswordFlow::splitFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, elements);
    QCOMPARE(fiscal::splitFields(text), elements);
}

void TestPasswordFlow::serialNumberFromReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("serial"); // empty: the take-apart fails
    QTest::newRow("third field after the first FS")
        << "[STX]50080[FS]0400[FS]0000[FS]VOR0001234[FS]12[ETX]0A1B"
        << "VOR0001234";
    QTest::newRow("serial as the last field") << "[STX]50080[FS]0400[FS]0000[FS]VOR0001234[ETX]0A1B"
                                              << "VOR0001234[ETX]0A1B";
    QTest::newRow("blank in an earlier field") << "[STX]50080[FS]04 00[FS]0000[FS]VOR0001234[ETX]"
                                               << "0000";
    QTest::newRow("written separator text counts") << "[STX]5a[fs]b[FS]c[fs]SER[FS]x[ETX]"
                                                   << "SER";
    QTest::newRow("serial cut at 100 characters")
        << "[STX]5[FS]" + QString(50, 'A') + "[FS]" + QString(40, 'B') + "[FS]VOR0001234[FS]12[ETX]"
        << "VOR0001";
    QTest::newRow("serial beyond 100 characters")
        << "[STX]5[FS]" + QString(60, 'A') + "[FS]" + QString(40, 'B') + "[FS]VOR0001234[ETX]"
        << "";
    QTest::newRow("taken text ends with the bar before the serial")
        << "[STX]5[FS]" + QString(58, 'A') + "[FS]" + QString(39, 'B') + "[FS]VOR0001234[ETX]"
        << "<empty>";
    QTest::newRow("no FS") << "[STX]50080ABCDEF[ETX]0A1B"
                           << "";
    QTest::newRow("cut reply") << "[STX]50080[FS]0400[FS]00[ETX]0A1B"
                               << "";
}

void TestPasswordFlow::serialNumberFromReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, serial);
    const QStringList elements =
        fiscal::splitFields(fiscal::takeFieldText(fiscal::markFieldSeparators(reply)));
    if (serial.isEmpty()) {
        try {
            fiscal::serialNumberField(elements);
            QFAIL("the take-apart went through");
        } catch (const fiscal::FiscalError &error) {
            QCOMPARE(error.text(), QStringLiteral("List index out of bounds (3)"));
        }
        return;
    }
    QCOMPARE(fiscal::serialNumberField(elements), serial == "<empty>" ? QString() : serial);
}

void TestPasswordFlow::passwordFromAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("password");
    QTest::newRow("40 characters") << kGoodBody << true << QString::fromLatin1(kPassword40);
    QTest::newRow("longer body: 40 taken")
        << kGoodBody + "tail" << true << QString::fromLatin1(kPassword40);
    QTest::newRow("shorter password") << QByteArray("2640"
                                                    "0123456789"
                                                    "abc")
                                      << true << "abc";
    QTest::newRow("nine characters after 2640") << QByteArray("2640"
                                                              "123456789")
                                                << true << "";
    QTest::newRow("line break is part of it") << QByteArray("2640"
                                                            "0123456789"
                                                            "ab\r\ncd")
                                              << true << "ab\r\ncd";
    QTest::newRow("single-byte text") << QByteArray("2640"
                                                    "0123456789"
                                                    "\x80\xf1")
                                      << true << QString(QChar(0x20AC)) + QChar(0xF1);
    QTest::newRow("another version") << QByteArray("2641"
                                                   "0123456789")
                                            + kPassword40
                                     << false << "";
    QTest::newRow("short body") << QByteArray("264") << false << "";
    QTest::newRow("empty body") << QByteArray() << false << "";
    QTest::newRow("version not at the start") << " 2640" + kGoodBody << false << "";
}

void TestPasswordFlow::passwordFromAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, password);
    const std::optional<QString> taken = fiscal::passwordFromAnswer(body);
    QCOMPARE(taken.has_value(), accepted);
    if (accepted)
        QCOMPARE(*taken, password);
}

void TestPasswordFlow::provisioningUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain serial unchanged")
        << "http://127.0.0.1:8080"
        << "VOR0001234" << QByteArray("http://127.0.0.1:8080/fp/cons.php?s=VOR0001234");
    QTest::newRow("https") << "https://host.example"
                           << "Z1" << QByteArray("https://host.example/fp/cons.php?s=Z1");
    QTest::newRow("base with a trailing slash")
        << "http://host.example/"
        << "Z1" << QByteArray("http://host.example/fp/cons.php?s=Z1");
    QTest::newRow("query delimiters stay inside the value")
        << "http://h"
        << "A&t=1#x" << QByteArray("http://h/fp/cons.php?s=A%26t%3D1%23x");
    QTest::newRow("path characters stay inside the value")
        << "http://h"
        << "../a/b?c;d" << QByteArray("http://h/fp/cons.php?s=..%2Fa%2Fb%3Fc%3Bd");
    QTest::newRow("brackets and percent")
        << "http://h"
        << "S[ETX]%41+" << QByteArray("http://h/fp/cons.php?s=S%5BETX%5D%2541%2B");
    QTest::newRow("empty serial") << "http://h"
                                  << "" << QByteArray("http://h/fp/cons.php?s=");
}

void TestPasswordFlow::provisioningUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, serial);
    QFETCH(QByteArray, encoded);
    const QUrl url = fiscal::provisioningUrl(base, serial);
    QCOMPARE(url.toEncoded(), encoded);
    QCOMPARE(url.path(), QStringLiteral("/fp/cons.php"));
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"s", serial}}));
}

void TestPasswordFlow::printerReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<QString>("lserial");
    QTest::addColumn<QString>("target"); // the request's target; empty: no request
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");

    // The text is cut at the separators and the field at index 3 is the serial: "[STX]50080",
    // "0400", "0000", "VOR0001234".
    QTest::newRow("good reply") << goodReply() << "[STX]50080|0400|0000|VOR0001234|12[ETX]0A1B"
                                << "VOR0001234"
                                << "/fp/cons.php?s=VOR0001234" << QStringList{} << QStringList{};
    // No separator follows the serial, so the rendered end of the frame stays attached to it. In
    // the request the brackets become %5B and %5D.
    QTest::newRow("serial as the last field")
        << printerReply({"0080", "0400", "0000", "VOR0001234"})
        << "[STX]50080|0400|0000|VOR0001234[ETX]0A1B"
        << "VOR0001234[ETX]0A1B"
        << "/fp/cons.php?s=VOR0001234%5BETX%5D0A1B" << QStringList{} << QStringList{};
    // A blank separates fields just as the bar does. "04 00" counts as two, which moves everything
    // behind it by one, and index 3 is now "0000".
    QTest::newRow("blank in an early field")
        << printerReply({"0080", "04 00", "0000", "VOR0001234", "12"})
        << "[STX]50080|04 00|0000|VOR0001234|12[ETX]0A1B"
        << "0000"
        << "/fp/cons.php?s=0000" << QStringList{} << QStringList{};
    // These signs have a meaning in a URL and must arrive as data: = ? / ; turn into %3D %3F %2F
    // %3B.
    QTest::newRow("delimiters in the serial")
        << printerReply({"0080", "0400", "0000", "A=B?C/D;E", "12"})
        << "[STX]50080|0400|0000|A=B?C/D;E|12[ETX]0A1B"
        << "A=B?C/D;E"
        << "/fp/cons.php?s=A%3DB%3FC%2FD%3BE" << QStringList{} << QStringList{};
    // Without a separator there is a single field, so index 3 does not exist. The flow reports an
    // error, the label keeps its first text and the service is not asked.
    QTest::newRow("no FS") << printerReply({"0080ABCDEF"}) << "[STX]50080ABCDEF[ETX]0A1B"
                           << "Serial"
                           << "" << QStringList{} << QStringList{"List index out of bounds (3)"};
    // Three fields have the indexes 0 to 2, one short of the serial.
    QTest::newRow("cut reply") << printerReply({"0080", "0400", "00"})
                               << "[STX]50080|0400|00[ETX]0A1B"
                               << "Serial"
                               << "" << QStringList{}
                               << QStringList{"List index out of bounds (3)"};
    QTest::newRow("silence") << QByteArray() << ""
                             << "Serial"
                             << "" << QStringList{"Sin respuesta de la impresora"} << QStringList{};
    // In the rendered text [ETX] begins at the seventh character, too early to count as the end of
    // a reply, so the wait runs out although the text is shown. The literal is split because a hex
    // escape takes in every hex digit that follows: "\x02D" would be a single character.
    QTest::newRow("ETX before position 10")
        << QByteArray("\x02"
                      "D\x03"
                      "0109")
        << "[STX]D[ETX]0109"
        << "Serial"
        << "" << QStringList{"Sin respuesta de la impresora"} << QStringList{};
}

void TestPasswordFlow::printerReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, respuesta);
    QFETCH(QString, lserial);
    QFETCH(QString, target);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, errors);

    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::kServiceUrlVariable, service.base().toUtf8());
    if (!reply.isEmpty())
        m_printer->answerWith({reply});
    if (!fiscal::replyEnded(fiscal::RenderTraffic(reply)))
        flow().setReplyTimeout(300ms);

    pressObtenerPass();

    QCOMPARE(m_reporter.messages, messages);
    QCOMPARE(m_reporter.errors, errors);
    QCOMPARE(control<QLineEdit>("respuesta")->text(), respuesta);
    QCOMPARE(control<QLabel>("lserial")->text(), lserial);
    QCOMPARE(m_printer->frameCount(), 1);
    if (target.isEmpty()) {
        QCOMPARE(service.heads.size(), 0);
        QCOMPARE(control<QLineEdit>("passcom")->text(), QString());
        QVERIFY(!control<QPushButton>("Button9")->isEnabled());
    } else {
        QCOMPARE(service.heads.size(), 1);
        QVERIFY2(service.heads[0].startsWith("GET " + target.toLatin1() + " HTTP/1.1\r\n"),
                 service.heads[0]);
        QCOMPARE(control<QLineEdit>("passcom")->text(), QString::fromLatin1(kPassword40));
        QVERIFY(control<QPushButton>("Button9")->isEnabled());
    }
}

void TestPasswordFlow::serviceAnswers_data()
{
    QTest::addColumn<Service>("service");
    QTest::addColumn<QByteArray>("response");
    // Some answers leave Button9 as it was. Only rows that start from both states can tell "left
    // alone" from "disabled".
    QTest::addColumn<bool>("button9Before");
    QTest::addColumn<QString>("passcom");
    QTest::addColumn<bool>("button9");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");

    // The text in passcom before the press. A row that expects it afterwards says that the answer
    // did not touch the field.
    const QString before = QStringLiteral("anterior");
    const QStringList none;
    QTest::newRow("40 characters")
        << Service::Answers << httpResponse(200, "OK", kGoodBody) << false
        << QString::fromLatin1(kPassword40) << true << none << none;
    QTest::newRow("longer body") << Service::Answers
                                 << httpResponse(200, "OK", kGoodBody + "0123456789") << false
                                 << QString::fromLatin1(kPassword40) << true << none << none;
    // What follows offset 14 is taken even if it is shorter than 40 characters, here "abc".
    QTest::newRow("any 2xx status") << Service::Answers
                                    << httpResponse(203, "Non-Authoritative",
                                                    "2640"
                                                    "0123456789"
                                                    "abc")
                                    << false << "abc" << true << none << none;
    // The line break must survive in the field, since the password has to reach the printer as the
    // service gave it.
    QTest::newRow("line break in the password") << Service::Answers
                                                << httpResponse(200, "OK",
                                                                "2640"
                                                                "0123456789"
                                                                "ab\r\ncd")
                                                << false << "ab\r\ncd" << true << none << none;
    // 4 + 9 characters end before offset 14, so the password is empty. The field is cleared, no
    // message appears and the button is not enabled.
    QTest::newRow("nine characters, button stays disabled") << Service::Answers
                                                            << httpResponse(200, "OK",
                                                                            "2640"
                                                                            "123456789")
                                                            << false << "" << false << none << none;
    // The same body with the button enabled beforehand: an empty password does not disable it
    // either.
    QTest::newRow("nine characters, button stays enabled") << Service::Answers
                                                           << httpResponse(200, "OK",
                                                                           "2640"
                                                                           "123456789")
                                                           << true << "" << true << none << none;
    QTest::newRow("another version")
        << Service::Answers
        << httpResponse(200, "OK",
                        "2641"
                        "0123456789"
                            + kPassword40)
        << false << before << false << QStringList{"Version no actualizada"} << none;
    QTest::newRow("body shorter than four")
        << Service::Answers << httpResponse(200, "OK", "264") << true << before << true
        << QStringList{"Version no actualizada"} << none;
    // 54 + 65536 characters exceed the limit. The beginning alone would be a good answer, yet the
    // whole is refused with the message for a wrong version.
    QTest::newRow("answer beyond 64 KB")
        << Service::Answers << httpResponse(200, "OK", kGoodBody + QByteArray(64 * 1024, 'x'))
        << true << before << true << QStringList{"Version no actualizada"} << none;
    // The redirect is reported, not followed. Following it would lead to another port and to a
    // different error.
    QTest::newRow("redirect") << Service::Answers
                              << httpResponse(302, "Found", "",
                                              "Location: http://127.0.0.1:1/fp/cons.php\r\n")
                              << false << before << false << none << QStringList{"HTTP 302 Found"};
    // The body starts with the right version, which shows that the status is judged before the
    // body is looked at.
    QTest::newRow("not found") << Service::Answers
                               << httpResponse(404, "Not Found", "2640" + kGoodBody) << false
                               << before << false << none << QStringList{"HTTP 404 Not Found"};
    QTest::newRow("server error") << Service::Answers
                                  << httpResponse(500, "Internal Server Error", "") << false
                                  << before << false << none
                                  << QStringList{"HTTP 500 Internal Server Error"};
    QTest::newRow("slow service") << Service::Silent << QByteArray() << false << before << false
                                  << none
                                  << QStringList{
                                         "Sin respuesta del servicio de claves (tiempo agotado)"};
    QTest::newRow("connection refused") << Service::Refused << QByteArray() << false << before
                                        << false << none << QStringList{"Connection refused"};
}

void TestPasswordFlow::serviceAnswers()
{
    QFETCH(Service, service);
    QFETCH(QByteArray, response);
    QFETCH(bool, button9Before);
    QFETCH(QString, passcom);
    QFETCH(bool, button9);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, errors);

    ServiceStandIn standIn(response);
    QVERIFY(standIn.listen());
    QString base = standIn.base();
    if (service == Service::Refused)
        base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    if (service == Service::Silent)
        flow().setRequestTimeout(300ms);
    qputenv(fiscal::kServiceUrlVariable, base.toUtf8());
    m_printer->answerWith({goodReply()});
    fiscal::setProgramText(*control<QLineEdit>("passcom"), QStringLiteral("anterior"));
    control<QPushButton>("Button9")->setEnabled(button9Before);

    pressObtenerPass();

    QCOMPARE(m_reporter.messages, messages);
    QCOMPARE(m_reporter.errors, errors);
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("VOR0001234"));
    QCOMPARE(control<QLineEdit>("passcom")->text(), passcom);
    QCOMPARE(control<QPushButton>("Button9")->isEnabled(), button9);
    QCOMPARE(standIn.heads.size(), service == Service::Refused ? 0 : 1);
}

void TestPasswordFlow::requestLineAndHeaders()
{
    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::kServiceUrlVariable, service.base().toUtf8());
    m_printer->answerWith({goodReply()});

    pressObtenerPass();

    QCOMPARE(service.heads.size(), 1);
    const QList<QByteArray> lines = service.heads[0].split('\n');
    QCOMPARE(lines[0], QByteArray("GET /fp/cons.php?s=VOR0001234 HTTP/1.1\r"));
    QVERIFY2(lines.contains("Accept: text/html, */*\r"), service.heads[0]);
    QVERIFY2(lines.contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r"),
             service.heads[0]);
    QVERIFY2(lines.contains("Host: 127.0.0.1:" + service.base().section(':', 2).toLatin1() + "\r"),
             service.heads[0]);
}

void TestPasswordFlow::fetchedPasswordIsSentMasked()
{
    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::kServiceUrlVariable, service.base().toUtf8());
    m_printer->answerWith({goodReply()});
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { logged.append(text); });

    pressObtenerPass();
    auto *passcom = control<QLineEdit>("passcom");
    QCOMPARE(passcom->text(), QString::fromLatin1(kPassword40));
    QCOMPARE(passcom->echoMode(), QLineEdit::Password);
    QVERIFY(!passcom->displayText().contains(QLatin1String(kPassword40.left(4))));
    auto *button9 = control<QPushButton>("Button9");
    QVERIFY(button9->isEnabled());

    const qsizetype before = m_printer->received().size();
    button9->click();
    qInstallMessageHandler(previous);

    QVERIFY(!button9->isEnabled());
    QCOMPARE(passcom->text(), QString::fromLatin1(kPassword40));
    const QString echo = control<QLineEdit>("edenvio")->text();
    QVERIFY2(echo.startsWith("[STX]") && echo.contains("[187][FS]" + QString(40, '*') + "[ETX]"),
             qPrintable(echo));
    QVERIFY(!echo.contains(QLatin1String(kPassword40.left(4))));
    QTRY_VERIFY(m_printer->received().size() > before);
    const QByteArray frame = m_printer->received().mid(before);
    QVERIFY2(frame.startsWith('\x02')
                 && frame.mid(2).startsWith("\xbb" + kFS + kPassword40 + '\x03'),
             frame.toHex());
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_reporter.errors, QStringList());
    for (const QString &text : logged)
        QVERIFY2(!text.contains(QLatin1String(kPassword40)), qPrintable(text));

    // A disabled button sends nothing more.
    button9->click();
    QCOMPARE(m_printer->received().size(), frame.size() + before);
}

void TestPasswordFlow::serviceSetting_data()
{
    QTest::addColumn<QByteArray>("setting"); // empty: not set
    QTest::newRow("not set") << QByteArray();
    QTest::newRow("not http") << QByteArray("ftp://127.0.0.1:21");
    // The address has no scheme in front, so it is not accepted as that of a service.
    QTest::newRow("no host") << QByteArray("127.0.0.1:8080");
}

void TestPasswordFlow::serviceSetting()
{
    QFETCH(QByteArray, setting);
    if (!setting.isEmpty())
        qputenv(fiscal::kServiceUrlVariable, setting);
    m_printer->answerWith({goodReply()});

    pressObtenerPass();

    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("VOR0001234"));
    QCOMPARE(m_reporter.messages.size(), 1);
    QVERIFY2(m_reporter.messages[0].contains(QLatin1String(fiscal::kServiceUrlVariable)),
             qPrintable(m_reporter.messages[0]));
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLineEdit>("passcom")->text(), QString());
    QVERIFY(!control<QPushButton>("Button9")->isEnabled());
}

void TestPasswordFlow::noPortOpen()
{
    m_form->serialLink().ClosePort();
    flow().setReplyTimeout(300ms);

    pressObtenerPass();

    QCOMPARE(m_reporter.messages,
             (QStringList{"Unable to write port", "Sin respuesta de la impresora"}));
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
}

void TestPasswordFlow::closingDuringPrinterWait()
{
    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::kServiceUrlVariable, service.base().toUtf8());
    constexpr auto kLongWait = 60s;
    flow().setReplyTimeout(kLongWait);
    m_form->show();
    // The printer stays silent; the operator closes the window once the query is out.
    m_printer->onFrame([this] { QTimer::singleShot(0, m_form.get(), &QWidget::close); });

    QElapsedTimer elapsed;
    elapsed.start();
    pressObtenerPass();
    QVERIFY(elapsed.elapsed() < std::chrono::milliseconds(kLongWait).count());

    QVERIFY(m_form->isClosing());
    QCoreApplication::processEvents();
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(service.heads.size(), 0);
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
}

void TestPasswordFlow::closingDuringRequest()
{
    ServiceStandIn service{QByteArray()};
    QVERIFY(service.listen());
    qputenv(fiscal::kServiceUrlVariable, service.base().toUtf8());
    constexpr auto kLongWait = 60s;
    flow().setRequestTimeout(kLongWait);
    m_printer->answerWith({goodReply()});
    m_form->show();
    service.onRequest = [this] { QTimer::singleShot(0, m_form.get(), &QWidget::close); };

    QElapsedTimer elapsed;
    elapsed.start();
    pressObtenerPass();
    QVERIFY(elapsed.elapsed() < std::chrono::milliseconds(kLongWait).count());

    QVERIFY(m_form->isClosing());
    QCOMPARE(service.heads.size(), 1);
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLineEdit>("passcom")->text(), QString());
    QVERIFY(!control<QPushButton>("Button9")->isEnabled());
}

QTEST_MAIN(TestPasswordFlow)
#include "test_password_flow.moc"
