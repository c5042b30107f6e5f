#include "firmware/firmwarechecks.h"

#include "firmware/firmwaredirectory.h"
#include "firmware/flashscript.h"

#include <QDir>
#include <QFileInfo>

namespace fiscal {

std::optional<FirmwareCheckFailure> checkFirmwareInstallation(const QString &firmwareDirectory)
{
    using Kind = FirmwareCheckFailure::Kind;
    const QString shown = QDir::toNativeSeparators(firmwareDirectory);
    const QString badlyInstalled = QStringLiteral("Mal instalado");

    if (programDirectoryRefused(firmwareDirectory)) {
        return FirmwareCheckFailure{
            Kind::DirectoryRefused, badlyInstalled,
            QStringLiteral("El directorio de firmware no se puede usar para actualizar "
                           "(contiene \", $, ` o \\): %1")
                .arg(shown)};
    }
    if (findFlashTool(firmwareDirectory, flashToolName()).isEmpty()) {
        return FirmwareCheckFailure{
            Kind::ToolMissing, badlyInstalled,
            flashToolName() + QStringLiteral(" No encontrado\n")
                + QStringLiteral("Se buscó en el directorio de firmware %1 y en las carpetas "
                                 "del PATH.")
                      .arg(shown)};
    }
    const QDir directory(firmwareDirectory);
    for (const QString &image : firmwareImages()) {
        if (!QFileInfo(directory.filePath(image)).isFile()) {
            return FirmwareCheckFailure{
                Kind::ImageMissing, QStringLiteral("No se encotraron archivos. Favor reinstalar"),
                QStringLiteral("Error actualizando firware \n")
                    + QStringLiteral("No se encontró %1 en el directorio de firmware %2.")
                          .arg(image, shown)};
        }
    }
    const QString script = QDir::toNativeSeparators(directory.filePath(kScriptFileName));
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
