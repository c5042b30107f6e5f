#include "console/passwordflow.h"

#include "base/fiscalerror.h"
#include "commands/encoding.h"
#include "commands/reports.h"
#include "console/tform1.h"
#include "console/typinglimit.h"
#include "link/messagereporter.h"
#include "link/printerlink.h"

#include <QCoreApplication>
#include <QEvent>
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

constexpr qsizetype kTakenLength = 100;
constexpr qsizetype kSerialElement = 3;
// Characters 15 to 54 of the answer, counted from 1.
constexpr qsizetype kPasswordStart = 14;
constexpr qsizetype kPasswordLength = 40;

constexpr quint8 kPasswordCode = 0xBB;

const QString kNoPrinterReply = QStringLiteral("Sin respuesta de la impresora");
const QString kVersionRefused = QStringLiteral("Version no actualizada");
const QString kServiceSilent =
    QStringLiteral("Sin respuesta del servicio de claves (tiempo agotado)");

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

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

// Ends the request's wait when the window is closed, so that the program can end at once.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(TForm1 &window, QEventLoop &loop) : m_window(window), m_loop(loop)
    {
        m_window.installEventFilter(this);
    }
    ~CloseWatcher() override { m_window.removeEventFilter(this); }
    CloseWatcher(const CloseWatcher &) = delete;
    CloseWatcher &operator=(const CloseWatcher &) = delete;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window marks itself closing only once the event has reached it: look after.
        if (watched == &m_window && event->type() == QEvent::Close) {
            QMetaObject::invokeMethod(
                &m_loop,
                [window = &m_window, loop = &m_loop] {
                    if (window->isClosing())
                        loop->quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    TForm1 &m_window;
    QEventLoop &m_loop;
};

} // namespace

QString markFieldSeparators(const QString &replyText)
{
    QString marked = replyText;
    marked.replace(QLatin1String("[FS]"), QLatin1String("|"), Qt::CaseInsensitive);
    return marked;
}

QString takeFieldText(const QString &markedText)
{
    const qsizetype bar = markedText.indexOf(QLatin1Char('|'));
    return markedText.mid(bar < 0 ? 0 : bar, kTakenLength);
}

QStringList splitFields(const QString &takenText)
{
    QStringList elements;
    const qsizetype end = takenText.size();
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < end && isBlank(takenText[at]))
            ++at;
    };
    skipBlanks();
    while (at < end) {
        const qsizetype start = at;
        while (at < end && takenText[at] != QLatin1Char('|') && !isBlank(takenText[at]))
            ++at;
        elements.append(takenText.sliced(start, at - start));
        skipBlanks();
        if (at < end && takenText[at] == QLatin1Char('|')) {
            if (at == end - 1)
                elements.append(QString());
            ++at;
            skipBlanks();
        }
    }
    return elements;
}

QString serialNumberField(const QStringList &elements)
{
    if (elements.size() <= kSerialElement)
        throw FiscalError(QStringLiteral("List index out of bounds (%1)").arg(kSerialElement));
    return elements[kSerialElement];
}

std::optional<QString> passwordFromAnswer(const QByteArray &body)
{
    const QString text = commands::fromWindows1252(body);
    if (!text.startsWith(QLatin1String(kProvisioningVersion)))
        return std::nullopt;
    return text.mid(kPasswordStart, kPasswordLength);
}

QUrl provisioningUrl(const QString &serviceBase, const QString &serial)
{
    QUrl url(serviceBase);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/fp/cons.php"));
    url.setQuery(QStringLiteral("s=") + QString::fromLatin1(QUrl::toPercentEncoding(serial)),
                 QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

bool usableServiceBase(const QString &serviceBase)
{
    const QUrl url(serviceBase, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString httpStatusText(int statusCode, const QString &reasonPhrase)
{
    QString text = QStringLiteral("HTTP %1").arg(statusCode);
    if (!reasonPhrase.isEmpty())
        text += QLatin1Char(' ') + reasonPhrase;
    return text;
}

PasswordCommand passwordCommand(const QString &password)
{
    const QByteArray bytes = commands::toWindows1252(password);
    return {commands::joinFields(kPasswordCode, {bytes}), bytes.size()};
}

struct PasswordFlow::Answer {
    enum class Kind { Body, Failed, WindowClosing };
    Kind kind = Kind::Failed;
    QByteArray body;
    QString errorText;
};

PasswordFlow::PasswordFlow(TForm1 &window) : QObject(&window), m_window(window) {}

PasswordFlow &PasswordFlow::of(TForm1 &window)
{
    if (auto *flow = window.findChild<PasswordFlow *>(QString(), Qt::FindDirectChildrenOnly))
        return *flow;
    return *new PasswordFlow(window);
}

void PasswordFlow::fetch(const Controls &controls)
{
    m_window.sendCommand(commands::btSerialPayload());
    switch (m_window.printerLink().WaitForReplyEnd(m_replyTimeout,
                                                   [this] { return m_window.isClosing(); })) {
    case WaitResult::Ended:
        break;
    case WaitResult::TimedOut:
        m_window.reporter().showMessage(kNoPrinterReply);
        return;
    case WaitResult::Quitting:
        return;
    }

    const QString marked = markFieldSeparators(controls.respuesta.text());
    if (marked != controls.respuesta.text())
        controls.respuesta.setText(marked);
    controls.lserial.setText(serialNumberField(splitFields(takeFieldText(marked))));

    const QString serviceBase = qEnvironmentVariable(kServiceUrlVariable);
    if (!usableServiceBase(serviceBase)) {
        m_window.reporter().showMessage(serviceSettingMessage(serviceBase));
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
        m_window.reporter().showMessage(kVersionRefused);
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
    m_window.sendCommand(command.payload, command.maskLength);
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

    const std::unique_ptr<QNetworkReply> reply(m_window.http().get(request));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    {
        const CloseWatcher watcher(m_window, loop);
        deadline.start(m_requestTimeout);
        // The window keeps painting but takes no input until the service has answered.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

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
