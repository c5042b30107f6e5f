#include "link/printerlink.h"

#include "base/protocol.h"
#include "base/trafficobserver.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "link/traffic.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace fiscal {

PrinterLink::PrinterLink(SerialLink &port, TextHolder &edenvio, TextHolder &respuesta, Pause &pause)
    : m_port(port), m_edenvio(edenvio), m_respuesta(respuesta), m_pause(pause)
{
}

bool PrinterLink::quitting() const
{
    return QCoreApplication::closingDown() || (m_isQuitting && m_isQuitting());
}

void PrinterLink::SendCommand(const QByteArray &payload, qsizetype maskLength)
{
    // A handler that goes on sending after the window was closed (during an earlier pause)
    // must not reach the printer any more.
    if (quitting())
        return;
    const int sequenceByte = m_sequence.advance();
    const QByteArray frame = buildFrame(sequenceByte, payload);
    m_edenvio.setText(renderFrameEcho(frame, payload.size(), maskLength));
    m_respuesta.setText(QString());
    if (m_observer)
        m_observer->frameSent(sequenceByte, frame, payload.size(), maskLength);
    m_port.WritePort(frame);
    m_pause.pause(protocol::kSendPause);
}

void PrinterLink::pollOnce()
{
    if (m_pollSuspended > 0)
        return;
    // Called only when bytes came: setting a long text is costly, and an idle tick must not
    // touch the field at all.
    m_port.openReadWindow([this](const QByteArray &arrived) { appendReceived(arrived); });
}

bool PrinterLink::pollInProgress() const
{
    return m_port.readWindowOpen();
}

void PrinterLink::appendReceived(const QByteArray &arrived)
{
    if (m_observer)
        m_observer->bytesReceived(arrived);
    m_respuesta.setText(m_respuesta.text() + RenderTraffic(arrived));
}

WaitResult PrinterLink::WaitForReplyEnd(std::chrono::milliseconds timeout,
                                        const std::function<bool()> &isQuitting)
{
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    // Guarantees a wake-up at the deadline even when no other event comes; restarted if it
    // fired a little early, so the sleep below can never outlast the deadline.
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // Quitting comes first: a reply that ends while the window is closing must not send
        // the waiting flow on to its next steps.
        if (QCoreApplication::closingDown() || (isQuitting && isQuitting()))
            return WaitResult::Quitting;
        if (replyEnded(m_respuesta.text()))
            return WaitResult::Ended;
        if (deadline.hasExpired())
            return WaitResult::TimedOut;
        if (!wakeUp.isActive())
            wakeUp.start(std::chrono::milliseconds(deadline.remainingTime() + 1));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace fiscal
