#include "link/printerlink.h"

#include "base/protocol.h"
#include "base/trafficobserver.h"
#include "link/eventwait.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "link/traffic.h"

#include <QCoreApplication>

namespace fiscal {

PrinterLink::PrinterLink(SerialLink &port, TextHolder &edenvio, TextHolder &respuesta, Pause &pause)
    : m_port(port), m_edenvio(edenvio), m_respuesta(respuesta), m_pause(pause)
{
}

bool PrinterLink::quitting() const
{
    return QCoreApplication::closingDown() || (m_isQuitting && m_isQuitting());
}

bool PrinterLink::SendCommand(const QByteArray &payload, qsizetype maskLength)
{
    // A handler that goes on sending after the window was closed (during an earlier pause)
    // must not reach the printer any more.
    if (quitting())
        return false;
    const int sequenceByte = m_sequenceByte.advance();
    const QByteArray frame = buildFrame(sequenceByte, payload);
    m_edenvio.setText(renderFrameEcho(frame, payload.size(), maskLength));
    m_respuesta.setText(QString());
    const WriteOutcome written = m_port.write(frame);
    if (written.result != WriteResult::Written) {
        // Recorded before the message box, which runs an event loop of its own.
        if (m_observer && written.result == WriteResult::Partial)
            m_observer->frameSentInPart(sequenceByte, frame, payload.size(), maskLength,
                                        written.left);
        else if (m_observer)
            m_observer->frameNotSent(sequenceByte, frame, payload.size(), maskLength,
                                     notWrittenReason(written));
        m_port.reportWriteFailure();
        return false;
    }
    if (m_observer)
        m_observer->frameSent(sequenceByte, frame, payload.size(), maskLength);
    m_pause.pause(protocol::kSendPause);
    return true;
}

void PrinterLink::pollOnce()
{
    if (m_pollSuspended > 0)
        return;
    // Called only when bytes came: setting a long text is costly, and an idle tick must not
    // touch the field at all.
    m_port.openReadWindow([this](const Taken &taken) { appendReceived(taken); });
}

bool PrinterLink::pollInProgress() const
{
    return m_port.readWindowOpen();
}

void PrinterLink::appendReceived(const Taken &taken)
{
    if (!taken.bytes.isEmpty()) {
        if (m_observer)
            m_observer->bytesReceived(taken.bytes);
        m_respuesta.setText(appendReceivedText(m_respuesta.text(), RenderTraffic(taken.bytes)));
    }
    if (taken.lost > 0 && m_observer)
        m_observer->bytesLost(taken.lost, taken.lossContinues);
}

WaitResult PrinterLink::WaitForReplyEnd(std::chrono::milliseconds timeout,
                                        const std::function<bool()> &isQuitting)
{
    const auto ended = [this] { return replyEnded(m_respuesta.text()); };
    switch (waitUntil(
        timeout, [&] { return ended() || !m_port.isOpen(); }, isQuitting)) {
    case WaitEnd::Met:
        return ended() ? WaitResult::Ended : WaitResult::PortGone;
    case WaitEnd::TimedOut:
        return WaitResult::TimedOut;
    case WaitEnd::Quitting:
        break;
    }
    return WaitResult::Quitting;
}

} // namespace fiscal
