// "Obtener PASS" and "Envar Pass" pressed in the window, against a printer on a
// pseudo-terminal and a provisioning service on 127.0.0.1.

#include "flows/passwordflow.h"
#include "history/historytext.h"
#include "link/traffic.h"
#include "settings/settings.h"
#include "support/controls.h"
#include "support/files.h"
#include "support/flowtestsupport.h"
#include "support/notation.h"
#include "support/recording.h"
#include "support/servicestandin.h"
#include "support/writefailure.h"
#include "widgets/tform1.h"
#include "widgets/typinglimit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using fiscal::TForm1;

namespace {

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
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

const QByteArray kPassword40 = "Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-";
const QByteArray kGoodBody = "2640"
                             "05/03/2024"
                             + kPassword40;

QByteArray goodReply()
{
    return printerReply({"0080", "0400", "0000", "VOR0001234", "12"});
}

enum class Service { Answers, Silent, Refused };

} // namespace

Q_DECLARE_METATYPE(Service)

class TestPasswordFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void printerReplies_data();
    void printerReplies();
    void serviceAnswers_data();
    void serviceAnswers();
    void requestLineAndHeaders();
    void fetchedPasswordIsSentMasked();
    void serviceSetting_data();
    void serviceSetting();
    void unreachableServiceFromTheFile();
    void noPortOpen();
    void deviceGoesAwayDuringTheReplyWait();
    void closingDuringPrinterWait();
    void closingDuringRequest();
    void waitingShowsInTheStatusBar();
    void waitingForTheServiceShows();

private:
    template <typename T>
    T *control(const char *name) const
    {
        return findControl<T>(*m_form, name);
    }
    fiscal::PasswordFlow &flow() { return m_form->passwordFlow(); }
    void pressObtenerPass() { control<QPushButton>("Button38")->click(); }

    RecordingReporter m_reporter;
    RecordingPause m_pause;
    QTemporaryDir m_ports;
    // Empty: the service is named by the variable alone, never by a settings file of the
    // machine the test runs on.
    QTemporaryDir m_noSettings;
    std::unique_ptr<PrinterSide> m_printer;
    std::unique_ptr<TForm1> m_form;
};

void TestPasswordFlow::initTestCase()
{
    QVERIFY(m_noSettings.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_noSettings.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_noSettings.path()));
}

void TestPasswordFlow::init()
{
    m_reporter = {};
    m_pause = {};
    m_printer = std::make_unique<PrinterSide>();
    QVERIFY(m_printer->isValid());
    QVERIFY(QFile::link(m_printer->devicePath(),
                        QDir(m_ports.path()).filePath(QStringLiteral("COM7"))));
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.path().toLocal8Bit());
    // An address the flow accepts, so that it goes on to ask the printer; the tests that
    // reach the service name their own.
    qputenv(fiscal::settings::kServiceUrlVariable, "http://127.0.0.1:1");
    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    m_form->buildPages();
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
    qunsetenv(fiscal::settings::kServiceUrlVariable);
}

void TestPasswordFlow::printerReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("respuesta");
    QTest::addColumn<QString>("lserial");
    QTest::addColumn<QString>("target"); // the request's target; empty: no request
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");

    // The time-out below is 1 s for a reply that never ends.
    const QStringList noReply{
        "Sin respuesta de la impresora\n\nLa impresora no terminó su respuesta a «Obtener PASS» "
        "en 1 s. Compruebe que está encendida y conectada a este puerto, y que «Puerto» tiene el "
        "número del suyo."};
    QTest::newRow("good reply") << goodReply() << "[STX]50080|0400|0000|VOR0001234|12[ETX]0A1B"
                                << "VOR0001234"
                                << "/fp/cons.php?s=VOR0001234" << QStringList{} << QStringList{};
    QTest::newRow("serial as the last field")
        << printerReply({"0080", "0400", "0000", "VOR0001234"})
        << "[STX]50080|0400|0000|VOR0001234[ETX]0A1B"
        << "VOR0001234[ETX]0A1B"
        << "/fp/cons.php?s=VOR0001234%5BETX%5D0A1B" << QStringList{} << QStringList{};
    QTest::newRow("blank in an early field")
        << printerReply({"0080", "04 00", "0000", "VOR0001234", "12"})
        << "[STX]50080|04 00|0000|VOR0001234|12[ETX]0A1B"
        << "0000"
        << "/fp/cons.php?s=0000" << QStringList{} << QStringList{};
    QTest::newRow("delimiters in the serial")
        << printerReply({"0080", "0400", "0000", "A=B?C/D;E", "12"})
        << "[STX]50080|0400|0000|A=B?C/D;E|12[ETX]0A1B"
        << "A=B?C/D;E"
        << "/fp/cons.php?s=A%3DB%3FC%2FD%3BE" << QStringList{} << QStringList{};
    QTest::newRow("no FS") << printerReply({"0080ABCDEF"}) << "[STX]50080ABCDEF[ETX]0A1B"
                           << "Serial"
                           << "" << QStringList{} << QStringList{"List index out of bounds (3)"};
    QTest::newRow("cut reply") << printerReply({"0080", "0400", "00"})
                               << "[STX]50080|0400|00[ETX]0A1B"
                               << "Serial"
                               << "" << QStringList{}
                               << QStringList{"List index out of bounds (3)"};
    QTest::newRow("silence") << QByteArray() << ""
                             << "Serial"
                             << "" << noReply << QStringList{};
    QTest::newRow("ETX before position 10") << QByteArray("\x02"
                                                          "D\x03"
                                                          "0109")
                                            << "[STX]D[ETX]0109"
                                            << "Serial"
                                            << "" << noReply << QStringList{};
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
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
    if (!reply.isEmpty())
        m_printer->answerWith({reply});
    // Long enough for the reply that does not end the wait to show (a tick, then its read
    // window of up to 100 ms), short enough for the test.
    if (!fiscal::replyEnded(fiscal::RenderTraffic(reply)))
        flow().setReplyTimeout(1s);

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
    QTest::addColumn<bool>("button9Before");
    QTest::addColumn<QString>("passcom");
    QTest::addColumn<bool>("button9");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("errors");

    const QString before = QStringLiteral("anterior");
    const QStringList none;
    QTest::newRow("40 characters")
        << Service::Answers << httpResponse(200, "OK", kGoodBody) << false
        << QString::fromLatin1(kPassword40) << true << none << none;
    QTest::newRow("longer body") << Service::Answers
                                 << httpResponse(200, "OK", kGoodBody + "0123456789") << false
                                 << QString::fromLatin1(kPassword40) << true << none << none;
    QTest::newRow("any 2xx status") << Service::Answers
                                    << httpResponse(203, "Non-Authoritative",
                                                    "2640"
                                                    "0123456789"
                                                    "abc")
                                    << false << "abc" << true << none << none;
    QTest::newRow("line break in the password") << Service::Answers
                                                << httpResponse(200, "OK",
                                                                "2640"
                                                                "0123456789"
                                                                "ab\r\ncd")
                                                << false << "ab\r\ncd" << true << none << none;
    QTest::newRow("nine characters, button stays disabled") << Service::Answers
                                                            << httpResponse(200, "OK",
                                                                            "2640"
                                                                            "123456789")
                                                            << false << "" << false << none << none;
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
    QTest::newRow("answer beyond 64 KB")
        << Service::Answers << httpResponse(200, "OK", kGoodBody + QByteArray(64 * 1024, 'x'))
        << true << before << true << QStringList{"Version no actualizada"} << none;
    QTest::newRow("redirect") << Service::Answers
                              << httpResponse(302, "Found", "",
                                              "Location: http://127.0.0.1:1/fp/cons.php\r\n")
                              << false << before << false << none << QStringList{"HTTP 302 Found"};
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
    qputenv(fiscal::settings::kServiceUrlVariable, base.toUtf8());
    m_printer->answerWith({goodReply()});
    fiscal::setProgramText(*control<QLineEdit>("passcom"), QStringLiteral("anterior"));
    control<QPushButton>("Button9")->setEnabled(button9Before);

    pressObtenerPass();

    // The first line is the service's own verdict; below it, why and what to do: the address
    // asked, where it came from and where to change it.
    const QString address = "Dirección consultada:\n  " + base
                            + "/fp/cons.php?s=VOR0001234\nLa dirección viene de la variable de "
                              "entorno FISCAL_CONSOLE_SERVICE_URL. Si no es la correcta, cambie "
                              "esa variable (gana sobre el archivo de configuración).";
    QStringList expectedMessages;
    for (const QString &message : messages)
        expectedMessages.append(message
                                + "\n\nEl servicio respondió, pero su respuesta no empieza por "
                                  "2640: no es un servicio de claves de esta versión, o la "
                                  "dirección lleva a otro servicio. La contraseña no cambió.\n"
                                + address);
    QStringList expectedErrors;
    for (const QString &error : errors)
        expectedErrors.append(error
                              + "\n\nNo se pudo obtener la contraseña del servicio de claves. "
                                "Compruebe que el servicio funciona y que este equipo llega a él "
                                "(la red, un cortafuegos).\n"
                              + address);
    QCOMPARE(m_reporter.messages, expectedMessages);
    QCOMPARE(m_reporter.errors, expectedErrors);
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("VOR0001234"));
    QCOMPARE(control<QLineEdit>("passcom")->text(), passcom);
    QCOMPARE(control<QPushButton>("Button9")->isEnabled(), button9);
    QCOMPARE(standIn.heads.size(), service == Service::Refused ? 0 : 1);

    // The history holds the request's address and the answer's status, never the body.
    const fiscal::TrafficHistory &history = m_form->trafficHistory();
    QStringList serviceRows;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (history.row(i).kind == fiscal::TrafficKind::Service)
            serviceRows.append(history.row(i).text);
    }
    QCOMPARE(serviceRows.size(), 2);
    QCOMPARE(serviceRows[0], "solicitud: GET " + base + "/fp/cons.php?s=VOR0001234");
    if (response.isEmpty()) {
        QVERIFY2(serviceRows[1].startsWith("respuesta: sin estado HTTP ("),
                 qPrintable(serviceRows[1]));
    } else {
        const QByteArray statusLine = response.left(response.indexOf('\r'));
        QCOMPARE(serviceRows[1], "respuesta: HTTP " + QString::fromLatin1(statusLine.mid(9)));
    }
    const QByteArray saved = fiscal::historyFile(history, {}, fiscal::DataForm::Readable);
    QVERIFY(!saved.contains(kPassword40));
    QVERIFY(!saved.contains("0123456789"));
}

void TestPasswordFlow::requestLineAndHeaders()
{
    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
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
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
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
                 && frame.mid(2).startsWith(wire("<xBB><FS>") + kPassword40 + '\x03'),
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
    QTest::addColumn<QByteArray>("variable"); // empty: not set
    QTest::addColumn<QByteArray>("file");     // the user's settings file; empty: none
    QTest::addColumn<QString>("message");     // "%1": the user's settings file

    const QString nothingSent = QStringLiteral("No se envió nada a la impresora.");
    QTest::newRow("not set")
        << QByteArray() << QByteArray()
        << "No se indicó la dirección del servicio de claves.\n\n«Obtener PASS» pide la "
           "contraseña a ese servicio. Escriba en el archivo de configuración %1 estas dos "
           "líneas, con la dirección de su servicio:\n[provisioning]\n"
           "url=https://servidor.ejemplo\no defina la variable de entorno "
           "FISCAL_CONSOLE_SERVICE_URL (por ejemplo "
           "FISCAL_CONSOLE_SERVICE_URL=https://servidor.ejemplo). "
               + nothingSent;
    QTest::newRow("not http")
        << QByteArray("ftp://127.0.0.1:21") << QByteArray()
        << "La dirección del servicio de claves no es válida.\n\nLa variable de entorno "
           "FISCAL_CONSOLE_SERVICE_URL no es válida: \"ftp://127.0.0.1:21\" (se espera una "
           "dirección http:// o https://, por ejemplo https://servidor.ejemplo). Corrija la "
           "variable (por ejemplo FISCAL_CONSOLE_SERVICE_URL=https://servidor.ejemplo) o quítela "
           "para usar el archivo de configuración. "
               + nothingSent;
    QTest::newRow("no host in the file")
        << QByteArray() << QByteArray("[provisioning]\n\nurl=127.0.0.1:8080\n")
        << "La dirección del servicio de claves no es válida.\n\nLa entrada url de "
           "[provisioning] del archivo %1, línea 3, no es válida: \"127.0.0.1:8080\" (se espera "
           "una dirección http:// o https://, por ejemplo https://servidor.ejemplo). Corríjala "
           "en ese archivo:\n[provisioning]\nurl=https://servidor.ejemplo\n"
               + nothingSent;
}

// An address that is missing or cannot be used is found before the printer is asked: nothing
// is sent, and the operator is told what to write where.
void TestPasswordFlow::serviceSetting()
{
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);
    qunsetenv(fiscal::settings::kServiceUrlVariable);
    if (!variable.isEmpty())
        qputenv(fiscal::settings::kServiceUrlVariable, variable);
    const QString settingsFile = fiscal::settings::userFile();
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
    if (!file.isEmpty())
        QVERIFY(writeFile(settingsFile, file));
    m_printer->answerWith({goodReply()});

    pressObtenerPass();
    QFile::remove(settingsFile);

    QCOMPARE(m_printer->frameCount(), 0);
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
    QCOMPARE(m_reporter.messages, QStringList{message.arg(settingsFile)});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLineEdit>("passcom")->text(), QString());
    QVERIFY(!control<QPushButton>("Button9")->isEnabled());
}

// A service named by the settings file that cannot be reached: the error names the file and
// its line, and the lines to write there.
void TestPasswordFlow::unreachableServiceFromTheFile()
{
    const QString settingsFile = fiscal::settings::userFile();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    qunsetenv(fiscal::settings::kServiceUrlVariable);
    QVERIFY(QDir().mkpath(QFileInfo(settingsFile).path()));
    QVERIFY(writeFile(settingsFile, "[provisioning]\nurl=" + base.toUtf8() + "\n"));
    m_printer->answerWith({goodReply()});

    pressObtenerPass();
    QFile::remove(settingsFile);

    QCOMPARE(m_reporter.errors.size(), 1);
    const QString error = m_reporter.errors[0];
    QVERIFY2(error.endsWith("\nDirección consultada:\n  " + base
                            + "/fp/cons.php?s=VOR0001234\nLa dirección viene de la entrada url de "
                              "[provisioning] del archivo "
                            + settingsFile
                            + ", línea 2. Si no es la correcta, cámbiela en ese archivo:\n"
                              "[provisioning]\nurl=https://servidor.ejemplo"),
             qPrintable(error));
}

// With the port closed the command cannot be written: the flow ends at once after "Unable to
// write port", without waiting for a reply that cannot come, and the history keeps the frame
// as not sent.
void TestPasswordFlow::noPortOpen()
{
    m_form->Button2Click();
    // A wait for the reply would outlast the test and end in "Sin respuesta de la impresora".
    flow().setReplyTimeout(kLongWait);

    pressObtenerPass();

    QCOMPARE(m_reporter.messages, QStringList{kWriteFailedPortClosed});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(m_pause.pauses, QList<long long>());
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
    QCOMPARE(m_printer->frameCount(), 0);
    const fiscal::TrafficHistory &history = m_form->trafficHistory();
    QVERIFY(history.size() >= 2);
    const fiscal::TrafficRow &frame = history.row(history.size() - 2);
    QCOMPARE(fiscal::directionText(frame), QStringLiteral("No enviado (Obtener PASS)"));
    const QString data = fiscal::dataText(frame, fiscal::DataForm::Readable);
    QVERIFY2(data.startsWith(QLatin1String("[STX]")) && data.contains(QLatin1String("[128][ETX]")),
             qPrintable(data));
    QCOMPARE(fiscal::checkText(frame), QStringLiteral("puerto cerrado"));
    QCOMPARE(fiscal::directionText(history.row(history.size() - 1)), QStringLiteral("Mensaje"));
}

// The printer goes away while the flow waits for its serial number: the wait ends at once with
// the message of a printer that did not answer, not at its time-out.
void TestPasswordFlow::deviceGoesAwayDuringTheReplyWait()
{
    flow().setReplyTimeout(kLongWait);
    m_printer->onFrame([this] { m_printer->hangUp(); });

    pressObtenerPass();

    QCOMPARE(m_reporter.messages,
             QStringList{"Sin respuesta de la impresora\n\nEl puerto se cerró, o el dispositivo "
                         "se desconectó, mientras «Obtener PASS» esperaba la respuesta: ya no "
                         "puede llegar. Compruebe el cable o el adaptador USB y que el puerto "
                         "esté abierto (la barra de abajo lo dice)."});
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
    QVERIFY(control<QLabel>("estadoPuerto")->text().startsWith("Puerto 7 desconectado: "));
    QVERIFY(control<QLabel>("estadoEspera")->isHidden());
}

void TestPasswordFlow::closingDuringPrinterWait()
{
    ServiceStandIn service(httpResponse(200, "OK", kGoodBody));
    QVERIFY(service.listen());
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
    flow().setReplyTimeout(kLongWait);

    closeDuringTheReplyWait(*m_form, *m_printer, m_reporter, [this] { pressObtenerPass(); });
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(service.heads.size(), 0);
    QCOMPARE(control<QLabel>("lserial")->text(), QStringLiteral("Serial"));
}

void TestPasswordFlow::closingDuringRequest()
{
    ServiceStandIn service{QByteArray()};
    QVERIFY(service.listen());
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
    flow().setRequestTimeout(kLongWait);
    m_printer->answerWith({goodReply()});
    m_form->show();
    service.onRequest = [this] { QTimer::singleShot(0, m_form.get(), &QWidget::close); };

    QElapsedTimer elapsed;
    elapsed.start();
    pressObtenerPass();
    QVERIFY(elapsed.elapsed() < kLongWait.count());

    QVERIFY(m_form->isClosing());
    // What it waited for is gone with the wait.
    QVERIFY(control<QLabel>("estadoEspera")->isHidden());
    QCOMPARE(m_form->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(service.heads.size(), 1);
    QCOMPARE(m_printer->frameCount(), 1);
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(control<QLineEdit>("passcom")->text(), QString());
    QVERIFY(!control<QPushButton>("Button9")->isEnabled());
}

namespace {

// What the status bar and the window's cursor showed, each time they changed, while a press
// ran: "<waiting text> | <port text> | <cursor>".
class StatusWatch final : public QObject {
public:
    explicit StatusWatch(QWidget &window) : m_window(window)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start(5ms);
    }
    void look()
    {
        auto *waiting = m_window.findChild<QLabel *>(QStringLiteral("estadoEspera"));
        auto *port = m_window.findChild<QLabel *>(QStringLiteral("estadoPuerto"));
        const bool busy = m_window.cursor().shape() == Qt::BusyCursor;
        const QString seen = (waiting->isVisible() ? waiting->text() : QStringLiteral("-"))
                             + QStringLiteral(" | ") + port->text()
                             + (busy ? QStringLiteral(" | ocupado") : QStringLiteral(" | normal"));
        if (states.isEmpty() || states.constLast() != seen)
            states.append(seen);
    }
    QStringList states;

private:
    QWidget &m_window;
    QTimer m_poll;
};

} // namespace

// While the flow waits for the printer the status bar says so beside the port's state, counted
// down each second, over a busy cursor; all of it goes the moment the wait ends.
void TestPasswordFlow::waitingShowsInTheStatusBar()
{
    flow().setReplyTimeout(2s);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QString port = control<QLabel>("estadoPuerto")->text();
    QVERIFY(port.startsWith(QStringLiteral("Puerto 7 abierto: ")));
    StatusWatch watch(*m_form);
    watch.look();

    pressObtenerPass();
    watch.look();

    const QString idle = "- | " + port + " | normal";
    const QString waiting =
        "Esperando la respuesta de la impresora (Obtener PASS): %1 s | " + port + " | ocupado";
    QCOMPARE(watch.states.constFirst(), idle);
    QCOMPARE(watch.states.value(1), waiting.arg(2));
    QVERIFY2(watch.states.contains(waiting.arg(1)), qPrintable(watch.states.join('\n')));
    QCOMPARE(watch.states.constLast(), idle);
    for (const QString &state : std::as_const(watch.states))
        QVERIFY2(state == idle || state == waiting.arg(2) || state == waiting.arg(1),
                 qPrintable(state));
    QCOMPARE(m_reporter.messages,
             QStringList{"Sin respuesta de la impresora\n\nLa impresora no terminó su respuesta a "
                         "«Obtener PASS» en 2 s. Compruebe que está encendida y conectada a este "
                         "puerto, y que «Puerto» tiene el número del suyo."});
}

// The request to the service is counted down the same way.
void TestPasswordFlow::waitingForTheServiceShows()
{
    ServiceStandIn service{QByteArray()};
    QVERIFY(service.listen());
    qputenv(fiscal::settings::kServiceUrlVariable, service.base().toUtf8());
    flow().setRequestTimeout(2s);
    m_printer->answerWith({goodReply()});
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    StatusWatch watch(*m_form);

    pressObtenerPass();
    watch.look();

    QStringList service2;
    for (const QString &state : std::as_const(watch.states)) {
        if (state.startsWith(QStringLiteral("Consultando")))
            service2.append(state.section(QStringLiteral(" | "), 0, 0) + " | "
                            + state.section(QStringLiteral(" | "), 2));
    }
    QVERIFY2(!service2.isEmpty(), qPrintable(watch.states.join('\n')));
    QCOMPARE(service2.constFirst(),
             QStringLiteral("Consultando el servicio de claves: 2 s | ocupado"));
    QVERIFY(watch.states.constLast().startsWith(QStringLiteral("- | Puerto 7 abierto: ")));
    QVERIFY(watch.states.constLast().endsWith(QStringLiteral(" | normal")));
    QCOMPARE(m_reporter.errors.size(), 1);
    QVERIFY(m_reporter.errors[0].startsWith(
        "Sin respuesta del servicio de claves (tiempo agotado)\n\n"));
}

QTEST_MAIN(TestPasswordFlow)
#include "test_password_flow.moc"
