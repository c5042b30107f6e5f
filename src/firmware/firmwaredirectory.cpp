/*
 * Settles which directory the flashing uses, and finds, probes and writes files in it.
 * resolveFirmwareDirectory() asks the system for the program's and the user's directories and
 * leaves the choice to chooseFirmwareDirectory(). The file functions take the path they work on as
 * an argument, and nothing is kept between calls.
 */
#include "firmware/firmwaredirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace fiscal {

QString chooseFirmwareDirectory(const QString &configured, const QString &programDirectory,
                                bool programDirectoryWritable, const QString &dataDirectory)
{
    // A relative path counts from the working directory: in /opt/app, "../fw/" gives "/opt/fw".
    if (!configured.isEmpty())
        return QDir::cleanPath(QDir(configured).absolutePath());
    if (programDirectoryWritable)
        return QDir::cleanPath(programDirectory);
    return QDir::cleanPath(dataDirectory);
}

bool directoryWritable(const QString &directory)
{
    const QFileInfo info(directory);
    return info.isDir() && info.isWritable();
}

QString firmwareDataDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
           + QStringLiteral("/firmware");
}

QString resolveFirmwareDirectory(const QString &configured)
{
    const QString program = QCoreApplication::applicationDirPath();
    const QString data = firmwareDataDirectory();
    // The choice comes back cleaned, so the data directory is cleaned as well before the two are
    // compared.
    QString chosen = chooseFirmwareDirectory(configured, program, directoryWritable(program), data);
    // A failure to create it shows up in the checks, which name the directory.
    if (configured.isEmpty() && chosen == QDir::cleanPath(data))
        QDir().mkpath(chosen);
    return chosen;
}

QString findFlashTool(const QString &firmwareDirectory, const QString &toolName)
{
    // With a list of its own the search leaves PATH out; a file without execute permission is not
    // found here either.
    QString beside = QStandardPaths::findExecutable(toolName, {firmwareDirectory});
    if (!beside.isEmpty())
        return beside;
    return QStandardPaths::findExecutable(toolName);
}

bool fileWritable(const QString &path)
{
    QFile file(path);
    if (file.exists())
        return QFileInfo(path).isFile() && file.open(QIODevice::WriteOnly | QIODevice::Append);
    // NewOnly fails if the file has appeared since the check above, so the removal below cannot
    // delete another program's file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    file.remove();
    return true;
}

bool writeFileWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A writable file in a directory where no new file may be made is rewritten in place.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace fiscal
