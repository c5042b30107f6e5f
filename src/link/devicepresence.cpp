#include "link/devicepresence.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#endif

namespace fiscal {

bool deviceGone(int descriptor, const QString &devicePath)
{
#ifdef Q_OS_UNIX
    // A hung-up terminal reports itself so at once, without waiting for anything.
    pollfd line{descriptor, 0, 0};
    if (::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return true;
    termios settings{};
    if (::tcgetattr(descriptor, &settings) != 0
        && (errno == EIO || errno == ENXIO || errno == ENODEV || errno == EBADF))
        return true;
    struct stat opened {};
    struct stat named {};
    if (::stat(QFile::encodeName(devicePath).constData(), &named) != 0)
        return errno == ENOENT || errno == ENODEV || errno == ENXIO;
    // The name may have been given to another device since (a new adapter, a new terminal).
    return ::fstat(descriptor, &opened) == 0 && opened.st_rdev != named.st_rdev;
#else
    Q_UNUSED(descriptor);
    Q_UNUSED(devicePath);
    return false;
#endif
}

} // namespace fiscal
