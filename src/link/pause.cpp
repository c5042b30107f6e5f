/*
 * Sleeps the calling thread, which handles no events until the time is over.
 */
#include "link/pause.h"

#include <QThread>

namespace fiscal {

void ThreadPause::pause(std::chrono::milliseconds duration)
{
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

} // namespace fiscal
