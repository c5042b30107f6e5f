#pragma once
// The benchmarks' probe of the event loop: a 1 ms timer whose gaps are the time the loop was
// held, told apart from the time the thread waited for a CPU on a loaded machine.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline double msOf(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// This thread's time on a CPU and its time waiting for one, from the scheduler's statistics.
struct SchedTimes {
    Clock::duration running{};
    Clock::duration waiting{};
};

inline SchedTimes schedTimes(int file)
{
    char text[128] = {};
    const ssize_t count = ::pread(file, text, sizeof text - 1, 0);
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (count > 0)
        std::sscanf(text, "%llu %llu", &running, &waiting);
    return {std::chrono::nanoseconds(running), std::chrono::nanoseconds(waiting)};
}

// Runs every millisecond it can; a gap between two runs is time the event loop was held. On a
// loaded machine much of a gap is the thread waiting for a CPU, which is the machine's doing,
// not the console's: the scheduler's statistics tell that time apart, and what is left of the
// gap is the thread's own work or a call that blocked it.
class StallProbe final : public QObject {
public:
    StallProbe() : m_file(::open("/proc/thread-self/schedstat", O_RDONLY))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1ms);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            const SchedTimes times = schedTimes(m_file);
            const Clock::duration gap = now - m_last;
            const Clock::duration own = gap - (times.waiting - m_lastTimes.waiting);
            m_longest = std::max(m_longest, gap);
            m_longestOwn = std::max(m_longestOwn, own);
            m_longestWork = std::max(m_longestWork, times.running - m_lastTimes.running);
            if (gap > 16ms)
                ++m_over;
            if (own > 16ms)
                ++m_overOwn;
            m_last = now;
            m_lastTimes = times;
        });
    }
    ~StallProbe() override { ::close(m_file); }
    void start()
    {
        m_last = Clock::now();
        m_lastTimes = schedTimes(m_file);
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    Clock::duration longest() const { return m_longest; }
    Clock::duration longestOwn() const { return m_longestOwn; }
    int over() const { return m_over; }
    int overOwn() const { return m_overOwn; }
    void print() const
    {
        std::printf("  longest event-loop gap (1 ms probe): %.1f ms, gaps over 16 ms: %d\n",
                    msOf(m_longest), m_over);
        std::printf("  the same less the time waiting for a CPU: longest %.1f ms, over 16 ms: %d "
                    "(longest work on the CPU within a gap: %.1f ms)\n",
                    msOf(m_longestOwn), m_overOwn, msOf(m_longestWork));
    }

private:
    int m_file;
    QTimer m_timer;
    Clock::time_point m_last;
    SchedTimes m_lastTimes;
    Clock::duration m_longest{};
    Clock::duration m_longestOwn{};
    Clock::duration m_longestWork{};
    int m_over = 0;
    int m_overOwn = 0;
};

} // namespace bench
