#include "firmware/flashrun.h"

#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

// sh writes this before each line of the script it runs (its trace prompt); nothing a tool
// prints looks like it.
constexpr char kTraceMarker[] = "+fiscal-console-line+ ";

#ifndef Q_OS_WIN
// $1 is the script. The trace is switched on on the script's first line, so that the line
// numbers of the script stay as they are and nothing of this text is traced.
constexpr char kRunScript[] = "script=$(tr -d '\\r' < \"$1\") || exit 125\n"
                              "exec sh -e -c \"PS4='%1'; set -x; $script\"\n";
#endif

QString lastSegment(const QString &line)
{
    // What a line printed with carriage returns finally shows.
    const QStringList segments = line.split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? QString() : segments.last();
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
    command.program = QStringLiteral("cmd.exe");
    command.arguments = {QStringLiteral("/c"), QDir::toNativeSeparators(scriptPath)};
#else
    command.program = QStringLiteral("sh");
    command.arguments = {QStringLiteral("-c"),
                         QString::fromLatin1(kRunScript).arg(QLatin1String(kTraceMarker)),
                         QStringLiteral("sh"), scriptPath};
#endif
    return command;
}

QString flashFailureText(const FlashResult &result, std::chrono::milliseconds timeout)
{
    QString text = QStringLiteral("Error actualizando firware ");
    if (result.line > 0)
        text += QStringLiteral("en la línea %1 de prog.bat").arg(result.line);
    else
        text += QStringLiteral("al ejecutar prog.bat");
    switch (result.outcome) {
    case FlashResult::Outcome::TimedOut:
        text += timeout >= 1min
                    ? QStringLiteral(" (sin terminar después de %1 minutos; detenido)")
                          .arg(std::chrono::duration_cast<std::chrono::minutes>(timeout).count())
                    : QStringLiteral(" (sin terminar después de %1 segundos; detenido)")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
        break;
    case FlashResult::Outcome::Stopped:
        text += QStringLiteral(" (detenido)");
        break;
    case FlashResult::Outcome::NotStarted:
        text += QStringLiteral(" (no se pudo iniciar: %1)").arg(result.error);
        break;
    case FlashResult::Outcome::Failed:
    case FlashResult::Outcome::Succeeded:
        text += QStringLiteral(" (estado de salida %1)").arg(result.exitCode);
        break;
    }
    if (result.lastLines.isEmpty())
        return text;
    return text + QStringLiteral(":\n") + result.lastLines.join(QLatin1Char('\n'));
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
        killAll();
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &FlashRun::readOutput);
    connect(&m_process, &QProcess::finished, this,
            [this](int exitCode, QProcess::ExitStatus status) {
                readOutput();
                flushPending();
                if (m_endedBy != FlashResult::Outcome::Failed)
                    return finish(m_endedBy, exitCode);
                bool everyLine = status == QProcess::NormalExit && exitCode == 0;
#ifndef Q_OS_WIN
                // An emptied or cut script would also end with 0.
                everyLine = everyLine && m_result.line == m_expectedLines;
#endif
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
    if (isRunning()) {
        killAll();
        // The tools are already gone; this only collects the script's exit.
        m_process.waitForFinished(3000);
    }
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
    m_pending.clear();
    m_pendingShown = 0;
    m_decoder = QStringDecoder(QStringDecoder::System);
    m_finished = false;
    m_process.setProgram(command.program);
    m_process.setArguments(command.arguments);
    m_process.setWorkingDirectory(command.workingDirectory);
    m_process.setProcessEnvironment(command.environment);
    m_process.start(QIODevice::ReadOnly);
    m_deadline.start(m_timeout);
}

void FlashRun::stop()
{
    if (!isRunning())
        return;
    m_endedBy = FlashResult::Outcome::Stopped;
    killAll();
}

void FlashRun::killAll()
{
#ifdef Q_OS_WIN
    m_process.kill();
#else
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    else
        m_process.kill();
#endif
}

void FlashRun::readOutput()
{
    const QByteArray bytes = m_process.readAll();
    if (!bytes.isEmpty())
        take(m_decoder.decode(bytes));
}

void FlashRun::take(const QString &text)
{
    const QLatin1String marker(kTraceMarker);
    m_pending += text;
    qsizetype newline;
    while ((newline = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = m_pending.left(newline);
        const qsizetype shown = m_pendingShown;
        m_pending.remove(0, newline + 1);
        m_pendingShown = 0;
        const qsizetype at = line.indexOf(marker);
        if (at < 0) {
            show(line.mid(shown) + QLatin1Char('\n'));
            remember(line);
            continue;
        }
        // The previous line's last output, when it did not end with a newline.
        if (at > 0) {
            show(line.mid(shown, at - shown) + QLatin1Char('\n'));
            remember(line.left(at));
        }
        // Each line of the script is one command, so the n-th traced command is line n.
        ++m_result.line;
        m_result.lastLines.clear();
        emit lineStarted(m_result.line);
        show(QStringLiteral("Línea %1: %2\n").arg(m_result.line).arg(line.mid(at + marker.size())));
    }
    // A line still being written (a progress bar) is shown as it comes, short of what could be
    // the start of a trace.
    qsizetype safe = m_pending.indexOf(QLatin1Char(kTraceMarker[0]), m_pendingShown);
    if (safe < 0)
        safe = m_pending.size();
    if (safe > m_pendingShown) {
        show(m_pending.mid(m_pendingShown, safe - m_pendingShown));
        m_pendingShown = safe;
    }
}

void FlashRun::flushPending()
{
    if (m_pending.isEmpty())
        return;
    show(m_pending.mid(m_pendingShown) + QLatin1Char('\n'));
    remember(m_pending);
    m_pending.clear();
    m_pendingShown = 0;
}

void FlashRun::show(const QString &text)
{
    if (!text.isEmpty())
        emit output(text);
}

void FlashRun::remember(const QString &outputLine)
{
    const QString text = lastSegment(outputLine).trimmed();
    if (text.isEmpty())
        return;
    m_result.lastLines.append(text);
    if (m_result.lastLines.size() > kFailureOutputLines)
        m_result.lastLines.removeFirst();
}

void FlashRun::finish(FlashResult::Outcome outcome, int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_result.outcome = outcome;
    m_result.exitCode = exitCode;
    emit ended(m_result);
}

} // namespace fiscal
