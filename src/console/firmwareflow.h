#pragma once
// "Actualizar FW": once the firmware directory holds everything the flashing needs, a Z report,
// a port cycle that puts the printer's network module into its USB programming mode, and the
// generated script run in the console's own dialog, which shows the flashing tool's output and
// tells how it ended. The rules, the checks and the run are in firmware/; this runs them
// against the window, the port and the firmware directory.

#include "console/replystep.h"
#include "firmware/flashrun.h"

#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

namespace fiscal {

using namespace std::chrono_literals;

class FlashDialog;
class MessageReporter;
class Pause;
class PrinterLink;
class SerialLink;
class WindowClosing;

// How long the flow waits for the end of the Z report's reply.
inline constexpr std::chrono::milliseconds kZReportReplyTimeout = 120s;
// The module enters its programming mode while the port is held open this long.
inline constexpr std::chrono::milliseconds kProgrammingModeHold = 7000ms;
inline constexpr std::chrono::milliseconds kAfterPortCycle = 1000ms;
// The flashing run ends itself at its time-out; the flow gives up waiting for it this much
// later, so that the wait ends even should the run never say so.
inline constexpr std::chrono::milliseconds kFlashEndMargin = 1min;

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
        // The flashing dialog's window.
        QWidget &window;
    };

    struct Controls {
        QPushButton &startButton; // "Actualizar FW"
        QLabel &Label45;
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
    FlashDialog &dialog();

    PrinterLink &m_link;
    SerialLink &m_port;
    MessageReporter &m_reporter;
    Pause &m_pause;
    std::function<void()> m_openPort;
    const WindowClosing &m_closing;
    QWidget &m_window;
    ReplyStep m_replyStep;
    std::chrono::milliseconds m_replyTimeout = kZReportReplyTimeout;
    std::chrono::milliseconds m_flashTimeout = kFlashTimeout;
    // A child of the window, made at the first flashing.
    QPointer<FlashDialog> m_dialog;
};

} // namespace fiscal
