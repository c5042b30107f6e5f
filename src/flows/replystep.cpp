#include "flows/replystep.h"

#include "base/messagereporter.h"
#include "flows/consolewait.h"
#include "flows/windowclosing.h"
#include "link/printerlink.h"

namespace fiscal {

ReplyStep::ReplyStep(PrinterLink &link, MessageReporter &reporter, const WindowClosing &closing,
                     const OperatorInputHold &input)
    : m_link(link), m_reporter(reporter), m_closing(closing), m_input(input)
{
}

bool ReplyStep::sendAndWait(const QByteArray &payload, std::chrono::milliseconds timeout,
                            const std::function<void()> &onSent) const
{
    // A command that could not be written has no reply to wait for; the operator has been
    // told already.
    if (!m_link.SendCommand(payload))
        return false;
    if (onSent)
        onSent();
    switch (m_link.WaitForReplyEnd(
        timeout, [this] { return consoleQuitting(m_input, m_closing.isClosing()); })) {
    case WaitResult::Ended:
        return true;
    case WaitResult::TimedOut:
    case WaitResult::PortGone:
        m_reporter.showMessage(QStringLiteral("Sin respuesta de la impresora"));
        return false;
    case WaitResult::Quitting:
        return false;
    }
    return false;
}

} // namespace fiscal
