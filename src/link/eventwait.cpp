#include "link/eventwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace fiscal {

WaitEnd waitUntil(std::chrono::milliseconds timeout, const std::function<bool()> &done,
                  const std::function<bool()> &quitting)
{
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    // Guarantees a wake-up at the deadline even when no other event comes; restarted if it
    // fired a little early, so the sleep below can never outlast the deadline.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (QCoreApplication::closingDown() || (quitting && quitting()))
            return WaitEnd::Quitting;
        if (done && done())
            return WaitEnd::Met;
        if (deadline.hasExpired())
            return WaitEnd::TimedOut;
        if (!wakeUp.isActive())
            wakeUp.start(std::chrono::milliseconds(deadline.remainingTime() + 1));
        // Not ExcludeUserInputEvents: that would hold the window system's close request too.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace fiscal
