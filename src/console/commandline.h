#pragma once
// The program's command line: --help and --version print and end the program; Qt's standard
// options (-style, -platform, -reverse, ...) are left to QApplication, which acts on them; no
// other argument starts the window; anything else is refused.

#include <QStringList>
#include <optional>

namespace fiscal {

// The exit status when the program must end here (after printing to stdout or stderr), or
// nullopt when the window is to start. Reads the arguments only, so it runs before the
// application (and its display connection) exists.
std::optional<int> handleCommandLine(const QStringList &arguments);

// The --help text: what the program is, its settings file with its path and keys, and the
// environment variables.
QString helpText();

} // namespace fiscal
