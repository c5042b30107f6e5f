#pragma once
// "Obtener PASS" and "Envar Pass": the printer's serial number is read back from its reply
// to 0x80, the communication password is fetched from the provisioning service by that
// number and handed to the printer with 0xBB.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace fiscal {

using namespace std::chrono_literals;

class TForm1;

// How long the flow waits for the printer's reply to 0x80, and for the service.
inline constexpr std::chrono::milliseconds kSerialReplyTimeout = 15s;
inline constexpr std::chrono::milliseconds kProvisioningTimeout = 15s;

// Scheme and host (and port) of the provisioning service, for example http://127.0.0.1:8080;
// the settings files' provisioning/url when it is not set.
inline constexpr char kServiceUrlVariable[] = "FISCAL_CONSOLE_SERVICE_URL";

// The service answers 200 with a body that starts with this text when it knows the printer.
inline constexpr char kProvisioningVersion[] = "2640";

// The reply text with every "[FS]", whatever its letter case, shown as "|".
QString markFieldSeparators(const QString &replyText);

// From the first "|" on (the "|" included), or from the start when there is none: at most
// 100 characters.
QString takeFieldText(const QString &markedText);

// Splits at "|" the way the printer's serial reply has always been taken apart: characters
// with codes 1 to 32 count as blanks; blanks before the first element and around each "|"
// are absorbed, a blank inside a field splits it in two, and a "|" that is the last
// character of the text adds one empty element at the end.
QStringList splitFields(const QString &takenText);

// Element 3 of the split: the third field after the first FS. Fewer elements throw
// FiscalError("List index out of bounds (3)").
QString serialNumberField(const QStringList &elements);

// The password in the service's answer: characters 15 to 54 of the body read as single-byte
// text (possibly empty), or nullopt when the body does not begin with "2640".
std::optional<QString> passwordFromAnswer(const QByteArray &body);

// The service base, then "/fp/cons.php", then the query s=<serial>. The serial is
// percent-encoded, so whatever the printer's reply holds it can neither change the path nor
// add query keys; letters and digits go out unchanged.
QUrl provisioningUrl(const QString &serviceBase, const QString &serial);

// Whether the service base can be used: an http or https address with a host.
bool usableServiceBase(const QString &serviceBase);

// The text shown for an HTTP status outside 200 to 299, e.g. "HTTP 404 Not Found".
QString httpStatusText(int statusCode, const QString &reasonPhrase);

// 0xBB, FS, the password as Windows-1252 bytes; the echo masks the password bytes.
struct PasswordCommand {
    QByteArray payload;
    qsizetype maskLength = 0;
};
PasswordCommand passwordCommand(const QString &password);

// The two buttons' work. One object per window, a child of it, created on first use; it
// holds only the time-outs, which tests shorten.
class PasswordFlow final : public QObject {
    Q_OBJECT

public:
    struct Controls {
        QLineEdit &respuesta;
        QLabel &lserial;
        QLineEdit &passcom;
        QPushButton &sendButton; // "Envar Pass"
    };

    static PasswordFlow &of(TForm1 &window);

    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // "Obtener PASS".
    void fetch(const Controls &controls);
    // "Envar Pass".
    void send(const Controls &controls);

private:
    explicit PasswordFlow(TForm1 &window);

    struct Answer;
    Answer get(const QUrl &url);

    TForm1 &m_window;
    std::chrono::milliseconds m_replyTimeout = kSerialReplyTimeout;
    std::chrono::milliseconds m_requestTimeout = kProvisioningTimeout;
};

} // namespace fiscal
