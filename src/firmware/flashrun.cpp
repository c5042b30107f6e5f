#include "firmware/flashrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "commands/encoding.h"

#ifdef Q_OS_WIN
#include "base/windowsapi.h"
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

#ifdef Q_OS_WIN
// The script is three lines; more than this is not a script the console wrote.
constexpr qint64 kMaxScriptSize = 64 * 1024;
#else
// $1 is the script. The trace is switched on on the script's first line, so that the line
// numbers of the script stay as they are and nothing of this text is traced.
constexpr char kRunScript[] = "script=$(tr -d '\\r' < \"$1\") || exit 125\n"
                              "exec sh -e -c \"PS4='%1'; set -x; $script\"\n";

bool groupAlive(qint64 group)
{
    // Signal 0 sends nothing and only tests whether the group exists. The number must be positive,
    // since 0 would mean the console's own group. A script that has ended but is not yet collected
    // still counts as alive.
    return ::kill(-static_cast<pid_t>(group), 0) == 0;
}
#endif

// How the run ended, after the line it names.
QString endDetail(const FlashResult &result, std::chrono::milliseconds timeout)
{
    switch (result.outcome) {
    case FlashResult::Outcome::TimedOut:
        // Whole units only, rounded down: 10 minutes gives "10 minutos", 90 seconds "1 minutos",
        // 45 seconds "45 segundos".
        return timeout >= 1min
                   ? QStringLiteral("sin terminar después de %1 minutos; detenido")
                         .arg(std::chrono::duration_cast<std::chrono::minutes>(timeout).count())
                   : QStringLiteral("sin terminar después de %1 segundos; detenido")
                         .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    case FlashResult::Outcome::Stopped:
        return QStringLiteral("detenido");
    case FlashResult::Outcome::NotStarted:
        return QStringLiteral("no se pudo iniciar: %1").arg(result.error);
    case FlashResult::Outcome::Failed:
    case FlashResult::Outcome::Succeeded:
        break;
    }
    return QStringLiteral("estado de salida %1").arg(result.exitCode);
}

} // namespace

FlashCommand flashCommand(const QString &scriptPath, const QString &firmwareDirectory,
                          const QProcessEnvironment &base)
{
    FlashCommand command;
    command.workingDirectory = firmwareDirectory;
    command.environment = base;
    const QString path = base.value(QStringLiteral("PATH"));
    const QString first = QDir::toNativeSeparators(firmwareDirectory);
    command.environment.insert(QStringLiteral("PATH"),
                               path.isEmpty() ? first : first + QDir::listSeparator() + path);
#ifdef Q_OS_WIN
    Q_UNUSED(scriptPath);
    // Each line goes to it as a command line of its own (flashLineArguments).
    command.program = QStringLiteral("cmd.exe");
#else
    command.program = QStringLiteral("sh");
    command.arguments = {QStringLiteral("-c"),
                         QString::fromLatin1(kRunScript).arg(QLatin1String(kTraceMarker)),
                         QStringLiteral("sh"), scriptPath};
#endif
    return command;
}

QStringList scriptFileLines(const QByteArray &bytes)
{
    QStringList lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines.append(commands::fromWindows1252(line));
    }
    return lines;
}

QString flashLineArguments(const QString &line)
{
    return QStringLiteral("/d /s /c \"") + line + QLatin1Char('"');
}

QString flashFailureText(const FlashResult &result, std::chrono::milliseconds timeout)
{
    QString text = QStringLiteral("Error actualizando firware ");
    if (result.line > 0)
        text += QStringLiteral("en la línea %1 de prog.bat").arg(result.line);
    else
        text += QStringLiteral("al ejecutar prog.bat");
    text += QStringLiteral(" (%1)").arg(endDetail(result, timeout));
    if (result.lastLines.isEmpty())
        return text;
    return text + QStringLiteral(":\n") + result.lastLines.join(QLatin1Char('\n'));
}

QString flashEndLine(const FlashResult &result, std::chrono::milliseconds timeout)
{
    QString text;
    // The detail is filled in after the line number, so a "%2" inside a system error text is not
    // taken for a placeholder.
    if (result.outcome == FlashResult::Outcome::Succeeded)
        text = QStringLiteral("Terminado: las tres escrituras fueron correctas");
    else if (result.line > 0)
        text = QStringLiteral("Falló la línea %1 de prog.bat (%2)")
                   .arg(result.line)
                   .arg(endDetail(result, timeout));
    else
        text = QStringLiteral("Falló prog.bat antes de su primera línea (%1)")
                   .arg(endDetail(result, timeout));
    return text
           + QStringLiteral(". El puerto serie quedó cerrado: ábralo nuevamente con "
                            "\"Abrir Puerto\" para continuar.");
}

FlashRun::FlashRun(QObject *parent) : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
#ifndef Q_OS_WIN
    // A group of its own, so that ending the script also ends the tool it is running.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        m_endedBy = FlashResult::Outcome::TimedOut;
        endAll();
    });
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, &FlashRun::killAll);
    connect(&m_process, &QProcess::started, this, [this] { m_group = m_process.processId(); });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &FlashRun::readOutput);
    connect(&m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                readOutput();
                show(m_output.finish());
                if (m_endedBy == FlashResult::Outcome::Failed)
                    m_result.lastLines = m_output.lastLines();
                if (m_endedBy != FlashResult::Outcome::Failed)
                    return finish(m_endedBy, exitCode);
                bool everyLine = status == QProcess::NormalExit && exitCode == 0;
#ifdef Q_OS_WIN
                if (everyLine && !m_pending.isEmpty())
                    return startNextLine();
#endif
                // An emptied or cut script would also end with 0.
                everyLine = everyLine && m_result.line == m_expectedLines;
                finish(everyLine ? FlashResult::Outcome::Succeeded : FlashResult::Outcome::Failed,
                       status == QProcess::NormalExit ? exitCode : -1);
            });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        m_result.error = m_process.errorString();
        finish(FlashResult::Outcome::NotStarted, -1);
    });
}

FlashRun::~FlashRun()
{
    m_process.disconnect(this);
#ifdef Q_OS_WIN
    if (m_job) {
        // Closing the job ends whatever it still holds.
        ::CloseHandle(static_cast<HANDLE>(m_job));
        m_job = nullptr;
    }
#endif
    if (!isRunning() && !m_grace.isActive())
        return;
#ifndef Q_OS_WIN
    // The console is going away: the tools get what is left of their grace to end by
    // themselves, and are ended for good after it.
    if (!m_grace.isActive() && m_group > 0)
        ::kill(-static_cast<pid_t>(m_group), SIGTERM);
    const QDeadlineTimer grace(
        m_grace.isActive() ? std::chrono::milliseconds(m_grace.remainingTime()) : kStopGrace);
    while (m_group > 0 && groupAlive(m_group) && !grace.hasExpired()) {
        // Collects the script once it has ended, which leaves the group to its tools.
        if (isRunning())
            m_process.waitForFinished(10);
        else
            ::usleep(10'000);
    }
#endif
    killAll();
    m_process.waitForFinished(3000);
}

void FlashRun::start(const QString &scriptPath, const QString &firmwareDirectory, int expectedLines)
{
    if (isRunning())
        return;
    const FlashCommand command =
        flashCommand(scriptPath, firmwareDirectory, QProcessEnvironment::systemEnvironment());
    m_result = {};
    m_endedBy = FlashResult::Outcome::Failed;
    m_expectedLines = expectedLines;
    m_output = {};
    m_group = 0;
    m_grace.stop();
    m_decoder = QStringDecoder(QStringDecoder::System);
    m_finished = false;
    m_deadline.start(m_timeout);
#ifdef Q_OS_WIN
    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly)) {
        m_result.error = script.errorString();
        // ended() never comes from inside start().
        QTimer::singleShot(0, this, [this] { finish(FlashResult::Outcome::NotStarted, -1); });
        return;
    }
    m_pending = scriptFileLines(script.read(kMaxScriptSize));
    m_command = command;
    if (m_pending.isEmpty()) {
        QTimer::singleShot(0, this, [this] { finish(FlashResult::Outcome::Failed, 0); });
        return;
    }
    startNextLine();
#else
    m_process.setProgram(command.program);
    m_process.setArguments(command.arguments);
    m_process.setWorkingDirectory(command.workingDirectory);
    m_process.setProcessEnvironment(command.environment);
    m_process.start(QIODevice::ReadOnly);
    m_group = m_process.processId();
#endif
}

#ifdef Q_OS_WIN
void FlashRun::startNextLine()
{
    const QString line = m_pending.takeFirst();
    show(m_output.startLine(line));
    m_result.line = m_output.line();
    emit lineStarted(m_result.line);
    if (!m_job) {
        m_job = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (m_job)
            ::SetInformationJobObject(static_cast<HANDLE>(m_job), JobObjectExtendedLimitInformation,
                                      &limits, sizeof limits);
    }
    m_process.setProgram(m_command.program);
    m_process.setNativeArguments(flashLineArguments(line));
    m_process.setWorkingDirectory(m_command.workingDirectory);
    m_process.setProcessEnvironment(m_command.environment);
    m_process.start(QIODevice::ReadOnly);
    // The interpreter has not started the tool yet: what it starts joins the job with it.
    const DWORD pid = static_cast<DWORD>(m_process.processId());
    if (m_job && pid != 0) {
        if (HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid)) {
            ::AssignProcessToJobObject(static_cast<HANDLE>(m_job), process);
            ::CloseHandle(process);
        }
    }
}
#endif

void FlashRun::stop()
{
    if (!isRunning())
        return;
    m_endedBy = FlashResult::Outcome::Stopped;
    endAll();
}

void FlashRun::endAll()
{
    if (m_grace.isActive())
        return;
    // What comes after this is the tools' and the shell's answer to being ended ("Terminated"),
    // not what the running line said.
    m_result.lastLines = m_output.lastLines();
#ifdef Q_OS_WIN
    // A console tool started without a console of its own cannot be asked to end: the job
    // ends the interpreter and the tool at once.
    if (m_job)
        ::TerminateJobObject(static_cast<HANDLE>(m_job), 1);
    m_process.kill();
#else
    if (m_group <= 0) {
        m_process.kill();
        return;
    }
    // Before the script has made its group (just after the start) only the script is there.
    if (::kill(-static_cast<pid_t>(m_group), SIGTERM) != 0)
        m_process.terminate();
    m_grace.start(kStopGrace);
#endif
}

void FlashRun::killAll()
{
    m_grace.stop();
#ifndef Q_OS_WIN
    // The group outlives the script when a tool ignored the request to end.
    if (m_group > 0)
        ::kill(-static_cast<pid_t>(m_group), SIGKILL);
#endif
    // Reaches the script itself where there is no group to signal, as on Windows.
    if (isRunning())
        m_process.kill();
}

void FlashRun::readOutput()
{
    const QByteArray bytes = m_process.readAll();
    if (bytes.isEmpty())
        return;
    const int before = m_output.line();
    // The decoder keeps an incomplete multibyte character until the next read brings the rest.
    const QString text = m_decoder.decode(bytes);
    show(m_output.take(text));
    m_result.line = m_output.line();
    for (int line = before + 1; line <= m_result.line; ++line)
        emit lineStarted(line);
}

void FlashRun::show(const QString &text)
{
    if (!text.isEmpty())
        emit output(text);
}

void FlashRun::finish(FlashResult::Outcome outcome, int exitCode)
{
    // The grace timer is left running on purpose: a tool may outlive the script, and killAll()
    // still has to reach it.
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_result.outcome = outcome;
    m_result.exitCode = exitCode;
    emit ended(m_result);
}

} // namespace fiscal
