#pragma once
// The three standard streams as the program found them when it started, and the terminal's
// settings to put back. A stream closed at start (`<&-`, `>&-`) is held on /dev/null from then
// on, so that no descriptor the program opens later (Qt's event loop, the serial port) takes
// its number: a password is never read from, and a result never written to, something that
// is not the stream the caller gave.

#include <QString>

namespace fiscal {

// Call first in main, before Qt or anything else opens a descriptor.
void noteStandardStreamsAtStart();
bool standardInputOpenAtStart();
bool standardOutputOpenAtStart();

// While a prompt hides what is typed: the terminal's settings to put back, also from a signal
// handler (restoreTerminalNow is async-signal-safe). Unix only; nothing elsewhere.
void rememberTerminal(const void *savedTermios);
void forgetTerminal();
void restoreTerminalNow();

} // namespace fiscal
