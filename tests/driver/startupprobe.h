#pragma once

class QWidget;

namespace fiscal {

// For measuring the start-up: the moment the window has painted for the first time is printed
// on stdout (CLOCK_REALTIME, in nanoseconds, so that a script can compare it with the moment
// it started the program) and the program ends.
void installStartupProbe(QWidget &window);

} // namespace fiscal
