#include "settings/settings.h"

#include "settings/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace fiscal::settings {

namespace {

const QString kFileName = QStringLiteral("fiscal-console/fiscal-console.conf");

// The whole file, or nothing with the reason when it cannot be read.
std::optional<QByteArray> readWhole(const QString &path, QString *reason = nullptr)
{
    QFile file(path);
    if (!QFileInfo(path).isReadable() || !file.open(QIODevice::ReadOnly)) {
        if (reason) {
            *reason = QFileInfo(path).isReadable() ? file.errorString()
                                                   : QStringLiteral("sin permiso de lectura");
        }
        return std::nullopt;
    }
    return file.readAll();
}

// The file's text for the key, as written, or a null string when the file does not have it
// (or cannot be read: that is reported at start-up).
QString readKey(const QString &file, const QString &key)
{
    const std::optional<QByteArray> bytes = readWhole(file);
    if (!bytes)
        return {};
    return valueOf(parseSettingsFile(*bytes), key);
}

// Every place a settings file is looked for, the user's first.
QStringList candidateFiles()
{
    QStringList files;
    const QStringList directories =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString &directory : directories) {
        const QString file = directory + QLatin1Char('/') + kFileName;
        if (!files.contains(file))
            files.append(file);
    }
    return files;
}

// Whether the file may be there, unseen: a directory on its path that the user may not enter.
bool hiddenByPermissions(const QString &file)
{
#ifdef Q_OS_UNIX
    struct stat buffer {};
    return ::stat(QFile::encodeName(file).constData(), &buffer) != 0 && errno == EACCES;
#else
    Q_UNUSED(file);
    return false;
#endif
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
    QStringList files = candidateFiles();
    files.removeIf([](const QString &file) { return !QFileInfo(file).isFile(); });
    return files;
}

QStringList unreadableFiles()
{
    QStringList files = existingFiles();
    files.removeIf([](const QString &file) { return QFileInfo(file).isReadable(); });
    return files;
}

QList<FileFindings> checkFiles()
{
    QList<FileFindings> checked;
    const QStringList files = candidateFiles();
    for (const QString &file : files) {
        if (!QFileInfo(file).isFile()) {
            if (hiddenByPermissions(file)) {
                checked.append({file,
                                {{0, QStringLiteral("no se pudo comprobar si existe (sin permiso "
                                                    "para entrar en su directorio)")}}});
            }
            continue;
        }
        QString reason;
        const std::optional<QByteArray> bytes = readWhole(file, &reason);
        if (!bytes) {
            checked.append({file,
                            {{0, QStringLiteral("no se pudo leer el archivo (%1); no se usa "
                                                "ninguno de sus valores")
                                     .arg(reason)}}});
            continue;
        }
        if (QList<Finding> found = findings(*bytes); !found.isEmpty())
            checked.append({file, std::move(found)});
    }
    return checked;
}

QString findingsText(const QList<FileFindings> &files)
{
    if (files.isEmpty())
        return {};
    // A file of garbage must not make a box taller than the screen.
    constexpr qsizetype kShownPerFile = 15;
    QString text = QStringLiteral("La consola no pudo usar todo lo que dicen sus archivos de "
                                  "configuración y sigue con lo que pudo leer:\n");
    for (const FileFindings &file : files) {
        text += QLatin1Char('\n') + file.file + QLatin1Char(':');
        const qsizetype shown = std::min(file.findings.size(), kShownPerFile);
        for (qsizetype i = 0; i < shown; ++i) {
            const Finding &finding = file.findings[i];
            text += QStringLiteral("\n  ");
            if (finding.line > 0)
                text += QStringLiteral("línea %1: ").arg(finding.line);
            text += finding.problem;
            if (!finding.problem.endsWith(QLatin1Char('?')))
                text += QLatin1Char('.');
        }
        if (file.findings.size() > shown)
            text += QStringLiteral("\n  ... y %1 más.").arg(file.findings.size() - shown);
    }
    return text + QLatin1Char('\n');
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
    return QStringLiteral("%1 no es válida: \"%2\" (%3).").arg(origin, value.text, expected);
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

Value logDirectory()
{
    return lookup(kLogDirVariable, QLatin1String(kLogDirKey));
}

} // namespace fiscal::settings
