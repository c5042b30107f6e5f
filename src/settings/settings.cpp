#include "settings/settings.h"

#include "settings/settingsfile.h"

#include "base/outsidetext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fiscal::settings {

namespace {

const QString kFileName = QStringLiteral("fiscal-console/fiscal-console.conf");

QString tooLargeReason(qint64 size)
{
    return QStringLiteral("mide %1 bytes, más que el límite de %2 bytes")
        .arg(size)
        .arg(kMaxFileBytes);
}

#ifdef Q_OS_UNIX
// What is at the path when it is no regular file, or empty when it is one (or cannot be told).
QString notARegularFile(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("es un directorio");
    if (S_ISFIFO(mode))
        return QStringLiteral("es una tubería con nombre (FIFO)");
    return QStringLiteral("no es un archivo común");
}

QString systemReason(int error)
{
    if (error == EACCES)
        return QStringLiteral("sin permiso de lectura");
    return QString::fromLocal8Bit(std::strerror(error));
}
#endif

// The file's text for the key, as written, or nothing when the file does not have it (or
// cannot be read: that is reported at start-up).
std::optional<Entry> readKey(const QString &file, const QString &key)
{
    const FileRead read = readFile(file);
    if (!read.ok)
        return std::nullopt;
    const ParsedFile parsed = parseSettingsFile(read.bytes);
    const Entry *entry = entryOf(parsed, key);
    if (!entry)
        return std::nullopt;
    return *entry;
}

#ifdef Q_OS_WIN
// The user's roaming folder (%APPDATA%): Qt's place for an application's data there, without
// the organization and application names it appends, so that it does not depend on the name
// the running program was given.
QString roamingFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString names[] = {QCoreApplication::applicationName(),
                             QCoreApplication::organizationName()};
    for (const QString &name : names) {
        if (!name.isEmpty() && folder.endsWith(QLatin1Char('/') + name))
            folder.chop(name.size() + 1);
    }
    return folder;
}
#endif

// Every place a settings file is looked for, the user's first.
QStringList candidateFiles()
{
    QStringList files;
    QStringList directories =
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
#ifdef Q_OS_WIN
    // The user's file is in the roaming folder; the machine's in C:\ProgramData, after it.
    if (!directories.isEmpty())
        directories.removeFirst();
    directories.prepend(roamingFolder());
#endif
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
    // stat() needs no permission on the file itself, only on the directories leading to it, so
    // EACCES means the way is barred. A file that simply is not there gives ENOENT and false.
    return ::stat(QFile::encodeName(file).constData(), &buffer) != 0 && errno == EACCES;
#else
    Q_UNUSED(file);
    return false;
#endif
}

Value fromFile(const QString &file, const QString &key)
{
    const std::optional<Entry> entry = readKey(file, key);
    if (!entry)
        return {};
    return {entry->value.isNull() ? QLatin1String("") : entry->value,
            {},
            file,
            key,
            entry->line,
            entry->problem};
}

// Whether anything is at the path, followed or not: a link that leads nowhere is there.
bool somethingAt(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat buffer {};
    return ::lstat(QFile::encodeName(path).constData(), &buffer) == 0;
#else
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
#endif
}

// "ports/COM1" as the file writes it: the section and the key apart.
std::pair<QString, QString> sectionAndName(const QString &key)
{
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QString(), key};
    return {key.left(slash), key.mid(slash + 1)};
}

} // namespace

QString portKey(const QString &number)
{
    return QStringLiteral("ports/COM") + number;
}

QString userFile()
{
    // The generic location, not the application's: it must not depend on the name the
    // running program was given (tests run under their own names). On Windows that is the
    // roaming folder, %APPDATA%.
#ifdef Q_OS_WIN
    return roamingFolder() + QLatin1Char('/') + kFileName;
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QLatin1Char('/') + kFileName;
#endif
}

QStringList systemFiles()
{
    QStringList files = candidateFiles();
    if (!files.isEmpty())
        files.removeFirst();
    return files;
}

FileRead readFile(const QString &path)
{
    FileRead read;
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // The kind of file is asked first: a named pipe is never opened, since opening one waits
    // for a writer.
    struct stat named {};
    if (::stat(name.constData(), &named) != 0) {
        const int error = errno;
        struct stat link {};
        if (error == ELOOP)
            read.reason = QStringLiteral("es un enlace simbólico que forma un ciclo");
        else if (error == ENOENT && ::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            read.reason = QStringLiteral("es un enlace simbólico a un archivo que no existe");
        else
            read.reason = systemReason(error);
        return read;
    }
    if (const QString kind = notARegularFile(named.st_mode); !kind.isEmpty()) {
        read.reason = kind;
        return read;
    }
    if (named.st_size > kMaxFileBytes) {
        read.reason = tooLargeReason(named.st_size);
        return read;
    }
    // Without waiting, should the name have been given to a pipe since; what was opened is
    // asked again.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.reason = systemReason(errno);
        return read;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !notARegularFile(opened.st_mode).isEmpty()) {
        read.reason = notARegularFile(opened.st_mode);
        ::close(fd);
        return read;
    }
    // At most one byte more than the bound: a file that grew meanwhile is refused as well.
    QByteArray bytes(kMaxFileBytes + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.reason = systemReason(errno);
            ::close(fd);
            return read;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > kMaxFileBytes) {
        read.reason = tooLargeReason(std::max<qint64>(got, opened.st_size));
        return read;
    }
    bytes.truncate(got);
    bytes.squeeze();
    read.bytes = std::move(bytes);
#else
    const QFileInfo info(path);
    if (info.isDir()) {
        read.reason = QStringLiteral("es un directorio");
        return read;
    }
    if (!info.isFile()) {
        read.reason = info.isSymLink()
                          ? QStringLiteral("es un enlace simbólico a un archivo que no existe")
                          : QStringLiteral("no es un archivo común");
        return read;
    }
    if (info.size() > kMaxFileBytes) {
        read.reason = tooLargeReason(info.size());
        return read;
    }
    QFile file(path);
    if (!info.isReadable() || !file.open(QIODevice::ReadOnly)) {
        read.reason =
            info.isReadable() ? file.errorString() : QStringLiteral("sin permiso de lectura");
        return read;
    }
    read.bytes = file.read(kMaxFileBytes + 1);
    if (read.bytes.size() > kMaxFileBytes) {
        read.reason = tooLargeReason(read.bytes.size());
        read.bytes.clear();
        return read;
    }
#endif
    read.ok = true;
    return read;
}

QStringList existingFiles()
{
    QStringList files = candidateFiles();
    files.removeIf([](const QString &file) { return !somethingAt(file); });
    return files;
}

QStringList unreadableFiles()
{
    QStringList files = existingFiles();
    files.removeIf([](const QString &file) { return readFile(file).ok; });
    return files;
}

QList<FileFindings> checkFiles()
{
    QList<FileFindings> checked;
    const QStringList files = candidateFiles();
    for (const QString &file : files) {
        if (!somethingAt(file)) {
            if (hiddenByPermissions(file)) {
                checked.append({file,
                                {{0, QStringLiteral("no se pudo comprobar si existe (sin permiso "
                                                    "para entrar en su directorio)")}}});
            }
            continue;
        }
        const FileRead read = readFile(file);
        if (!read.ok) {
            checked.append({file,
                            {{0, QStringLiteral("no se pudo leer el archivo (%1); no se usa "
                                                "ninguno de sus valores")
                                     .arg(read.reason)}}});
            continue;
        }
        if (QList<Finding> found = findings(read.bytes); !found.isEmpty())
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
        text += QLatin1Char('\n') + quoteOutside(file.file) + QLatin1Char(':');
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
    // The box that shows it must be on screen at once, however many files there are.
    return boundedMessage(text + QLatin1Char('\n'));
}

QString Value::origin() const
{
    if (!variable.isEmpty())
        return QStringLiteral("la variable de entorno %1").arg(variable);
    if (file.isEmpty())
        return {};
    const auto [section, name] = sectionAndName(key);
    QString text = QStringLiteral("la entrada %1 de [%2] del archivo %3")
                       .arg(name, section, quoteOutside(file));
    if (line > 0)
        text += QStringLiteral(", línea %1").arg(line);
    return text;
}

QString iniLines(const QString &key, const QString &value)
{
    const auto [section, name] = sectionAndName(key);
    return QStringLiteral("[%1]\n%2=%3").arg(section, name, value);
}

Value lookup(const char *variable, const QString &key)
{
    if (variable && !qEnvironmentVariableIsEmpty(variable)) {
        const QString text = qEnvironmentVariable(variable);
        return {text, QString::fromLatin1(variable), {}, {}, 0, controlCharacterProblem(text)};
    }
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
    if (value.line > 0)
        origin += QLatin1Char(',');
    return QStringLiteral("%1 no es válida: \"%2\" (%3).")
        .arg(origin, quoteOutside(value.text), value.problem.isEmpty() ? expected : value.problem);
}

bool isAbsolutePath(const QString &text)
{
    return text.startsWith(QLatin1Char('/'));
}

PortSetting portSetting(const QString &number)
{
    if (!qEnvironmentVariableIsEmpty(kPortsVariable)) {
        const QString text = qEnvironmentVariable(kPortsVariable);
        return {
            PortSetting::Kind::Directory,
            {text, QString::fromLatin1(kPortsVariable), {}, {}, 0, controlCharacterProblem(text)}};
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
