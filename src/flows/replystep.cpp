#include "flows/replystep.h"

#include "base/messagereporter.h"
#include "flows/consolewait.h"
#include "flows/waitcountdown.h"
#include "flows/windowclosing.h"
#include "link/printerlink.h"

namespace fiscal {

namespace {

const QString kNoReply = QStringLiteral("Sin respuesta de la impresora");

} // namespace

QString noReplyText(WaitResult result, const QString &flow, std::chrono::milliseconds timeout)
{
    if (result == WaitResult::PortGone) {
        return kNoReply
               + QStringLiteral("\n\nEl puerto se cerró, o el dispositivo se desconectó, "
                                "mientras «%1» esperaba la respuesta: ya no puede llegar. "
                                "Compruebe el cable o el adaptador USB y que el puerto esté "
                                "abierto (la barra de abajo lo dice).")
                     .arg(flow);
    }
    return kNoReply
           + QStringLiteral("\n\nLa impresora no terminó su respuesta a «%1» en %2 s. "
                            "Compruebe que está encendida y conectada a este puerto, y que "
                            "«Puerto» tiene el número del suyo.")
                 .arg(flow)
                 .arg(std::chrono::ceil<std::chrono::seconds>(timeout).count());
}

ReplyStep::ReplyStep(PrinterLink &link, MessageReporter &reporter, const WindowClosing &closing,
                     const OperatorInputHold &input, WaitingNotice *waiting)
    : m_link(link), m_reporter(reporter), m_closing(closing), m_input(input), m_waiting(waiting)
{
}

bool ReplyStep::sendAndWait(const QByteArray &payload, std::chrono::milliseconds timeout,
                            const QString &flow, const std::function<void()> &onSent) const
{
    // A command that could not be written has no reply to wait for; the operator has been
    // told already.
    if (!m_link.SendCommand(payload))
        return false;
    if (onSent)
        onSent();
    WaitResult result = WaitResult::Quitting;
    {
        // Shown for the wait alone: it is gone before any message.
        const WaitCountdown countdown(m_waiting, printerReplyWaitText(flow), timeout);
        result = m_link.WaitForReplyEnd(
            timeout, [this] { return consoleQuitting(m_input, m_closing.isClosing()); });
    }
    switch (result) {
    case WaitResult::Ended:
        return true;
    case WaitResult::TimedOut:
    case WaitResult::PortGone:
        m_reporter.showMessage(noReplyText(result, flow, timeout));
        return false;
    case WaitResult::Quitting:
        return false;
    }
    return false;
}

} // namespace fiscal
