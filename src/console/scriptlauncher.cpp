#include "console/scriptlauncher.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QDesktopServices>
#include <QUrl>
#endif

namespace fiscal {

namespace {

// $1 is the working directory, $2 the script. The script's lines end in CR LF, which sh
// would take as part of the last word; they are dropped on the way in. The text is run as
// one argument rather than piped in, so the tools keep the terminal as their input.
constexpr char kRunScript[] = "cd -- \"$1\" || exit 1; PATH=\"$1:$PATH\"; export PATH; "
                              "script=$(tr -d '\\r' < \"$2\") && sh -c \"$script\"";

QString terminalProgram()
{
    // A terminal needs a display to open on; without one (a remote shell, the offscreen
    // platform) it would fail and the script would never run.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QString();
    for (const QString &name : {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
        QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

} // namespace

LaunchCommand shellScriptCommand(const QString &scriptPath, const QString &workingDirectory,
                                 const QString &terminal)
{
    const QStringList shell = {
        QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kRunScript),
        QStringLiteral("sh"), workingDirectory,     scriptPath};
    if (terminal.isEmpty())
        return {QStringLiteral("sh"), shell.mid(1)};
    return {terminal, QStringList{QStringLiteral("-e")} + shell};
}

void ScriptLauncher::start(const QString &scriptPath) const
{
#ifdef Q_OS_WIN
    // As the shell's "open" verb: the interpreter gets a console window of its own and the
    // console's current directory.
    Q_UNUSED(m_window);
    QDesktopServices::openUrl(QUrl::fromLocalFile(scriptPath));
#else
    const QString workingDirectory = QDir::currentPath();
    const LaunchCommand command = shellScriptCommand(
        scriptPath, workingDirectory, m_window == Window::Own ? terminalProgram() : QString());
    QProcess process;
    process.setProgram(command.program);
    process.setArguments(command.arguments);
    process.setWorkingDirectory(workingDirectory);
    process.startDetached();
#endif
}

} // namespace fiscal
