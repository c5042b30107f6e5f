/*
 * Runs waitUntil with a quit condition that asks the caller's callback anew at each call, and
 * holds the operator's input meanwhile unless told otherwise.
 */
#include "console/consolewait.h"

#include "console/inputhold.h"

#include <QCoreApplication>

namespace fiscal {

bool consoleQuitting(bool windowClosing)
{
    return windowClosing || InputHold::quitRequested() || QCoreApplication::closingDown();
}

WaitEnd waitInConsole(std::chrono::milliseconds timeout, const std::function<bool()> &done,
                      const std::function<bool()> &windowClosing, OperatorInput input)
{
    const auto quitting = [&windowClosing] {
        return consoleQuitting(windowClosing && windowClosing());
    };
    if (input == OperatorInput::Taken)
        return waitUntil(timeout, done, quitting);
    // Lives until the return: its destructor schedules delivery of whatever is still held, so
    // input must be dropped before then.
    const InputHold::Scope hold;
    const WaitEnd end = waitUntil(timeout, done, quitting);
    // What the operator did while the window was closing must not act any more.
    if (end == WaitEnd::Quitting)
        InputHold::dropHeld();
    return end;
}

} // namespace fiscal
