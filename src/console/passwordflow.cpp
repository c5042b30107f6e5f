#include "console/passwordflow.h"

#include "base/fiscalerror.h"
#include "commands/encoding.h"
#include "commands/reports.h"
#include "console/typinglimit.h"
#include "console/windowclosing.h"
#include "flows/password.h"
#include "link/messagereporter.h"
#include "link/printerlink.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace fiscal {

namespace {

const QString kVersionRefused = QStringLiteral("Version no actualizada");
const QString kServiceSilent =
    QStringLiteral("Sin respuesta del servicio de claves (tiempo agotado)");

QString serviceSettingMessage(const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral(
                   "No se indico el servicio de claves: defina la variable de entorno %1 "
                   "(por ejemplo https://servidor.ejemplo)")
            .arg(QLatin1String(kServiceUrlVariable));
    return QStringLiteral(
               "La variable de entorno %1 no es una direccion http:// o https:// valida: %2")
        .arg(QLatin1String(kServiceUrlVariable), value);
}

} // namespace

struct PasswordFlow::Answer {
    enum class Kind { Body, Failed, WindowClosing };
    Kind kind = Kind::Failed;
    QByteArray body;
    QString errorText;
};

PasswordFlow::PasswordFlow(const Dependencies &dependencies)
    : m_link(dependencies.link), m_reporter(dependencies.reporter), m_http(dependencies.http),
      m_closing(dependencies.closing),
      m_replyStep(dependencies.link, dependencies.reporter, dependencies.closing)
{
}

void PasswordFlow::fetch(const Controls &controls)
{
    if (!m_replyStep.sendAndWait(commands::btSerialPayload(), m_replyTimeout))
        return;

    const QString marked = markFieldSeparators(controls.respuesta.text());
    if (marked != controls.respuesta.text())
        controls.respuesta.setText(marked);
    controls.lserial.setText(serialNumberField(splitFields(takeFieldText(marked))));

    const QString serviceBase = qEnvironmentVariable(kServiceUrlVariable);
    if (!usableServiceBase(serviceBase)) {
        m_reporter.showMessage(serviceSettingMessage(serviceBase));
        return;
    }
    const Answer answer = get(provisioningUrl(serviceBase, controls.lserial.text()));
    switch (answer.kind) {
    case Answer::Kind::Body:
        break;
    case Answer::Kind::Failed:
        throw FiscalError(answer.errorText);
    case Answer::Kind::WindowClosing:
        return;
    }

    const std::optional<QString> password = passwordFromAnswer(answer.body);
    if (!password) {
        m_reporter.showMessage(kVersionRefused);
        return;
    }
    setProgramText(controls.passcom, *password);
    if (!controls.passcom.text().isEmpty())
        controls.sendButton.setEnabled(true);
}

void PasswordFlow::send(const Controls &controls)
{
    controls.sendButton.setEnabled(false);
    const PasswordCommand command = passwordCommand(controls.passcom.text());
    m_link.SendCommand(command.payload, command.maskLength);
}

PasswordFlow::Answer PasswordFlow::get(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html, */*");
    request.setRawHeader("User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The service is spoken to in HTTP/1.1, also over https.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

    const std::unique_ptr<QNetworkReply> reply(m_http.get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // Closing the window ends the wait at once, so that the program can end.
    QObject::connect(&m_closing, &WindowClosing::closing, &loop, &QEventLoop::quit);
    deadline.start(m_requestTimeout);
    // The window keeps painting but takes no input until the service has answered.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!reply->isFinished()) {
        reply->disconnect(&loop);
        reply->abort();
        if (timedOut)
            return {Answer::Kind::Failed, {}, kServiceSilent};
        // The window was closed, or the application is leaving its event loops.
        return {Answer::Kind::WindowClosing, {}, {}};
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299) {
            const QString reason =
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            return {Answer::Kind::Failed, {}, httpStatusText(code, reason)};
        }
    }
    if (reply->error() != QNetworkReply::NoError)
        return {Answer::Kind::Failed, {}, reply->errorString()};
    return {Answer::Kind::Body, reply->readAll(), {}};
}

} // namespace fiscal
