#include "firmware/firmwarechecks.h"

#include "base/outsidetext.h"
#include "firmware/firmwaredirectory.h"
#include "firmware/flashscript.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace fiscal {

namespace {

// "a.bin, b.bin y c.bin"
QString imageList(const QStringList &images)
{
    // Needs at least one name; both callers check for that. A single name is returned alone,
    // because the joining below would put " y " in front of it.
    if (images.size() == 1)
        return images.constFirst();
    return images.mid(0, images.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ")
           + images.constLast();
}

// Where the flashing tool was looked for, one folder a line: the firmware directory, then the
// folders of PATH (at most kShownPathFolders of them).
QString lookedIn(const QString &shownDirectory)
{
    constexpr qsizetype kShownPathFolders = 12;
    QStringList folders =
        qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QString text =
        QStringLiteral("Se buscó en el directorio de firmware:\n  %1\n").arg(shownDirectory);
    if (folders.isEmpty())
        return text + QStringLiteral("y en el PATH, que está vacío.");
    text += QStringLiteral("y en las carpetas del PATH:");
    const qsizetype shown = std::min(folders.size(), kShownPathFolders);
    for (qsizetype i = 0; i < shown; ++i)
        text += QStringLiteral("\n  ") + QDir::toNativeSeparators(folders[i]);
    if (folders.size() > shown)
        text += QStringLiteral("\n  ... y %1 más").arg(folders.size() - shown);
    return text;
}

// How the operator gets the flashing tool on this system.
QString toolAdvice(const QString &shownDirectory)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Copie %1 en la carpeta de firmware (%2) y vuelva a pulsar "
                          "«Actualizar FW».")
        .arg(flashToolName(), shownDirectory);
#else
    Q_UNUSED(shownDirectory);
    return QStringLiteral("Instálelo con (Debian y Ubuntu):\n  sudo apt install dfu-util\n"
                          "o copie el programa %1 en el directorio de firmware, y vuelva a pulsar "
                          "«Actualizar FW».")
        .arg(flashToolName());
#endif
}

} // namespace

std::optional<FirmwareCheckFailure> checkFirmwareInstallation(const QString &firmwareDirectory)
{
    using Kind = FirmwareCheckFailure::Kind;
    // The directory is a setting's value: quoted, however long.
    const QString shown = quoteOutside(QDir::toNativeSeparators(firmwareDirectory));
    const QString badlyInstalled = QStringLiteral("Mal instalado");
    const QString nothingSent = QStringLiteral("No se envió nada a la impresora.");

    if (programDirectoryRefused(firmwareDirectory)) {
        return FirmwareCheckFailure{
            Kind::DirectoryRefused, badlyInstalled,
            QStringLiteral("El directorio de firmware no se puede usar para actualizar.\n\n"
                           "Su nombre %1, que el guion de la actualización no puede nombrar:\n"
                           "  %2\nElija otro directorio para el firmware. %3")
                .arg(refusedDirectoryCharacters(), shown, nothingSent)};
    }
    const QDir directory(firmwareDirectory);
    QStringList missingImages;
    for (const QString &image : firmwareImages()) {
        if (!QFileInfo(directory.filePath(image)).isFile())
            missingImages.append(image);
    }
    if (findFlashTool(firmwareDirectory, flashToolName()).isEmpty()) {
        QString message =
            flashToolName() + QStringLiteral(" No encontrado\n\n")
            + QStringLiteral("«Actualizar FW» escribe el firmware con %1. ").arg(flashToolName())
            + lookedIn(shown) + QLatin1Char('\n') + toolAdvice(shown);
        // Everything missing is named at once, so that one visit fixes it all.
        if (!missingImages.isEmpty()) {
            message += (missingImages.size() == 1
                            ? QStringLiteral(" Falta también en el directorio de firmware: %1.")
                            : QStringLiteral(" Faltan también en el directorio de firmware: %1."))
                           .arg(imageList(missingImages));
        }
        return FirmwareCheckFailure{Kind::ToolMissing, badlyInstalled,
                                    message + QLatin1Char(' ') + nothingSent};
    }
    if (!missingImages.isEmpty()) {
        return FirmwareCheckFailure{
            Kind::ImageMissing, QStringLiteral("No se encotraron archivos. Favor reinstalar"),
            QStringLiteral("Error actualizando firware \n\n")
                + (missingImages.size() == 1
                       ? QStringLiteral("No se encontró %1 en el directorio de firmware:")
                       : QStringLiteral("No se encontraron %1 en el directorio de firmware:"))
                      .arg(imageList(missingImages))
                + QStringLiteral("\n  %1\nCopie allí las imágenes del firmware del módulo de red "
                                 "y vuelva a pulsar «Actualizar FW». %2")
                      .arg(shown, nothingSent)};
    }
    const QString script =
        quoteOutside(QDir::toNativeSeparators(directory.filePath(kScriptFileName)));
    if (!fileWritable(script)) {
        return FirmwareCheckFailure{
            Kind::ScriptNotWritable, QString(),
            QStringLiteral("Cannot create file ") + script + QStringLiteral("\n\n")
                + QStringLiteral("No se puede escribir %1 en el directorio de firmware:\n  %2\n"
                                 "Dele permiso de escritura a su usuario, o elija otro "
                                 "directorio para el firmware. %3")
                      .arg(QLatin1String(kScriptFileName), shown, nothingSent),
            true};
    }
    return std::nullopt;
}

} // namespace fiscal
