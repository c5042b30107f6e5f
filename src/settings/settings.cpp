#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

namespace fiscal::settings {

namespace {

const QString kFileName = QStringLiteral("fiscal-console/fiscal-console.conf");

// The file's text for the key, or a null string when the file does not have it. An unquoted
// value with commas is read back by QSettings as a list: it is joined again as written.
QString readKey(const QString &file, const QString &key)
{
    const QSettings ini(file, QSettings::IniFormat);
    const QVariant value = ini.value(key);
    if (!value.isValid())
        return {};
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    QString text = value.toString();
    if (text.isNull())
        text = QLatin1String(""); // set, but empty
    return text;
}

Value fromFile(const QString &file, const QString &key)
{
    const QString text = readKey(file, key);
    if (text.isNull())
        return {};
    return {text, {}, file, key};
}

} // namespace

QString portKey(const QString &number)
{
    return QStringLiteral("ports/COM") + number;
}

QString userFile()
{
    // The generic location, not the application's: it must not depend on the name the
    // running program was given (tests run under their own names).
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1Char('/') + kFileName;
}

QStringList existingFiles()
{
    QStringList files;
    const QStringList directories =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &directory : directories) {
        const QString file = directory + QLatin1Char('/') + kFileName;
        if (QFileInfo(file).isFile() && !files.contains(file))
            files.append(file);
    }
    return files;
}

QString Value::origin() const
{
    if (!variable.isEmpty())
        return QStringLiteral("la variable de entorno %1").arg(variable);
    if (!file.isEmpty())
        return QStringLiteral("la clave %1 del archivo %2").arg(key, file);
    return {};
}

Value lookup(const char *variable, const QString &key)
{
    if (variable && !qEnvironmentVariableIsEmpty(variable))
        return {qEnvironmentVariable(variable), QString::fromLatin1(variable), {}, {}};
    const QStringList files = existingFiles();
    for (const QString &file : files) {
        Value value = fromFile(file, key);
        if (value.isSet())
            return value;
    }
    return {};
}

QString malformedMessage(const Value &value, const QString &expected)
{
    QString origin = value.origin();
    if (!origin.isEmpty())
        origin[0] = origin[0].toUpper();
    return QStringLiteral("%1 no es valida: \"%2\" (%3).").arg(origin, value.text, expected);
}

bool isAbsolutePath(const QString &text)
{
    return text.startsWith(QLatin1Char('/'));
}

PortSetting portSetting(const QString &number)
{
    if (!qEnvironmentVariableIsEmpty(kPortsVariable)) {
        return {
            PortSetting::Kind::Directory,
            {qEnvironmentVariable(kPortsVariable), QString::fromLatin1(kPortsVariable), {}, {}}};
    }
    const QStringList files = existingFiles();
    for (const QString &file : files) {
        if (Value device = fromFile(file, portKey(number)); device.isSet())
            return {PortSetting::Kind::Device, device};
        if (Value directory = fromFile(file, QLatin1String(kPortsDirectoryKey)); directory.isSet())
            return {PortSetting::Kind::Directory, directory};
    }
    return {};
}

Value serviceUrl()
{
    return lookup(kServiceUrlVariable, QLatin1String(kServiceUrlKey));
}

Value firmwareDirectory()
{
    return lookup(kFirmwareDirVariable, QLatin1String(kFirmwareDirKey));
}

} // namespace fiscal::settings
