#pragma once
// fiscal-console --sequence: a sequence file run against the printer without a window, for
// scripts and remote sessions. It needs no display: only a QCoreApplication exists, so no
// GUI plugin is loaded.

namespace fiscal {

struct SequenceRequest;

// Reads the file, opens the port as the window's "Abrir Puerto" does (the same mapping, lock
// and reasons for a failure), runs the steps and prints one line per step and the summary on
// standard output, anything else on standard error. The password of the steps that carry one
// is read once from standard input, when the first of them comes. Needs a QCoreApplication.
// Returns the exit status: 0 when every step gave "correcta", 1 when one did not, 2 when the
// file cannot be read or is malformed (nothing is sent then) or the port does not open.
int runSequenceCommand(const SequenceRequest &request);

} // namespace fiscal
