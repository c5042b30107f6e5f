#include "console/firmwareflow.h"

#include "base/fiscalerror.h"
#include "commands/encoding.h"
#include "commands/reports.h"
#include "console/tform1.h"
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

const QString kNoPrinterReply = QStringLiteral("Sin respuesta de la impresora");
const QString kIssuingZ = QStringLiteral("Emitiendo reporte Z");
const QString kBadlyInstalled = QStringLiteral("Mal instalado");
const QString kEnteringDfu = QStringLiteral("Entrando en modo Programacion (DFU)");
const QString kImagesMissing = QStringLiteral("No se encotraron archivos. Favor reinstalar");
const QString kUpdateFailed = QStringLiteral("Error actualizando firware ");
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");

// The tool's options for each image: the module's USB identity, alternate setting 0 and the
// image's load address; the last image also makes the module leave programming mode.
struct ScriptLine {
    const char *start;
    const char *image;
};
constexpr ScriptLine kScript[] = {
    {"dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D ", "system-part1.bin"},
    {"dfu-util -d 2b04:d006 -a 0 -s 0x8060000 -D ", "system-part2.bin"},
    {"dfu-util -d 2b04:d006 -a 0 -s 0x080A0000:leave -D ", "vor261.bin"},
};

QString fileIn(const QString &directory, const QString &name)
{
    return QDir::toNativeSeparators(QDir(directory).filePath(name));
}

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

QString flashToolName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("dfu-util.exe");
#else
    return QStringLiteral("dfu-util");
#endif
}

QStringList firmwareImages()
{
    return {QStringLiteral("vor261.bin"), QStringLiteral("system-part1.bin"),
            QStringLiteral("system-part2.bin")};
}

bool programDirectoryRefused(const QString &programDirectory)
{
#ifdef Q_OS_WIN
    // The interpreter there is not sh; a double quote cannot stand in a Windows path anyway.
    return programDirectory.contains(QLatin1Char('"'));
#else
    for (const QChar c : programDirectory) {
        if (c == QLatin1Char('"') || c == QLatin1Char('$') || c == QLatin1Char('`')
            || c == QLatin1Char('\\'))
            return true;
    }
    return false;
#endif
}

QStringList flashScriptLines(const QString &programDirectory)
{
    QStringList lines;
    for (const ScriptLine &line : kScript) {
        lines.append(QLatin1String(line.start) + QLatin1Char('"')
                     + fileIn(programDirectory, QLatin1String(line.image)) + QLatin1Char('"'));
    }
    return lines;
}

QByteArray scriptFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
#ifdef Q_OS_WIN
        bytes += commands::toWindows1252(line);
#else
        // sh looks the paths up by the file system's own bytes.
        bytes += QFile::encodeName(line);
#endif
        bytes += "\r\n";
    }
    return bytes;
}

FirmwareFlow::FirmwareFlow(TForm1 &window) : QObject(&window), m_window(window) {}

FirmwareFlow &FirmwareFlow::of(TForm1 &window)
{
    if (auto *flow = window.findChild<FirmwareFlow *>(QString(), Qt::FindDirectChildrenOnly))
        return *flow;
    return *new FirmwareFlow(window);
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
        m_window.reporter().showMessage(
            QStringLiteral("El programa esta en un directorio que no se puede usar para actualizar "
                           "(contiene \", $, ` o \\): %1")
                .arg(QDir::toNativeSeparators(programDirectory())));
        return;
    }
    m_window.sendCommand(commands::btrepzPayload());
    controls.Label45.setText(kIssuingZ);
    switch (m_window.printerLink().WaitForReplyEnd(m_replyTimeout,
                                                   [this] { return m_window.isClosing(); })) {
    case WaitResult::Ended:
        break;
    case WaitResult::TimedOut:
        m_window.reporter().showMessage(kNoPrinterReply);
        return;
    case WaitResult::Quitting:
        return;
    }

    const QString directory = programDirectory();
    if (!present(directory, flashToolName())) {
        showStatus(controls.Label45, kBadlyInstalled);
        m_window.reporter().showMessage(flashToolName() + QStringLiteral(" No encontrado"));
        return;
    }

    showStatus(controls.Label45, kEnteringDfu);
    m_window.serialLink().ClosePort();
    cyclePort();
    m_window.pause().pause(kAfterPortCycle);

    for (const QString &image : firmwareImages()) {
        if (!present(directory, image)) {
            showStatus(controls.Label45, kImagesMissing);
            m_window.reporter().showMessage(kUpdateFailed);
            return;
        }
    }

    QStringList &lines = m_window.ScriptLines();
    lines.clear();
    lines.append(flashScriptLines(directory));
    const QString script = fileIn(directory, QLatin1String(kScriptFileName));
    writeScript(script);
    lines.clear();

    m_launcher.start(script);
    m_window.reporter().showMessage(kUpdated);
}

void FirmwareFlow::cyclePort()
{
    // Holding the port open without traffic is what switches the module into programming
    // mode. A failure here only means the module may not switch; the flow goes on and the
    // flashing tool finds out.
    try {
        m_window.abrepuertoClick();
        m_window.pause().pause(kProgrammingModeHold);
        m_window.serialLink().ClosePort();
    } catch (const std::exception &) {
    }
}

void FirmwareFlow::writeScript(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FiscalError(QStringLiteral("Cannot create file ") + path);
    const QByteArray bytes = scriptFileBytes(m_window.ScriptLines());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FiscalError(QStringLiteral("Cannot write file ") + path);
}

} // namespace fiscal
