/*
 * Reads a file's bytes under a size bound and hands them to parseSequence(). On Unix the name is
 * looked at with stat(), opened, and the open descriptor looked at again with fstat() before the
 * read loop; elsewhere QFileInfo and QFile do this. A failure travels up as a Spanish phrase
 * without the file's name, which message() puts in front. A read problem stops readSequenceFile()
 * before parsing, so its result holds either that problem or what the parser gave.
 */
#include "sequences/sequencefileread.h"

#include "base/fileproblem.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

constexpr qint64 kMegabyte = qint64(1024) * 1024;

// "2.048 bytes", "20,5 MB", "16 MB".
QString sizeText(qint64 bytes)
{
    if (bytes < kMegabyte)
        return QStringLiteral("%1 bytes").arg(bytes);
    // One decimal, rounded: 21495808 bytes give "20.5" and then "20,5 MB", while 16777216 give
    // "16.0", which loses its ".0" and becomes "16 MB".
    QString megabytes = QString::number(double(bytes) / double(kMegabyte), 'f', 1);
    if (megabytes.endsWith(QLatin1String(".0")))
        megabytes.chop(2);
    return megabytes.replace(u'.', u',') + QStringLiteral(" MB");
}

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("pesa %1; una secuencia puede pesar hasta %2")
        .arg(sizeText(size), sizeText(maxBytes));
}

#ifdef Q_OS_UNIX
QString systemProblem(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("no existe");
    case EACCES:
    case EPERM:
        return QStringLiteral("no hay permiso para leerlo");
    case ENOTDIR:
        return QStringLiteral("una parte de la ruta no es una carpeta");
    case ELOOP:
        return QStringLiteral("tiene demasiados enlaces simbólicos");
    case ENAMETOOLONG:
        return QStringLiteral("la ruta es demasiado larga");
    case EIO:
        return QStringLiteral("error de entrada y salida del disco");
    default:
        break;
    }
    return QStringLiteral("error del sistema %1 (%2)")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// A file that is not there or may not be read, said with what helps: the folder that is
// missing, or the file's owner and permissions.
QString missingOrForbidden(const QString &path, int error)
{
    // Only these errors are worth a look at the path itself; for the others the system's reason is
    // the whole answer.
    if (error == ENOENT || error == EACCES || error == EPERM)
        return fileReadProblem(path, systemProblem(error));
    return systemProblem(error);
}

// Empty for a regular file.
QString typeProblem(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return QStringLiteral("es una FIFO (una tubería con nombre), no un archivo");
    if (S_ISCHR(mode))
        return QStringLiteral("es un dispositivo de caracteres, no un archivo");
    if (S_ISBLK(mode))
        return QStringLiteral("es un dispositivo de bloques, no un archivo");
    if (S_ISDIR(mode))
        return QStringLiteral("es una carpeta, no un archivo");
    if (S_ISSOCK(mode))
        return QStringLiteral("es un socket, no un archivo");
    return QStringLiteral("no es un archivo");
}

SequenceFileBytes readUnix(const QString &path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // The type first, by name: opening a FIFO would wait for a writer, and reading a device
    // may never end.
    struct stat before {};
    // stat() follows symbolic links, so a link to a regular file is accepted. errno is handed on
    // at once, before another call can change it.
    if (::stat(name.constData(), &before) != 0)
        return {{}, missingOrForbidden(path, errno)};
    if (QString problem = typeProblem(before.st_mode); !problem.isEmpty())
        return {{}, problem};
    if (before.st_size > maxBytes)
        return {{}, tooLarge(before.st_size, maxBytes)};

    // O_NONBLOCK: should the name have become a FIFO meanwhile, the open does not wait.
    const int file = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return {{}, missingOrForbidden(path, errno)};
    // Closes the descriptor on each return below. The returned problem is built before the guard
    // runs, so close() cannot disturb the errno it was made from.
    const auto closing = qScopeGuard([file] { ::close(file); });
    struct stat opened {};
    // The name may point to something else since stat(), so type and size are taken again from the
    // descriptor that will really be read.
    if (::fstat(file, &opened) != 0)
        return {{}, systemProblem(errno)};
    if (QString problem = typeProblem(opened.st_mode); !problem.isEmpty())
        return {{}, problem};

    SequenceFileBytes result;
    // One byte past the bound tells a file that grew past it since the look.
    result.bytes.resize(qsizetype(std::min<qint64>(opened.st_size, maxBytes) + 1));
    qsizetype total = 0;
    for (;;) {
        // The buffer is full. It doubles, but stops at maxBytes + 1, the most memory a file can
        // take here. It starts with at least one byte, so it grows each time and read() is not
        // asked for zero bytes, whose result of 0 would look like the end of the file.
        if (total == result.bytes.size()) {
            if (total > maxBytes)
                break;
            result.bytes.resize(qsizetype(std::min<qint64>(qint64(total) * 2, maxBytes + 1)));
        }
        const ssize_t count =
            ::read(file, result.bytes.data() + total, size_t(result.bytes.size() - total));
        // A signal may interrupt read() before it has brought anything; the same read is then
        // tried again. Any other error drops what was read so far, so half a file is not taken for
        // a whole one.
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return {{}, systemProblem(errno)};
        }
        // Only a count of 0 ends the file; a short read just goes round again. With a 10-byte file
        // the buffer has 11 bytes, so the end is seen without growing it.
        if (count == 0)
            break;
        total += qsizetype(count);
    }
    // The loop stops at maxBytes + 1, so for a file that grew while being read the message gives
    // that count, not the file's full size.
    if (total > maxBytes)
        return {{}, tooLarge(total, maxBytes)};
    // Cuts off the part of the buffer that read() did not fill; otherwise the parser would get
    // those bytes as text.
    result.bytes.truncate(total);
    return result;
}
#else
SequenceFileBytes readOther(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, fileReadProblem(path, QStringLiteral("no existe"))};
    if (info.isDir())
        return {{}, QStringLiteral("es una carpeta, no un archivo")};
    if (!info.isFile())
        return {{}, QStringLiteral("no es un archivo")};
    if (info.size() > maxBytes)
        return {{}, tooLarge(info.size(), maxBytes)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, fileReadProblem(path, file.errorString())};
    SequenceFileBytes result;
    // Asks for one byte more than allowed, so a file that grew after info.size() is noticed
    // without reading all of it.
    result.bytes = file.read(maxBytes + 1);
    if (result.bytes.size() > maxBytes)
        return {{}, tooLarge(result.bytes.size(), maxBytes)};
    // read() may return the bytes it got before failing, so the error is checked before they are
    // accepted as the whole file.
    if (file.error() != QFileDevice::NoError)
        return {{}, file.errorString()};
    return result;
}
#endif

} // namespace

SequenceFileBytes readSequenceBytes(const QString &path, qint64 maxBytes)
{
    if (path.isEmpty())
        return {{}, QStringLiteral("no se dio ningún archivo")};
#ifdef Q_OS_UNIX
    return readUnix(path, maxBytes);
#else
    return readOther(path, maxBytes);
#endif
}

QString SequenceFileRead::message(const QString &name) const
{
    // The read problem goes first: with one, nothing was parsed and error is empty.
    if (!readProblem.isEmpty())
        return QStringLiteral("no se pudo leer %1: %2").arg(name, readProblem);
    if (error)
        return QStringLiteral("%1: %2").arg(name, error->message());
    return {};
}

SequenceFileRead readSequenceFile(const QString &path)
{
    SequenceFileRead read;
    SequenceFileBytes bytes = readSequenceBytes(path);
    if (!bytes.ok()) {
        read.readProblem = std::move(bytes.problem);
        return read;
    }
    ParseResult parsed = parseSequence(bytes.bytes);
    read.steps = std::move(parsed.steps);
    read.error = std::move(parsed.error);
    return read;
}

} // namespace fiscal
