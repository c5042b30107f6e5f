#pragma once
// The road of a command to the printer and of its reply to the operator's eyes.

#include "link/inputqueue.h"
#include "link/sequencebyte.h"

#include <QByteArray>
#include <chrono>
#include <functional>

namespace fiscal {

class Pause;
class SerialLink;
class TextHolder;
class TrafficObserver;

enum class WaitResult {
    Ended,    // the reply text shows its "ETX" at position 10 or later
    TimedOut, // the time-out passed first
    Quitting, // the application is closing
    PortGone, // the port closed or its device went away first: no reply can come any more
};

class PrinterLink {
public:
    // edenvio and respuesta are the "Enviado" and "Recibido" fields.
    PrinterLink(SerialLink &port, TextHolder &edenvio, TextHolder &respuesta, Pause &pause);

    // Frames the payload with the next sequence byte, echoes it (the last maskLength bytes
    // as "*"), empties respuesta, writes it and pauses 900 ms. True when the whole frame was
    // written. A frame that could not be written is recorded as not sent (or, when the write's
    // time-out cut it after part of it left, as sent in part), the operator is told "Unable to
    // write port" and there is no pause: false. Once the application is
    // quitting nothing more is sent: false.
    bool SendCommand(const QByteArray &payload, qsizetype maskLength = 0);

    // One tick of the 200 ms poll: opens the port's read window and, when it ends with bytes,
    // appends them to respuesta; the field is touched only then. A tick while the previous
    // window is still open, or while the poll is suspended, does nothing.
    void pollOnce();
    // From pollOnce() until its window has ended and what came is in respuesta.
    bool pollInProgress() const;

    // Suspends the poll for its lifetime: no tick reads from the port. Nests.
    class PollSuspension {
    public:
        explicit PollSuspension(PrinterLink &link) : m_link(link) { ++m_link.m_pollSuspended; }
        ~PollSuspension() { --m_link.m_pollSuspended; }
        PollSuspension(const PollSuspension &) = delete;
        PollSuspension &operator=(const PollSuspension &) = delete;

    private:
        PrinterLink &m_link;
    };

    // Tells that the application is going away (the window was closed); none by default.
    void setIsQuitting(std::function<bool()> isQuitting) { m_isQuitting = std::move(isQuitting); }

    // Waits (link/eventwait.h) until the reply in respuesta has ended, the time-out passes,
    // the port is no longer open (a device that went away) or isQuitting() says the
    // application is going away (which wins over an ended reply). The end test is made before
    // any event is handled; a reply that ended wins over a port gone.
    WaitResult WaitForReplyEnd(std::chrono::milliseconds timeout,
                               const std::function<bool()> &isQuitting = {});

    // The sequence byte of the last frame built (0 before the first).
    int sequenceByte() const { return m_sequenceByte.value(); }

    // Told of every frame sent and every byte received; none by default.
    void setTrafficObserver(TrafficObserver *observer) { m_observer = observer; }
    TrafficObserver *trafficObserver() const { return m_observer; }

private:
    bool quitting() const;
    // The one place where received bytes enter the console.
    void appendReceived(const Taken &taken);

    SerialLink &m_port;
    TextHolder &m_edenvio;
    TextHolder &m_respuesta;
    Pause &m_pause;
    SequenceByte m_sequenceByte;
    std::function<bool()> m_isQuitting;
    int m_pollSuspended = 0;
    TrafficObserver *m_observer = nullptr;
};

} // namespace fiscal
