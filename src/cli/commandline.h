#pragma once
// The program's command line: --help and --version print and end the program; --sequence runs
// a sequence file without a window; Qt's standard options (-style, -platform, -reverse, ...)
// are left to QApplication, which acts on them; no other argument starts the window; anything
// else is refused.

#include "sequencerun/sequencerun.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace fiscal {

// --sequence FILE [--port N] [--repeat K] [--keep-going] [--timeout MS] [--junit FILE]
// [--json] [--log FILE]
struct SequenceRequest {
    QString file;
    int port = 1;
    int repeat = 1;
    bool keepGoing = false;
    std::chrono::milliseconds timeout = kDefaultStepTimeout;
    // Where the JUnit report goes; empty for none.
    QString junit;
    // JSON Lines on standard output instead of the step lines.
    bool json = false;
    // The log written as it happens; empty for the settings' [log] directory, if any.
    QString log;

    friend bool operator==(const SequenceRequest &, const SequenceRequest &) = default;
};

// What the command line asks for: to end at once with a status (after printing to stdout or
// stderr), to run a sequence without a window, or neither: the window is to start.
struct CommandLineAction {
    std::optional<int> exitStatus;
    std::optional<SequenceRequest> sequence;
};

// Reads the arguments only, so it runs before the application (and its display connection)
// exists.
CommandLineAction handleCommandLine(const QStringList &arguments);

// The --help text: what the program is, its settings file with its path and keys, and the
// environment variables.
QString helpText();

} // namespace fiscal
