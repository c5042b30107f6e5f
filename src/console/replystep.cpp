#include "console/replystep.h"

#include "base/messagereporter.h"
#include "console/consolewait.h"
#include "console/windowclosing.h"
#include "link/printerlink.h"

namespace fiscal {

ReplyStep::ReplyStep(PrinterLink &link, MessageReporter &reporter, const WindowClosing &closing)
    : m_link(link), m_reporter(reporter), m_closing(closing)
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
    switch (m_link.WaitForReplyEnd(timeout,
                                   [this] { return consoleQuitting(m_closing.isClosing()); })) {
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
