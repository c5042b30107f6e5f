#include "firmware/firmwarechecks.h"

#include "base/outsidetext.h"
#include "firmware/firmwaredirectory.h"
#include "firmware/flashscript.h"

#include <QDir>
#include <QFileInfo>

namespace fiscal {

namespace {

// "a.bin, b.bin y c.bin"
QString imageList(const QStringList &images)
{
    if (images.size() == 1)
        return images.constFirst();
    return images.mid(0, images.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ")
           + images.constLast();
}

} // namespace

std::optional<FirmwareCheckFailure> checkFirmwareInstallation(const QString &firmwareDirectory)
{
    using Kind = FirmwareCheckFailure::Kind;
    // The directory is a setting's value: quoted, however long.
    const QString shown = quoteOutside(QDir::toNativeSeparators(firmwareDirectory));
    const QString badlyInstalled = QStringLiteral("Mal instalado");

    if (programDirectoryRefused(firmwareDirectory)) {
        return FirmwareCheckFailure{
            Kind::DirectoryRefused, badlyInstalled,
            QStringLiteral("El directorio de firmware no se puede usar para actualizar (%1): %2")
                .arg(refusedDirectoryCharacters(), shown)};
    }
    const QDir directory(firmwareDirectory);
    QStringList missingImages;
    for (const QString &image : firmwareImages()) {
        if (!QFileInfo(directory.filePath(image)).isFile())
            missingImages.append(image);
    }
    if (findFlashTool(firmwareDirectory, flashToolName()).isEmpty()) {
        QString message = flashToolName() + QStringLiteral(" No encontrado\n")
                          + QStringLiteral("Se buscó en el directorio de firmware %1 y en las "
                                           "carpetas del PATH.")
                                .arg(shown);
        // Everything missing is named at once, so that one visit fixes it all.
        if (!missingImages.isEmpty()) {
            message += (missingImages.size() == 1
                            ? QStringLiteral(" Falta también en ese directorio: %1.")
                            : QStringLiteral(" Faltan también en ese directorio: %1."))
                           .arg(imageList(missingImages));
        }
        return FirmwareCheckFailure{Kind::ToolMissing, badlyInstalled, message};
    }
    if (!missingImages.isEmpty()) {
        return FirmwareCheckFailure{
            Kind::ImageMissing, QStringLiteral("No se encotraron archivos. Favor reinstalar"),
            QStringLiteral("Error actualizando firware \n")
                + (missingImages.size() == 1
                       ? QStringLiteral("No se encontró %1 en el directorio de firmware %2.")
                       : QStringLiteral("No se encontraron %1 en el directorio de firmware %2."))
                      .arg(imageList(missingImages), shown)};
    }
    const QString script =
        quoteOutside(QDir::toNativeSeparators(directory.filePath(kScriptFileName)));
    if (!fileWritable(script)) {
        return FirmwareCheckFailure{
            Kind::ScriptNotWritable, QString(),
            QStringLiteral("Cannot create file ") + script + QLatin1Char('\n')
                + QStringLiteral("No se puede escribir %1 en el directorio de firmware %2.")
                      .arg(QLatin1String(kScriptFileName), shown),
            true};
    }
    return std::nullopt;
}

} // namespace fiscal
