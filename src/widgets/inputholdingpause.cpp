#include "widgets/inputholdingpause.h"

#include "flows/consolewait.h"
#include "widgets/inputhold.h"

namespace fiscal {

InputHoldingPause::InputHoldingPause(std::function<bool()> isQuitting)
    : m_isQuitting(std::move(isQuitting))
{
}

bool InputHoldingPause::quitting() const
{
    return consoleQuitting(applicationInputHold(), m_isQuitting && m_isQuitting());
}

void InputHoldingPause::pause(std::chrono::milliseconds duration)
{
    // A pause is a wait for nothing but its end.
    waitInConsole(
        applicationInputHold(), duration, [] { return false; }, m_isQuitting, OperatorInput::Held);
}

} // namespace fiscal
