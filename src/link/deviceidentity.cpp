#include "link/deviceidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace fiscal {

namespace {

// More links than this on the way is a loop.
constexpr int kMaxLinks = 40;

#ifdef Q_OS_LINUX
QString firstLine(const QString &file)
{
    QFile text(file);
    if (!text.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(text.readLine(256)).trimmed();
}

// The hardware behind a character device, as the kernel shows it under /sys: empty for a device
// without any (a pseudo-terminal).
QString hardwareOf(quint64 deviceNumber)
{
    const QString node = QStringLiteral("/sys/dev/char/%1:%2/device")
                             .arg(::major(deviceNumber))
                             .arg(::minor(deviceNumber));
    QString place = QFileInfo(node).canonicalFilePath();
    if (place.isEmpty())
        return {};
    // A USB adapter: its maker, model and serial number, found on the USB device above the
    // interface the port belongs to.
    QDir up(place);
    for (int level = 0; level < 8 && !up.isRoot(); ++level, up.cdUp()) {
        if (!up.exists(QStringLiteral("idVendor")) || !up.exists(QStringLiteral("idProduct")))
            continue;
        const QString serial = firstLine(up.filePath(QStringLiteral("serial")));
        QString usb = QStringLiteral("usb %1:%2 %3 %4")
                          .arg(firstLine(up.filePath(QStringLiteral("idVendor"))),
                               firstLine(up.filePath(QStringLiteral("idProduct"))),
                               firstLine(up.filePath(QStringLiteral("manufacturer"))),
                               firstLine(up.filePath(QStringLiteral("product"))));
        // Without a serial number, two adapters of one model differ only in where they are
        // plugged in.
        return serial.isEmpty() ? usb + QStringLiteral(" at ") + place
                                : usb + QStringLiteral(" serial ") + serial;
    }
    return place;
}
#endif

} // namespace

DeviceIdentity identifyDevice(const QString &name)
{
    DeviceIdentity identity;
    identity.name = name;
    if (name.isEmpty())
        return identity;
#ifdef Q_OS_UNIX
    QString path = name;
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        struct stat link {};
        if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        NameLink step;
        step.path = path;
        const QByteArray written = [&path] {
            QByteArray buffer(4096, Qt::Uninitialized);
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(),
                                         size_t(buffer.size()));
            return n < 0 ? QByteArray() : buffer.left(n);
        }();
        step.target = QFile::decodeName(written);
        step.fileSystem = quint64(link.st_dev);
        step.inode = quint64(link.st_ino);
        step.changedSeconds = qint64(link.st_ctim.tv_sec);
        step.changedNanoseconds = qint64(link.st_ctim.tv_nsec);
        identity.links.append(step);
        path = QDir::isAbsolutePath(step.target)
                   ? step.target
                   : QFileInfo(path).absolutePath() + QLatin1Char('/') + step.target;
    }
    identity.device = QFileInfo(name).canonicalFilePath();
    struct stat device {};
    if (identity.device.isEmpty()
        || ::stat(QFile::encodeName(identity.device).constData(), &device) != 0
        || !S_ISCHR(device.st_mode)) {
        identity.device.clear();
        return identity;
    }
    identity.deviceNumber = quint64(device.st_rdev);
#ifdef Q_OS_LINUX
    identity.hardware = hardwareOf(identity.deviceNumber);
    identity.serialHardware = !identity.hardware.isEmpty();
#endif
#else
    // Elsewhere a port's name is the system's own name for it (COM3), which names one port.
    identity.device = name;
    identity.serialHardware = true;
    identity.hardware = name;
#endif
    return identity;
}

bool mayReopen(const DeviceIdentity &opened, const DeviceIdentity &now)
{
    if (now.device.isEmpty())
        return false;
    // The name, or a link on the way, was made again or pointed elsewhere since the port was
    // opened: whoever did it named a new target.
    if (now.name != opened.name || now.links != opened.links)
        return true;
    return opened.serialHardware && now.serialHardware && now.deviceNumber == opened.deviceNumber
           && now.hardware == opened.hardware;
}

} // namespace fiscal
