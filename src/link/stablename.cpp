#include "link/stablename.h"

#include "link/portmapping.h"
#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>

namespace fiscal {

QString stableNameFolder()
{
    const QString folder = qEnvironmentVariable(settings::kSerialByIdVariable);
    return folder.isEmpty() ? QString::fromLatin1(settings::kSerialByIdFolder) : folder;
}

QList<StableName> stableNames(const QString &folder)
{
    QList<StableName> names;
#ifdef Q_OS_WIN
    // A port's COM number already follows its adapter there: there are no such links.
    Q_UNUSED(folder);
#else
    const QDir dir(folder);
    // Dangling links stay out: their adapter is not plugged in.
    const QFileInfoList links = dir.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty())
            names.append({link.absoluteFilePath(), device});
    }
#endif
    return names;
}

QString stableNameOf(const QString &device, const QString &folder)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    if (real.isEmpty())
        return {};
    // When several links reach one device, the first by name wins.
    for (const StableName &name : stableNames(folder)) {
        if (name.device == real)
            return name.link;
    }
    return {};
}

QString returningDevice(const QString &stableName, const QString &portName)
{
    if (!stableName.isEmpty())
        return QFileInfo(stableName).canonicalFilePath();
    const QString mapped = mapPortName(portName).device;
#ifdef Q_OS_WIN
    // A port's name is no file there.
    return mapped;
#else
    return mapped.isEmpty() ? QString() : QFileInfo(mapped).canonicalFilePath();
#endif
}

} // namespace fiscal
