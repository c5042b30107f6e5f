/*
 * Watches the window's events for its first paint, then reports the wall clock and processor time
 * from a zero-delay timer and quits. The filter passes events on, so the window still paints as
 * usual.
 */
#include "driver/startupprobe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace fiscal {

namespace {

class FirstPaintProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Further paints can arrive before the timer runs; m_seen keeps the figures from being
        // printed twice.
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Printed once the paint has been handled, so the window really is on screen.
            QTimer::singleShot(0, this, [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                timespec cpu{};
                // Read before any printing, so the output's own cost stays out of the figure.
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                std::printf("first-paint-ns %lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                // 2 s and 5 ns give 2000000005.
                std::printf("first-paint-cpu-ns %lld\n",
                            static_cast<long long>(cpu.tv_sec) * 1'000'000'000LL + cpu.tv_nsec);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

} // namespace

void installStartupProbe(QWidget &window)
{
    // The window owns the probe and deletes it.
    window.installEventFilter(new FirstPaintProbe(&window));
}

} // namespace fiscal
