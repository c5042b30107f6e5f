#pragma once
// Starts the flashing script the way the command interpreter of the printer's own platform
// would run it: in a console window of its own, from the console's current directory, with
// that directory searched first for the tools the script names, and not waited for.

#include <QString>
#include <QStringList>

namespace fiscal {

struct LaunchCommand {
    QString program;
    QStringList arguments;
};

// The command that runs the script (single-byte lines ending in CR LF) with sh, from
// workingDirectory with it first on PATH; inside the terminal program when one is given
// (started as "terminal -e ..."), else directly. The paths travel as arguments, never
// inside the shell text.
LaunchCommand shellScriptCommand(const QString &scriptPath, const QString &workingDirectory,
                                 const QString &terminal);

class ScriptLauncher {
public:
    enum class Window {
        Own,  // a terminal window of its own when the system has one
        None, // no window: the script's output goes where the console's goes
    };

    explicit ScriptLauncher(Window window = Window::Own) : m_window(window) {}

    // Starts the script and returns at once; whether it could be started is not looked at,
    // as the outcome of the flashing is not either.
    void start(const QString &scriptPath) const;

private:
    Window m_window = Window::Own;
};

} // namespace fiscal
