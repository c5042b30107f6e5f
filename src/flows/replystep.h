#pragma once
// The step both flows begin with: a command to the printer, then the wait for the end of its
// reply, cut short by a time-out or by the window closing.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace fiscal {

class MessageReporter;
class OperatorInputHold;
class PrinterLink;
class WaitingNotice;
class WindowClosing;

enum class WaitResult;

// "Sin respuesta de la impresora", then why: no whole reply within the time-out, or the port
// closed or its device went away first.
QString noReplyText(WaitResult result, const QString &flow, std::chrono::milliseconds timeout);

class ReplyStep {
public:
    // The notice, when there is one, tells the operator what is awaited while the step waits.
    ReplyStep(PrinterLink &link, MessageReporter &reporter, const WindowClosing &closing,
              const OperatorInputHold &input, WaitingNotice *waiting = nullptr);

    // Sends the payload through SendCommand, runs onSent, then waits for the end of the reply,
    // counting down on the notice for the flow named by its button. False when the flow ends
    // here: the command could not be written (at once, after the "Unable to write port" box;
    // onSent is not run), no reply within the time-out or before the device went away (the
    // operator is told so, and why) or the window closing (nothing is shown).
    bool sendAndWait(const QByteArray &payload, std::chrono::milliseconds timeout,
                     const QString &flow, const std::function<void()> &onSent = {}) const;

private:
    PrinterLink &m_link;
    MessageReporter &m_reporter;
    const WindowClosing &m_closing;
    const OperatorInputHold &m_input;
    WaitingNotice *m_waiting;
};

} // namespace fiscal
