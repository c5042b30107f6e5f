#include "flows/passwordflow.h"

#include "base/fiscalerror.h"
#include "base/messagereporter.h"
#include "commands/network.h"
#include "commands/reports.h"
#include "flows/consolewait.h"
#include "flows/flowcontrols.h"
#include "flows/waitcountdown.h"
#include "flows/windowclosing.h"
#include "link/printerlink.h"
#include "provisioning/password.h"
#include "provisioning/singleget.h"
#include "settings/settings.h"

namespace fiscal {

namespace {

const QString kVersionRefused = QStringLiteral("Version no actualizada");
// The button's caption, as the operator is told what the flow waits for.
const QString kFlowName = QStringLiteral("Obtener PASS");
// The answer's body is read up to this many bytes; only its first 54 characters matter.
constexpr qsizetype kAnswerLimit = qsizetype{64} * 1024;

const QString kServiceSilent =
    QStringLiteral("Sin respuesta del servicio de claves (tiempo agotado)");
const QString kServiceExample = QStringLiteral("https://servidor.ejemplo");

// "[provisioning]" and "url=https://servidor.ejemplo", each on its line.
QString serviceLines()
{
    return settings::iniLines(QLatin1String(settings::kServiceUrlKey), kServiceExample);
}

// The address is missing or cannot be used. Before the printer is asked, nothing has been sent
// to it yet; after its serial query (a replayed step), only the password stays as it was.
enum class PrinterAsked { No, Yes };
QString serviceSettingMessage(const settings::Value &setting, PrinterAsked asked = PrinterAsked::No)
{
    const QString variable = QLatin1String(settings::kServiceUrlVariable);
    const QString nothingSent = asked == PrinterAsked::No
                                    ? QStringLiteral("No se envió nada a la impresora.")
                                    : QStringLiteral("La contraseña no cambió.");
    if (!setting.isSet()) {
        return QStringLiteral("No se indicó la dirección del servicio de claves.\n\n"
                              "«Obtener PASS» pide la contraseña a ese servicio. Escriba en el "
                              "archivo de configuración %1 estas dos líneas, con la dirección "
                              "de su servicio:\n%2\no defina la variable de entorno %3 (por "
                              "ejemplo %3=%4). %5")
            .arg(settings::userFile(), serviceLines(), variable, kServiceExample, nothingSent);
    }
    QString text = QStringLiteral("La dirección del servicio de claves no es válida.\n\n")
                   + settings::malformedMessage(
                       setting, QStringLiteral("se espera una dirección http:// o https://, por "
                                               "ejemplo %1")
                                    .arg(kServiceExample));
    if (!setting.variable.isEmpty()) {
        text += QStringLiteral(" Corrija la variable (por ejemplo %1=%2) o quítela para usar el "
                               "archivo de configuración. ")
                    .arg(variable, kServiceExample);
    } else {
        text += QStringLiteral(" Corríjala en ese archivo:\n%1\n").arg(serviceLines());
    }
    return text + nothingSent;
}

// Where the request went, where that address came from, and where it is changed: a variable
// wins over the settings files.
QString serviceAddressText(const QUrl &url, const settings::Value &setting)
{
    QString text = QStringLiteral("Dirección consultada:\n  %1\nLa dirección viene de %2.")
                       .arg(url.toDisplayString(QUrl::RemoveUserInfo), setting.origin());
    if (!setting.variable.isEmpty()) {
        return text
               + QStringLiteral(" Si no es la correcta, cambie esa variable (gana sobre el "
                                "archivo de configuración).");
    }
    return text
           + QStringLiteral(" Si no es la correcta, cámbiela en ese archivo:\n%1")
                 .arg(serviceLines());
}

// The service could not be asked, or did not answer in time, or answered with an error.
QString unreachableText(const QString &error, const QUrl &url, const settings::Value &setting)
{
    return error
           + QStringLiteral("\n\nNo se pudo obtener la contraseña del servicio de claves. "
                            "Compruebe que el servicio funciona y que este equipo llega a él "
                            "(la red, un cortafuegos).\n")
           + serviceAddressText(url, setting);
}

// The service answered, but not as the provisioning service of this version does.
QString refusedText(const QUrl &url, const settings::Value &setting)
{
    return kVersionRefused
           + QStringLiteral("\n\nEl servicio respondió, pero su respuesta no empieza por %1: no "
                            "es un servicio de claves de esta versión, o la dirección lleva a "
                            "otro servicio. La contraseña no cambió.\n")
                 .arg(QLatin1String(kProvisioningVersion))
           + serviceAddressText(url, setting);
}

QString answerStatusText(const SingleGet::Result &result)
{
    switch (result.kind) {
    case SingleGet::Result::Kind::Body:
    case SingleGet::Result::Kind::TooLong:
    case SingleGet::Result::Kind::Status: {
        QString text = QStringLiteral("respuesta: HTTP %1").arg(result.status);
        if (!result.reason.isEmpty())
            text += QLatin1Char(' ') + result.reason;
        return text;
    }
    case SingleGet::Result::Kind::Failed:
    case SingleGet::Result::Kind::Pending:
        break;
    }
    return QStringLiteral("respuesta: sin estado HTTP (%1)").arg(result.errorText);
}

} // namespace

struct PasswordFlow::Answer {
    enum class Kind { Body, TooLong, Failed, WindowClosing };
    Kind kind = Kind::Failed;
    QByteArray body;
    QString errorText;
};

PasswordFlow::PasswordFlow(const Dependencies &dependencies)
    : m_link(dependencies.link), m_reporter(dependencies.reporter), m_closing(dependencies.closing),
      m_input(dependencies.input), m_noteService(dependencies.noteService),
      m_waiting(dependencies.waiting),
      m_replyStep(dependencies.link, dependencies.reporter, dependencies.closing,
                  dependencies.input, dependencies.waiting)
{
}

void PasswordFlow::fetch(const Controls &controls)
{
    // The service's address is made sure of before the printer is asked: without one, the
    // serial number would serve nothing.
    const settings::Value serviceSetting = settings::serviceUrl();
    if (!usableServiceBase(serviceSetting.text)) {
        m_reporter.showMessage(serviceSettingMessage(serviceSetting));
        return;
    }

    if (!m_replyStep.sendAndWait(commands::btSerialPayload(), m_replyTimeout, kFlowName))
        return;
    takeSerialAndFetch(controls, m_reporter);
}

QString PasswordFlow::fetchFromReply(const Controls &controls)
{
    // What the window's flow shows in a box becomes the step's verdict.
    class Kept final : public MessageReporter {
    public:
        void showMessage(const QString &text) override { problem = text; }
        void showError(const QString &text) override { problem = text; }
        QString problem;
    };
    Kept kept;
    try {
        takeSerialAndFetch(controls, kept);
    } catch (const FiscalError &error) {
        return error.text();
    }
    // A step's verdict is one line: the box's paragraphs and lines run on in it.
    if (!kept.problem.isEmpty())
        return QString(kept.problem)
            .replace(QStringLiteral("\n\n"), QStringLiteral(" — "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (m_closing.isClosing())
        return QStringLiteral("la consola se cierra");
    if (controls.passcom.text().isEmpty())
        return QStringLiteral("el servicio de claves dio una clave vacía");
    return {};
}

void PasswordFlow::takeSerialAndFetch(const Controls &controls, MessageReporter &reporter)
{
    const QString marked = markFieldSeparators(controls.respuesta.text());
    if (marked != controls.respuesta.text())
        controls.respuesta.setText(marked);
    controls.lserial.setText(serialNumberField(splitFields(takeFieldText(marked))));

    // Read again: a step of a sequence comes here without fetch(), and the setting read here is
    // the one that names the request and its failures.
    const settings::Value serviceSetting = settings::serviceUrl();
    if (!usableServiceBase(serviceSetting.text)) {
        reporter.showMessage(serviceSettingMessage(serviceSetting, PrinterAsked::Yes));
        return;
    }
    const QUrl url = provisioningUrl(serviceSetting.text, controls.lserial.text());
    const Answer answer = get(url);
    switch (answer.kind) {
    case Answer::Kind::Body:
        break;
    case Answer::Kind::TooLong:
        // Only the first 54 characters matter: a longer answer is not the service's.
        reporter.showMessage(refusedText(url, serviceSetting));
        return;
    case Answer::Kind::Failed:
        // The error box keeps the request's own error text as its first line.
        throw FiscalError(unreachableText(answer.errorText, url, serviceSetting));
    case Answer::Kind::WindowClosing:
        return;
    }

    const std::optional<QString> password = passwordFromAnswer(answer.body);
    if (!password) {
        reporter.showMessage(refusedText(url, serviceSetting));
        return;
    }
    controls.passcom.setText(*password);
    if (!controls.passcom.text().isEmpty())
        controls.sendButton.setEnabled(true);
}

void PasswordFlow::send(const Controls &controls)
{
    controls.sendButton.setEnabled(false);
    const commands::MaskedPayload command = commands::button9Payload(controls.passcom.text());
    m_link.SendCommand(command.payload, command.maskLength);
}

PasswordFlow::Answer PasswordFlow::get(const QUrl &url)
{
    // Sent once, on a connection of its own, and read up to kAnswerLimit bytes of body.
    SingleGet request(
        url,
        {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}},
        kAnswerLimit);
    // An address may carry a user name and password of its own: they stay out as well.
    if (m_noteService)
        m_noteService(QStringLiteral("solicitud: GET ")
                      + url.toDisplayString(QUrl::RemoveUserInfo));
    request.start();
    // The window keeps painting but takes no input until the service has answered; the
    // close request gets through and ends the wait at once.
    WaitEnd end = WaitEnd::Quitting;
    {
        const WaitCountdown countdown(m_waiting, kServiceWaitText, m_requestTimeout);
        end = waitInConsole(
            m_input, m_requestTimeout, [&request] { return request.isFinished(); },
            [this] { return m_closing.isClosing(); }, OperatorInput::Held);
    }
    switch (end) {
    case WaitEnd::Met:
        break;
    case WaitEnd::TimedOut:
        request.abort();
        if (m_noteService)
            m_noteService(QStringLiteral("respuesta: sin estado HTTP (tiempo agotado)"));
        return {Answer::Kind::Failed, {}, kServiceSilent};
    case WaitEnd::Quitting:
        // The window was closed, or the application is quitting; what the operator did
        // meanwhile has been dropped with the wait.
        request.abort();
        return {Answer::Kind::WindowClosing, {}, {}};
    }

    const SingleGet::Result &result = request.result();
    if (m_noteService)
        m_noteService(answerStatusText(result));
    switch (result.kind) {
    case SingleGet::Result::Kind::Body:
        return {Answer::Kind::Body, result.body, {}};
    case SingleGet::Result::Kind::TooLong:
        return {Answer::Kind::TooLong, {}, {}};
    case SingleGet::Result::Kind::Status:
        return {Answer::Kind::Failed, {}, httpStatusText(result.status, result.reason)};
    case SingleGet::Result::Kind::Failed:
    case SingleGet::Result::Kind::Pending:
        break;
    }
    return {Answer::Kind::Failed, {}, result.errorText};
}

} // namespace fiscal
