#pragma once
// Why a file could not be read, in our own words: the command line has no translation of the
// system's texts ("No such file or directory", "Permission denied", "file to open is a
// directory").

#include <QFileDevice>
#include <QFileInfo>
#include <QString>
#include <utility>

namespace fiscal {

// For a file that could not be opened for reading. The system's own text only when none of
// the common cases applies.
inline QString fileReadProblem(const QString &path, const QString &systemText)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        const QFileInfo folder(file.absolutePath());
        if (!folder.exists())
            return QStringLiteral("no existe la carpeta %1").arg(folder.filePath());
        if (!folder.isDir())
            return QStringLiteral("%1 no es una carpeta").arg(folder.filePath());
        if (!folder.isExecutable())
            return QStringLiteral("no tiene permiso para entrar en la carpeta %1")
                .arg(folder.filePath());
        return QStringLiteral("no existe ese archivo (compruebe el nombre y la carpeta)");
    }
    if (file.isDir())
        return QStringLiteral("es una carpeta, no un archivo");
    if (!file.isReadable()) {
        using P = QFileDevice::Permission;
        const QFileDevice::Permissions permissions = file.permissions();
        QString mode;
        for (const auto &[bit, letter] : {std::pair{P::ReadOwner, 'r'},
                                          {P::WriteOwner, 'w'},
                                          {P::ExeOwner, 'x'},
                                          {P::ReadGroup, 'r'},
                                          {P::WriteGroup, 'w'},
                                          {P::ExeGroup, 'x'},
                                          {P::ReadOther, 'r'},
                                          {P::WriteOther, 'w'},
                                          {P::ExeOther, 'x'}})
            mode += QLatin1Char(permissions.testFlag(bit) ? letter : '-');
        return QStringLiteral("no tiene permiso para leerlo (dueño %1, permisos %2): pida "
                              "acceso a su dueño, o use una copia que pueda leer")
            .arg(file.owner().isEmpty() ? QString::number(file.ownerId()) : file.owner(), mode);
    }
    return systemText;
}

} // namespace fiscal
