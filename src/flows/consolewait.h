#pragma once
// The console's waits (link/eventwait.h) as the flows need them: the console also quits when
// the application is asked to, and the caller says whether the operator's input is held back
// meanwhile. The hold itself belongs to the window's toolkit (widgets/inputhold.h); the waits
// reach it through OperatorInputHold.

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

// The operator's keys and clicks as the waits see them.
class OperatorInputHold {
public:
    virtual ~OperatorInputHold() = default;
    // From begin() to the matching end(), input is kept back and then delivered in order.
    // Holds nest; input is released when the outermost one ends.
    virtual void begin() = 0;
    virtual void end() = 0;
    // Forgets everything held: the console is going away and it must not act any more.
    virtual void dropHeld() = 0;
    // True once the application has been asked to quit.
    virtual bool quitRequested() const = 0;
};

// The console is going away: its window is closing (as the caller knows it), or the
// application has been asked to quit, or is closing down.
bool consoleQuitting(const OperatorInputHold &input, bool windowClosing);

// waitUntil, quitting as consoleQuitting(input, windowClosing()) says (windowClosing is
// optional), with the operator's input held or taken as told.
WaitEnd waitInConsole(OperatorInputHold &input, std::chrono::milliseconds timeout,
                      const std::function<bool()> &done, const std::function<bool()> &windowClosing,
                      OperatorInput operatorInput);

} // namespace fiscal
