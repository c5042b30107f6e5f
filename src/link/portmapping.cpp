#include "link/portmapping.h"

#include "link/seriallink.h"
#include "settings/settings.h"

namespace fiscal {

PortMapping mapPortName(const QString &deviceName)
{
#ifdef Q_OS_WIN
    return {deviceName, {}, {}};
#else
    const QString number = deviceName.startsWith(kComPrefix, Qt::CaseInsensitive)
                               ? deviceName.mid(kComPrefix.size())
                               : QString();
    // Only a well-formed number can name a key; everything else keeps the built-in mapping.
    if (mapDeviceName(deviceName, QStringLiteral("/")).isEmpty()
        || deviceName.startsWith(QLatin1Char('/')))
        return {mapDeviceName(deviceName, {}), {}, {}};

    const settings::PortSetting setting = settings::portSetting(number);
    switch (setting.kind) {
    case settings::PortSetting::Kind::Device:
        if (!settings::isAbsolutePath(setting.value.text)) {
            return {
                {},
                setting.value.origin(),
                settings::malformedMessage(setting.value, QStringLiteral("se espera la ruta de un "
                                                                         "dispositivo, por ejemplo "
                                                                         "/dev/ttyUSB0"))};
        }
        return {setting.value.text, setting.value.origin(), {}};
    case settings::PortSetting::Kind::Directory:
        if (!settings::isAbsolutePath(setting.value.text)) {
            return {{},
                    setting.value.origin(),
                    settings::malformedMessage(setting.value,
                                               QStringLiteral("se espera la ruta absoluta de "
                                                              "un directorio con enlaces COM1, "
                                                              "COM2, ..."))};
        }
        return {mapDeviceName(deviceName, setting.value.text),
                QStringLiteral("el enlace COM%1 de %2").arg(number, setting.value.origin()),
                {}};
    case settings::PortSetting::Kind::None:
        break;
    }
    const QString device = mapDeviceName(deviceName, {});
    return {device,
            device.isEmpty() ? QString()
                             : QStringLiteral("la asignacion por omision, COM<n> = /dev/ttyS<n-1>"),
            {}};
#endif
}

} // namespace fiscal
