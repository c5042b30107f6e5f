#include "console/inputholdingpause.h"

#include "console/inputhold.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace fiscal {

InputHoldingPause::InputHoldingPause(std::function<bool()> isQuitting)
    : m_isQuitting(std::move(isQuitting))
{
}

bool InputHoldingPause::quitting() const
{
    return QCoreApplication::closingDown() || InputHold::quitRequested()
           || (m_isQuitting && m_isQuitting());
}

void InputHoldingPause::pause(std::chrono::milliseconds duration)
{
    const QDeadlineTimer deadline(duration, Qt::PreciseTimer);
    {
        const InputHold::Scope hold;
        // Guarantees a wake-up at the deadline; restarted should it fire a little early.
        QTimer wakeUp;
        wakeUp.setSingleShot(true);
        wakeUp.setTimerType(Qt::PreciseTimer);
        while (!quitting() && !deadline.hasExpired()) {
            if (!wakeUp.isActive())
                wakeUp.start(std::chrono::milliseconds(deadline.remainingTime() + 1));
            // Not ExcludeUserInputEvents: that would hold the close request back as well.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // What the operator did while the window was closing must not act any more.
        if (quitting())
            InputHold::dropHeld();
    }
}

} // namespace fiscal
