#include "cli/standardstreams.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

bool g_inputOpen = true;
bool g_outputOpen = true;

#ifdef Q_OS_UNIX
termios g_savedTerminal{};
volatile std::sig_atomic_t g_terminalSaved = 0;

// Whether descriptor fd is open; when it is not, /dev/null takes its number.
bool openOrHeld(int fd, int flags)
{
    if (::fcntl(fd, F_GETFD) != -1)
        return true;
    const int held = ::open("/dev/null", flags | O_CLOEXEC);
    if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
    }
    return false;
}
#endif

} // namespace

void noteStandardStreamsAtStart()
{
#ifdef Q_OS_UNIX
    // In order: a closed 0 would otherwise be taken by the /dev/null opened for 1.
    g_inputOpen = openOrHeld(STDIN_FILENO, O_RDONLY);
    g_outputOpen = openOrHeld(STDOUT_FILENO, O_WRONLY);
    openOrHeld(STDERR_FILENO, O_WRONLY);
#endif
}

bool standardInputOpenAtStart()
{
    return g_inputOpen;
}

bool standardOutputOpenAtStart()
{
    return g_outputOpen;
}

void rememberTerminal(const void *savedTermios)
{
#ifdef Q_OS_UNIX
    g_terminalSaved = 0;
    std::memcpy(&g_savedTerminal, savedTermios, sizeof g_savedTerminal);
    g_terminalSaved = 1;
#else
    Q_UNUSED(savedTermios);
#endif
}

void forgetTerminal()
{
#ifdef Q_OS_UNIX
    g_terminalSaved = 0;
#endif
}

void restoreTerminalNow()
{
#ifdef Q_OS_UNIX
    // tcsetattr is async-signal-safe.
    if (g_terminalSaved)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
#endif
}

} // namespace fiscal
