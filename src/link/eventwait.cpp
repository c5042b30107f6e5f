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
    // Guarantees a wake-up at the deadline even when no other event comes. The system wakes a
    // timer up to a millisecond after its time (it sleeps in whole milliseconds), so the timer
    // is set to the whole milliseconds left, rounded down, and the last fraction of one is
    // waited out with the events still handled; a 900 ms pause used to end 1 to 2 ms late,
    // with every step of a sequence.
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
            wakeUp.start(std::chrono::milliseconds(deadline.remainingTimeNSecs() / 1'000'000));
        // Not ExcludeUserInputEvents: that would hold the window system's close request too.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace fiscal
