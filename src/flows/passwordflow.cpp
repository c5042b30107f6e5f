#include "flows/passwordflow.h"

#include "base/fiscalerror.h"
#include "base/messagereporter.h"
#include "commands/network.h"
#include "commands/reports.h"
#include "flows/consolewait.h"
#include "flows/flowcontrols.h"
#include "flows/windowclosing.h"
#include "link/printerlink.h"
#include "provisioning/password.h"
#include "provisioning/singleget.h"
#include "settings/settings.h"

namespace fiscal {

namespace {

const QString kVersionRefused = QStringLiteral("Version no actualizada");
// The answer's body is read up to this many bytes; only its first 54 characters matter.
constexpr qsizetype kAnswerLimit = qsizetype{64} * 1024;

const QString kServiceSilent =
    QStringLiteral("Sin respuesta del servicio de claves (tiempo agotado)");

QString serviceSettingMessage(const settings::Value &setting)
{
    if (!setting.isSet())
        return QStringLiteral(
                   "No se indico el servicio de claves: escriba la clave %1 en el archivo de "
                   "configuracion %2 o defina la variable de entorno %3 (por ejemplo "
                   "https://servidor.ejemplo)")
            .arg(QLatin1String(settings::kServiceUrlKey), settings::userFile(),
                 QLatin1String(settings::kServiceUrlVariable));
    return settings::malformedMessage(setting,
                                      QStringLiteral("se espera una direccion http:// o https://, "
                                                     "por ejemplo https://servidor.ejemplo"));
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
      m_replyStep(dependencies.link, dependencies.reporter, dependencies.closing,
                  dependencies.input)
{
}

void PasswordFlow::fetch(const Controls &controls)
{
    if (!m_replyStep.sendAndWait(commands::btSerialPayload(), m_replyTimeout))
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
    if (!kept.problem.isEmpty())
        return kept.problem;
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

    const settings::Value serviceSetting = settings::serviceUrl();
    const QString serviceBase = serviceSetting.text;
    if (!usableServiceBase(serviceBase)) {
        reporter.showMessage(serviceSettingMessage(serviceSetting));
        return;
    }
    const Answer answer = get(provisioningUrl(serviceBase, controls.lserial.text()));
    switch (answer.kind) {
    case Answer::Kind::Body:
        break;
    case Answer::Kind::TooLong:
        // Only the first 54 characters matter: a longer answer is not the service's.
        reporter.showMessage(kVersionRefused);
        return;
    case Answer::Kind::Failed:
        throw FiscalError(answer.errorText);
    case Answer::Kind::WindowClosing:
        return;
    }

    const std::optional<QString> password = passwordFromAnswer(answer.body);
    if (!password) {
        reporter.showMessage(kVersionRefused);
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
    switch (waitInConsole(
        m_input, m_requestTimeout, [&request] { return request.isFinished(); },
        [this] { return m_closing.isClosing(); }, OperatorInput::Held)) {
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
