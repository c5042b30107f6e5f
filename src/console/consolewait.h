#pragma once
// The console's waits (link/eventwait.h) as the window needs them: the console also quits when
// the application is asked to, and the caller says whether the operator's input is held back
// meanwhile.

#include "link/eventwait.h"

#include <chrono>
#include <functional>

namespace fiscal {

enum class OperatorInput {
    // Kept and delivered in order once the wait ends (a frozen window's behaviour), or dropped
    // when it ended by quitting. For the waits that no input may cut into.
    Held,
    // Goes where it goes as usual: for waits during which a dialog must be answered.
    Taken,
};

// The console is going away: its window is closing (as the caller knows it), or the
// application has been asked to quit, or is closing down.
bool consoleQuitting(bool windowClosing);

// waitUntil, quitting as consoleQuitting(windowClosing()) says (windowClosing is optional),
// with the operator's input as told.
WaitEnd waitInConsole(std::chrono::milliseconds timeout, const std::function<bool()> &done,
                      const std::function<bool()> &windowClosing, OperatorInput input);

} // namespace fiscal
