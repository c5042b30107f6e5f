#include "console/firmwareflow.h"

#include "base/fiscalerror.h"
#include "commands/reports.h"
#include "flows/firmware.h"
#include "link/messagereporter.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <exception>

namespace fiscal {

namespace {

const QString kIssuingZ = QStringLiteral("Emitiendo reporte Z");
const QString kBadlyInstalled = QStringLiteral("Mal instalado");
const QString kEnteringDfu = QStringLiteral("Entrando en modo Programacion (DFU)");
const QString kImagesMissing = QStringLiteral("No se encotraron archivos. Favor reinstalar");
const QString kUpdateFailed = QStringLiteral("Error actualizando firware ");
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");

bool present(const QString &directory, const QString &name)
{
    return QFileInfo(QDir(directory).filePath(name)).isFile();
}

// The label is painted at once: the pauses that follow keep the window from painting.
void showStatus(QLabel &label, const QString &text)
{
    label.setText(text);
    label.repaint();
}

} // namespace

FirmwareFlow::FirmwareFlow(Dependencies dependencies)
    : m_port(dependencies.port), m_reporter(dependencies.reporter), m_pause(dependencies.pause),
      m_openPort(std::move(dependencies.openPort)),
      m_replyStep(dependencies.link, dependencies.reporter, dependencies.closing)
{
}

QString FirmwareFlow::programDirectory() const
{
    return m_programDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                        : m_programDirectory;
}

void FirmwareFlow::run(const Controls &controls)
{
    // The flow runs once per run of the program, whatever its outcome.
    controls.startButton.setEnabled(false);
    // A directory the script could not name safely is refused before anything reaches the
    // printer: the Z report closes the fiscal day and cannot be taken back.
    if (programDirectoryRefused(programDirectory())) {
        showStatus(controls.Label45, kBadlyInstalled);
        m_reporter.showMessage(
            QStringLiteral("El programa esta en un directorio que no se puede usar para actualizar "
                           "(contiene \", $, ` o \\): %1")
                .arg(QDir::toNativeSeparators(programDirectory())));
        return;
    }
    if (!m_replyStep.sendAndWait(commands::btrepzPayload(), m_replyTimeout,
                                 [&controls] { controls.Label45.setText(kIssuingZ); }))
        return;

    const QString directory = programDirectory();
    if (!present(directory, flashToolName())) {
        showStatus(controls.Label45, kBadlyInstalled);
        m_reporter.showMessage(flashToolName() + QStringLiteral(" No encontrado"));
        return;
    }

    showStatus(controls.Label45, kEnteringDfu);
    m_port.ClosePort();
    cyclePort();
    m_pause.pause(kAfterPortCycle);

    for (const QString &image : firmwareImages()) {
        if (!present(directory, image)) {
            showStatus(controls.Label45, kImagesMissing);
            m_reporter.showMessage(kUpdateFailed);
            return;
        }
    }

    m_scriptLines.clear();
    m_scriptLines.append(flashScriptLines(directory));
    const QString script = programFilePath(directory, QLatin1String(kScriptFileName));
    writeScript(script);
    m_scriptLines.clear();

    m_launcher.start(script);
    m_reporter.showMessage(kUpdated);
}

void FirmwareFlow::cyclePort()
{
    // Holding the port open without traffic is what switches the module into programming
    // mode. A failure here only means the module may not switch; the flow goes on and the
    // flashing tool finds out.
    try {
        m_openPort();
        m_pause.pause(kProgrammingModeHold);
        m_port.ClosePort();
    } catch (const std::exception &) {
    }
}

void FirmwareFlow::writeScript(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FiscalError(QStringLiteral("Cannot create file ") + path);
    const QByteArray bytes = scriptFileBytes(m_scriptLines);
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FiscalError(QStringLiteral("Cannot write file ") + path);
}

} // namespace fiscal
