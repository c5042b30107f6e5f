/*
 * Runs a wait that also ends when the console quits, holding the operator's input meanwhile unless
 * the caller wants it taken.
 */
#include "flows/consolewait.h"

#include <QCoreApplication>

namespace fiscal {

namespace {

// Ends the hold on every way out, an exception from the wait included.
class HoldScope {
public:
    explicit HoldScope(OperatorInputHold &input) : m_input(input) { m_input.begin(); }
    ~HoldScope() { m_input.end(); }
    HoldScope(const HoldScope &) = delete;
    HoldScope &operator=(const HoldScope &) = delete;

private:
    OperatorInputHold &m_input;
};

} // namespace

bool consoleQuitting(const OperatorInputHold &input, bool windowClosing)
{
    return windowClosing || input.quitRequested() || QCoreApplication::closingDown();
}

WaitEnd waitInConsole(OperatorInputHold &input, std::chrono::milliseconds timeout,
                      const std::function<bool()> &done, const std::function<bool()> &windowClosing,
                      OperatorInput operatorInput)
{
    // An empty windowClosing is not called and counts as not closing.
    const auto quitting = [&input, &windowClosing] {
        return consoleQuitting(input, windowClosing && windowClosing());
    };
    if (operatorInput == OperatorInput::Taken)
        return waitUntil(timeout, done, quitting);
    // Outlives the dropHeld() below, so on quitting the input is forgotten before end() could
    // deliver it.
    const HoldScope hold(input);
    const WaitEnd end = waitUntil(timeout, done, quitting);
    // What the operator did while the window was closing must not act any more.
    if (end == WaitEnd::Quitting)
        input.dropHeld();
    return end;
}

} // namespace fiscal
