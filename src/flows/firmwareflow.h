#pragma once
// "Actualizar FW": once the firmware directory holds everything the flashing needs, a Z report,
// a port cycle that puts the printer's network module into its USB programming mode, and the
// generated script run in the console's own dialog, which shows the flashing tool's output and
// tells how it ended. The rules, the checks and the run are in firmware/; this runs them
// against the window, the port and the firmware directory.

#include "firmware/flashrun.h"
#include "flows/replystep.h"

#include <QString>
#include <chrono>
#include <functional>

namespace fiscal {

using namespace std::chrono_literals;

class MessageReporter;
class OperatorInputHold;
class Pause;
class PrinterLink;
class Question;
class SerialLink;
class StatusLine;
class Switch;
class WaitingNotice;
class WindowClosing;

// How long the flow waits for the end of the Z report's reply.
inline constexpr std::chrono::milliseconds kZReportReplyTimeout = 120s;
// The module enters its programming mode while the port is held open this long.
inline constexpr std::chrono::milliseconds kProgrammingModeHold = 7000ms;
inline constexpr std::chrono::milliseconds kAfterPortCycle = 1000ms;
// The flashing run ends itself at its time-out; the flow gives up waiting for it this much
// later, so that the wait ends even should the run never say so.
inline constexpr std::chrono::milliseconds kFlashEndMargin = 1min;

// Where the flashing script runs and shows the tool's output as it comes: the console's dialog
// "Actualizando firmware" (widgets/flashdialog.h).
class FlashingView {
public:
    virtual ~FlashingView() = default;
    virtual FlashRun &run() = 0;
    // Shows the view and starts the script; hasEnded() holds once the run has ended and all of
    // its output is shown.
    virtual void start(const QString &scriptPath, const QString &firmwareDirectory, int lines) = 0;
    virtual bool hasEnded() const = 0;
    // Whether the console may close now: while the script runs the operator is asked, and if
    // they agree the script and its tool are ended.
    virtual bool mayClose() = 0;
};

class FirmwareFlow final {
public:
    // What the flow works with; the window owns all of it.
    struct Dependencies {
        PrinterLink &link;
        SerialLink &port;
        MessageReporter &reporter;
        Pause &pause;
        // Opens the port as "Abrir Puerto" does.
        std::function<void()> openPort;
        const WindowClosing &closing;
        OperatorInputHold &input;
        // Asked before the Z report.
        Question &question;
        // The view the script runs in, made at the first flashing; it goes away with the
        // console's closing.
        std::function<FlashingView &()> flashingView;
        // Tells the operator what the flow waits for, while it waits; none by default.
        WaitingNotice *waiting = nullptr;
    };

    // The window's controls the flow writes.
    struct Controls {
        Switch &startButton; // "Actualizar FW"
        StatusLine &Label45;
    };

    explicit FirmwareFlow(Dependencies dependencies);

    // Tests shorten the waits: for the Z report's reply and for the flashing script.
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    void setFlashTimeout(std::chrono::milliseconds timeout) { m_flashTimeout = timeout; }

    void run(const Controls &controls);

    // Whether the window may close now: while the script runs the operator is asked, and if
    // they agree the script and the flashing tool are ended first.
    bool mayClose();

private:
    void cyclePort();
    FlashingView &view();

    PrinterLink &m_link;
    SerialLink &m_port;
    MessageReporter &m_reporter;
    Pause &m_pause;
    std::function<void()> m_openPort;
    const WindowClosing &m_closing;
    OperatorInputHold &m_input;
    Question &m_question;
    std::function<FlashingView &()> m_makeView;
    WaitingNotice *m_waiting;
    ReplyStep m_replyStep;
    std::chrono::milliseconds m_replyTimeout = kZReportReplyTimeout;
    std::chrono::milliseconds m_flashTimeout = kFlashTimeout;
    // Made at the first flashing; it lives as long as the window.
    FlashingView *m_view = nullptr;
};

} // namespace fiscal
