#include "flows/firmwareflow.h"

#include "base/messagereporter.h"
#include "commands/reports.h"
#include "firmware/firmwarechecks.h"
#include "firmware/firmwaredirectory.h"
#include "firmware/flashscript.h"
#include "flows/consolewait.h"
#include "flows/flowcontrols.h"
#include "flows/windowclosing.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "settings/settings.h"

#include <QDir>
#include <exception>

namespace fiscal {

namespace {

const QString kIssuingZ = QStringLiteral("Emitiendo reporte Z");
const QString kEnteringDfu = QStringLiteral("Entrando en modo Programacion (DFU)");
const QString kZReportQuestion =
    QStringLiteral("Actualizar FW emite primero un reporte Z, que cierra el día fiscal y no se "
                   "puede deshacer. ¿Continuar?");
const QString kUpdated =
    QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar");

} // namespace

FirmwareFlow::FirmwareFlow(Dependencies dependencies)
    : m_link(dependencies.link), m_port(dependencies.port), m_reporter(dependencies.reporter),
      m_pause(dependencies.pause), m_openPort(std::move(dependencies.openPort)),
      m_closing(dependencies.closing), m_input(dependencies.input),
      m_question(dependencies.question), m_makeView(std::move(dependencies.flashingView)),
      m_replyStep(dependencies.link, dependencies.reporter, dependencies.closing,
                  dependencies.input)
{
}

void FirmwareFlow::run(const Controls &controls)
{
    // Everything that does not depend on the printer is made sure of first: the Z report
    // closes the fiscal day and cannot be taken back. A press that ends here leaves the port
    // and the button as they were, so that it can be repeated once the installation is fixed.
    const settings::Value setting = settings::firmwareDirectory();
    if (setting.isSet() && (!setting.problem.isEmpty() || !QDir::isAbsolutePath(setting.text))) {
        m_reporter.showMessage(settings::malformedMessage(
            setting, QStringLiteral("se espera la ruta absoluta de un directorio")));
        return;
    }
    // The setting, else the program's directory when the user can write there, else the
    // user's data directory for the firmware.
    const QString directory = resolveFirmwareDirectory(setting.text);
    if (const auto failure = checkFirmwareInstallation(directory)) {
        if (!failure->label.isEmpty())
            controls.Label45.showAtOnce(failure->label);
        if (failure->error)
            m_reporter.showError(failure->message);
        else
            m_reporter.showMessage(failure->message);
        return;
    }

    // For the operator's safety, a change to the flow as it was first built: the Z report
    // closes the fiscal day and cannot be undone, so one click must not issue it. "No" (also
    // Return and Escape) leaves everything as it was, as a failed check does.
    if (!m_question.askYesNo(kZReportQuestion))
        return;

    // From the Z report on, the flow runs once per run of the program, whatever its outcome.
    controls.startButton.setEnabled(false);
    if (!m_replyStep.sendAndWait(commands::btrepzPayload(), m_replyTimeout,
                                 [&controls] { controls.Label45.setText(kIssuingZ); }))
        return;

    // Shown before the port cycle begins.
    controls.Label45.showAtOnce(kEnteringDfu);
    {
        // The module switches modes on a quiet line: no tick reads from the port during the
        // holds, and the operator's presses wait for their end.
        const PrinterLink::PollSuspension quiet(m_link);
        m_port.ClosePort();
        cyclePort();
        if (!m_closing.isClosing())
            m_pause.pause(kAfterPortCycle);
    }
    // A window closed during the holds starts nothing more.
    if (m_closing.isClosing())
        return;

    // A file removed since the checks makes its line of the script fail, which is reported
    // with the flashing tool's own words below.
    const QStringList scriptLines = flashScriptLines(directory);
    const QString script = programFilePath(directory, QLatin1String(kScriptFileName));
    const bool written = writeFileWhole(script, scriptFileBytes(scriptLines));
    const int lines = int(scriptLines.size());
    if (!written) {
        m_reporter.showError(QStringLiteral("Cannot create file ") + script);
        return;
    }

    // The script runs in the dialog; the window keeps painting and the operator reads the
    // tool's output as it comes. The run always ends: at its own time-out, or when the window
    // closes (the operator agreed to end it first).
    FlashingView &flashing = view();
    flashing.run().setTimeout(m_flashTimeout);
    flashing.start(script, directory, lines);
    // The dialog takes the operator's input meanwhile: its close box asks whether to end the
    // run. The run ends itself at its time-out; the wait's deadline only backs that up.
    const WaitEnd end = waitInConsole(
        m_input, m_flashTimeout + kFlashEndMargin, [&flashing] { return flashing.hasEnded(); },
        [this] { return m_closing.isClosing(); }, OperatorInput::Taken);
    if (end == WaitEnd::Quitting)
        return;

    // Success only when every line of the script succeeded; anything else, an end the
    // operator asked for included, says which line it stopped at and what the tool printed.
    FlashResult result = flashing.run().result();
    if (end == WaitEnd::TimedOut) {
        // The run did not end at its own time-out: it is ended here, and told as timed out.
        flashing.run().stop();
        result.outcome = FlashResult::Outcome::TimedOut;
    }
    if (result.outcome == FlashResult::Outcome::Succeeded)
        m_reporter.showMessage(kUpdated);
    else
        m_reporter.showMessage(flashFailureText(result, flashing.run().timeout()));
}

bool FirmwareFlow::mayClose()
{
    return !m_view || m_view->mayClose();
}

FlashingView &FirmwareFlow::view()
{
    if (!m_view)
        m_view = &m_makeView();
    return *m_view;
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

} // namespace fiscal
