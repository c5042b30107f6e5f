#include "console/passwordflow.h"

#include "commands/encoding.h"
#include "commands/reports.h"
#include "console/singleget.h"
#include "console/tform1.h"
#include "console/typinglimit.h"
#include "link/fiscalerror.h"
#include "link/interfaces.h"
#include "link/printerlink.h"
#include "settings/settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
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
// The answer's body is read up to this many bytes; only its first 54 characters matter.
constexpr qsizetype kAnswerLimit = 64 * 1024;

const QString kNoPrinterReply = QStringLiteral("Sin respuesta de la impresora");
const QString kVersionRefused = QStringLiteral("Version no actualizada");
const QString kServiceSilent =
    QStringLiteral("Sin respuesta del servicio de claves (tiempo agotado)");

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString serviceSettingMessage(const settings::Value &setting)
{
    if (!setting.isSet())
        return QStringLiteral(
                   "No se indico el servicio de claves: escriba la clave %1 en el archivo de "
                   "configuracion %2 o defina la variable de entorno %3 (por ejemplo "
                   "https://servidor.ejemplo)")
            .arg(QLatin1String(settings::kServiceUrlKey), settings::userFile(),
                 QLatin1String(kServiceUrlVariable));
    return settings::malformedMessage(setting,
                                      QStringLiteral("se espera una direccion http:// o https://, "
                                                     "por ejemplo https://servidor.ejemplo"));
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

// WindowClosing is kept apart from Failed so that fetch can end without raising an error for a
// window that is going away.
struct PasswordFlow::Answer {
    enum class Kind { Body, TooLong, Failed, WindowClosing };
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

    const settings::Value serviceSetting = settings::serviceUrl();
    const QString serviceBase = serviceSetting.text;
    if (!usableServiceBase(serviceBase)) {
        m_window.reporter().showMessage(serviceSettingMessage(serviceSetting));
        return;
    }
    const Answer answer = get(provisioningUrl(serviceBase, controls.lserial.text()));
    switch (answer.kind) {
    case Answer::Kind::Body:
        break;
    case Answer::Kind::TooLong:
        // Only the first 54 characters matter: a longer answer is not the service's.
        m_window.reporter().showMessage(kVersionRefused);
        return;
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
    // Sent once, on a connection of its own, and read up to kAnswerLimit bytes of body.
    SingleGet request(
        url,
        {{"Accept", "text/html, */*"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}},
        kAnswerLimit);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(&request, &SingleGet::finished, &loop, &QEventLoop::quit);
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    {
        const CloseWatcher watcher(m_window, loop);
        deadline.start(m_requestTimeout);
        request.start();
        // The window keeps painting but takes no input until the service has answered.
        if (!request.isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (!request.isFinished()) {
        request.abort();
        if (timedOut)
            return {Answer::Kind::Failed, {}, kServiceSilent};
        // The window was closed, or the application is leaving its event loops.
        return {Answer::Kind::WindowClosing, {}, {}};
    }

    const SingleGet::Result &result = request.result();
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
