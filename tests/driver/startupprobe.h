#pragma once

class QWidget;

namespace fiscal {

// For measuring the start-up: the moment the window has painted for the first time is printed
// on stdout (CLOCK_REALTIME, in nanoseconds, so that a script can compare it with the moment
// it started the program), then the processor time the program had used by then (all its
// threads, in nanoseconds: less disturbed by other work on the machine), and the program ends.
void installStartupProbe(QWidget &window);

} // namespace fiscal
