#include "cli/interruption.h"

#include "cli/standardstreams.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

volatile std::sig_atomic_t g_signal = 0;
// The pipe's writing end, for the handler.
volatile std::sig_atomic_t g_wakeFd = -1;

#ifdef Q_OS_UNIX
constexpr int kTaken[] = {SIGINT, SIGTERM};
constexpr int kRestoredOnly[] = {SIGHUP, SIGQUIT};
struct sigaction g_previous[NSIG];

void endNow(int number)
{
    restoreTerminalNow();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

void taken(int number)
{
    if (g_signal != 0) {
        // The second one: no more waiting for the run to wind up.
        endNow(number);
        return;
    }
    g_signal = number;
    restoreTerminalNow();
    const int saved = errno;
    if (g_wakeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_wakeFd, &byte, 1);
    }
    errno = saved;
}

void restoredOnly(int number)
{
    endNow(number);
}

void install(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a read of standard input waiting for a password ends with EINTR.
    action.sa_flags = 0;
    ::sigaction(number, &action, &g_previous[number]);
}
#else
void taken(int number)
{
    g_signal = number;
}
#endif

} // namespace

Interruption::Interruption()
{
    g_signal = 0;
#ifdef Q_OS_UNIX
    if (::pipe(m_pipe) == 0) {
        for (const int fd : m_pipe)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_pipe[1], F_SETFL, ::fcntl(m_pipe[1], F_GETFL) | O_NONBLOCK);
        ::fcntl(m_pipe[0], F_SETFL, ::fcntl(m_pipe[0], F_GETFL) | O_NONBLOCK);
        g_wakeFd = m_pipe[1];
        m_notifier = std::make_unique<QSocketNotifier>(m_pipe[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &Interruption::drain);
    }
    for (const int number : kTaken)
        install(number, &taken);
    for (const int number : kRestoredOnly)
        install(number, &restoredOnly);
#else
    std::signal(SIGINT, &taken);
    std::signal(SIGTERM, &taken);
#endif
}

Interruption::~Interruption()
{
#ifdef Q_OS_UNIX
    for (const int number : kTaken)
        ::sigaction(number, &g_previous[number], nullptr);
    for (const int number : kRestoredOnly)
        ::sigaction(number, &g_previous[number], nullptr);
    g_wakeFd = -1;
    m_notifier.reset();
    for (const int fd : m_pipe) {
        if (fd >= 0)
            ::close(fd);
    }
#else
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#endif
}

int Interruption::signalNumber()
{
    return g_signal;
}

QString Interruption::signalName(int number)
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        break;
    }
    return QStringLiteral("la señal %1").arg(number);
}

void Interruption::drain()
{
#ifdef Q_OS_UNIX
    char bytes[16];
    while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
    }
#endif
    emit arrived();
}

} // namespace fiscal
