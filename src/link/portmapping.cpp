#include "link/portmapping.h"

#include "base/outsidetext.h"
#include "link/seriallink.h"
#include "settings/settings.h"

namespace fiscal {

namespace {

#ifndef Q_OS_WIN
PortMapping::Source sourceOf(const settings::PortSetting &setting)
{
    using Kind = PortMapping::Source::Kind;
    const settings::Value &value = setting.value;
    switch (setting.kind) {
    case settings::PortSetting::Kind::Device:
        return {Kind::FileDevice, {}, value.file, value.line, {}};
    case settings::PortSetting::Kind::Directory:
        if (!value.variable.isEmpty())
            return {Kind::Variable, value.variable, {}, 0, value.text};
        return {Kind::FileDirectory, {}, value.file, value.line, value.text};
    case settings::PortSetting::Kind::None:
        break;
    }
    return {};
}

// A settings file that could not be read may be why the number fell to the default.
QString defaultMappingOrigin()
{
    QString origin = QStringLiteral("la asignación por omisión, COM<n> = /dev/ttyS<n-1>");
    const QStringList unreadable = settings::unreadableFiles();
    for (const QString &file : unreadable)
        origin += QStringLiteral("; el archivo %1 no se pudo leer").arg(quoteOutside(file));
    return origin;
}
#endif

} // namespace

PortMapping mapPortName(const QString &deviceName)
{
#ifdef Q_OS_WIN
    // Port n is the system's own COMn; the settings file may give a number another port
    // (COM1=COM4), for a printer whose adapter Windows numbered otherwise.
    const QString number = deviceName.startsWith(kComPrefix, Qt::CaseInsensitive)
                               ? deviceName.mid(kComPrefix.size())
                               : QString();
    bool ok = false;
    if (number.toInt(&ok) < 1 || !ok || number.size() > 3)
        return {deviceName, {}, {}};
    const settings::PortSetting setting = settings::portSetting(number);
    if (setting.kind == settings::PortSetting::Kind::None)
        return {deviceName, {}, {}};
    if (!setting.value.problem.isEmpty())
        return {{}, setting.value.origin(), settings::malformedMessage(setting.value, {})};
    if (setting.kind == settings::PortSetting::Kind::Directory) {
        return {{},
                setting.value.origin(),
                settings::malformedMessage(setting.value,
                                           QStringLiteral("en Windows cada número se asigna "
                                                          "con su propia clave, por ejemplo "
                                                          "COM1=COM4"))};
    }
    const QString value = setting.value.text;
    static const QString local = QStringLiteral("\\\\.\\");
    const QString bare = value.startsWith(local) ? value.mid(local.size()) : value;
    const bool portName = bare.size() > 3 && bare.size() <= 6
                          && bare.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                          && bare.mid(3).toInt(&ok) >= 1 && ok;
    if (!portName) {
        return {{},
                setting.value.origin(),
                settings::malformedMessage(setting.value,
                                           QStringLiteral("se espera el nombre de un puerto de "
                                                          "Windows, por ejemplo COM4"))};
    }
    return {local + bare.toUpper(), setting.value.origin(), {}};
#else
    const QString number = deviceName.startsWith(kComPrefix, Qt::CaseInsensitive)
                               ? deviceName.mid(kComPrefix.size())
                               : QString();
    // Only a well-formed number can name a key; everything else keeps the built-in mapping.
    if (mapDeviceName(deviceName, QStringLiteral("/")).isEmpty()
        || deviceName.startsWith(QLatin1Char('/')))
        return {mapDeviceName(deviceName, {}), {}, {}};

    const settings::PortSetting setting = settings::portSetting(number);
    // A control character in the value would name another device than the one it shows.
    if (setting.kind != settings::PortSetting::Kind::None && !setting.value.problem.isEmpty())
        return {{}, setting.value.origin(), settings::malformedMessage(setting.value, {})};
    switch (setting.kind) {
    case settings::PortSetting::Kind::Device:
        if (!settings::isAbsolutePath(setting.value.text)) {
            return {
                {},
                setting.value.origin(),
                settings::malformedMessage(setting.value, QStringLiteral("se espera la ruta de un "
                                                                         "dispositivo, por ejemplo "
                                                                         "/dev/ttyUSB0")),
                sourceOf(setting)};
        }
        return {setting.value.text, setting.value.origin(), {}, sourceOf(setting)};
    case settings::PortSetting::Kind::Directory:
        if (!settings::isAbsolutePath(setting.value.text)) {
            return {{},
                    setting.value.origin(),
                    settings::malformedMessage(setting.value,
                                               QStringLiteral("se espera la ruta absoluta de "
                                                              "un directorio con enlaces COM1, "
                                                              "COM2, ...")),
                    sourceOf(setting)};
        }
        return {mapDeviceName(deviceName, setting.value.text),
                QStringLiteral("el enlace COM%1 del directorio %2, que da %3")
                    .arg(number, quoteOutside(setting.value.text), setting.value.origin()),
                {},
                sourceOf(setting)};
    case settings::PortSetting::Kind::None:
        break;
    }
    const QString device = mapDeviceName(deviceName, {});
    return {device, device.isEmpty() ? QString() : defaultMappingOrigin(), {}};
#endif
}

} // namespace fiscal
