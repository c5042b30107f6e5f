#pragma once
// The step both flows begin with: a command to the printer, then the wait for the end of its
// reply, cut short by a time-out or by the window closing.

#include <QByteArray>
#include <chrono>
#include <functional>

namespace fiscal {

class MessageReporter;
class OperatorInputHold;
class PrinterLink;
class WindowClosing;

class ReplyStep {
public:
    ReplyStep(PrinterLink &link, MessageReporter &reporter, const WindowClosing &closing,
              const OperatorInputHold &input);

    // Sends the payload through SendCommand, runs onSent, then waits for the end of the reply.
    // False when the flow ends here: the command could not be written (at once, after the
    // "Unable to write port" box; onSent is not run), no reply within the time-out or before
    // the device went away (the operator is told so) or the window closing (nothing is shown).
    bool sendAndWait(const QByteArray &payload, std::chrono::milliseconds timeout,
                     const std::function<void()> &onSent = {}) const;

private:
    PrinterLink &m_link;
    MessageReporter &m_reporter;
    const WindowClosing &m_closing;
    const OperatorInputHold &m_input;
};

} // namespace fiscal
