#pragma once
// Running a sequence against the printer, step by step, the way the window's buttons send:
// each framed step goes through PrinterLink::SendCommand (a fresh sequence byte and checksum,
// the echo in "Enviado", the 900 ms pause), then the run waits for that step's reply through
// the one wait (link/eventwait.h) and judges it as the traffic history does. Used by the
// window "Secuencias" and by the command line alike; no widgets.

#include "base/trafficobserver.h"
#include "sequencerun/sequenceresult.h"
#include "sequencerun/stepchecks.h"
#include "sequences/sequencefile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace fiscal {

class PrinterLink;
class SerialLink;

using namespace std::chrono_literals;

// How long a step waits for its reply, from the write, when its line does not say.
inline constexpr std::chrono::milliseconds kDefaultStepTimeout = 3000ms;
// How many times one run may go through its steps ("Repetir N veces", --repeat).
inline constexpr int kMaxRepeat = 100'000;

struct SequenceOptions {
    int repeat = 1;
    // Goes on after a step that is not "correcta" (never after one that could not be sent).
    bool keepGoing = false;
    std::chrono::milliseconds timeout = kDefaultStepTimeout;
};

// The password for a step that carries the mark, in the printer's code page. When it is empty
// the run stops before that step, and `missing` says why for the operator ("el campo PASSWORD
// está vacío").
struct StepPassword {
    QByteArray bytes;
    QString missing;
};

class SequenceRun final : private TrafficObserver {
public:
    // The road the steps take: the window's own link and port, or the command line's.
    struct Road {
        PrinterLink &link;
        SerialLink &serial;
        // Writes an unframed step's bytes as "Reset" and "INT S" do; true when all were
        // written. Unframed steps have no sequence byte, no echo and no pause.
        std::function<bool(const QByteArray &)> writeUnframed;
        // The application is going away: the run ends at once, nothing more is sent or told.
        std::function<bool()> quitting;
    };

    struct Hooks {
        // Each step as it begins, before anything of it is sent.
        std::function<void(const SequenceStep &)> stepStarting;
        // Asked when a step carries the password, each time it comes.
        std::function<StepPassword(const SequenceStep &)> password;
        // Each step as it ends.
        std::function<void(const StepResult &)> stepDone;
        // Between two steps, with no pause or wait running: the window lets the operator's
        // input through there.
        std::function<void()> betweenSteps;
    };

    SequenceRun(Road road, Hooks hooks);
    ~SequenceRun() override;
    SequenceRun(const SequenceRun &) = delete;
    SequenceRun &operator=(const SequenceRun &) = delete;

    // Runs the steps options.repeat times and returns once they have run, the run stopped or
    // the application is going away. The event loop runs meanwhile. Keeps no step's result:
    // each goes to stepDone.
    RunSummary run(const QList<SequenceStep> &steps, const SequenceOptions &options);

    // "flujo=clave": once the step's reply has passed its checks, handler takes it on through
    // "Obtener PASS" (the serial number to the provisioning service, the password to where
    // "[clave]" steps read it) and returns why it could not, or an empty text. Without one such a
    // step is "clave no obtenida".
    void
    setPasswordFlow(std::function<QString(const SequenceStep &, const QByteArray &reply)> handler)
    {
        m_passwordFlow = std::move(handler);
    }
    // A "sin trama" step with a secret goes out only through a write whose records mask its last
    // maskLength bytes; without one such a step is "no enviado", never written in clear.
    void setMaskedUnframedWrite(std::function<bool(const QByteArray &, qsizetype maskLength)> write)
    {
        m_maskedUnframedWrite = std::move(write);
    }

    // "Detener": the run ends once the step now running has ended.
    void requestStop() { m_stopRequested = true; }
    bool isRunning() const { return m_running; }

private:
    using Clock = std::chrono::steady_clock;

    // Runs one step into result; false when the application is going away.
    bool runStep(const SequenceStep &step, const QByteArray &payload, qsizetype maskLength,
                 std::chrono::milliseconds timeout, StepResult &result);
    // A reply that passed the envelope's checks, through the step's own: its checks, max=MS,
    // guardar and flujo.
    void judgeOptions(const SequenceStep &step, StepResult &result);
    bool quitting() const;
    void noteLoss(StepResult &result) const;
    // Takes what the port holds now instead of at the end of the poll's read window.
    void takeNow();
    void arrived();
    void startCapture();

    // TrafficObserver: what the link sends and receives, passed on to whoever heard it before.
    void frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                   qsizetype maskLength) override;
    void frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                      qsizetype maskLength, const QString &reason) override;
    void frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                         qsizetype maskLength, qsizetype left) override;
    void bytesReceived(const QByteArray &bytes) override;
    void bytesLost(qint64 count, bool sameBurst) override;
    void portOpened(const QString &device) override;
    void portClosed(const QString &device) override;
    void portVanished(const QString &device) override;
    void portReconnected(const QString &device) override;

    Road m_road;
    Hooks m_hooks;
    std::function<QString(const SequenceStep &, const QByteArray &)> m_passwordFlow;
    std::function<bool(const QByteArray &, qsizetype)> m_maskedUnframedWrite;
    // What "guardar" kept so far in this run.
    StepValues m_values;
    // Where deferred takes are queued.
    QObject m_context;
    TrafficObserver *m_forward = nullptr;
    bool m_running = false;
    bool m_stopRequested = false;

    // The step under way: what came since its write.
    bool m_capturing = false;
    // Waiting for the reply: bytes are taken as soon as they reach the port.
    bool m_takingAtOnce = false;
    bool m_takeQueued = false;
    std::optional<int> m_sentSequenceByte;
    // The step's own SendCommand is under way: the first frame sent is the step's. A frame sent
    // otherwise during its wait (a button of the window) is not, and leaves its verdict alone.
    bool m_ownSend = false;
    bool m_otherSend = false;
    QString m_sentShown;
    QByteArray m_received;
    qsizetype m_replyLength = 0;
    // Bytes the full input queue dropped since the write: the reply may lack them.
    qint64 m_lostSinceWrite = 0;
    Clock::time_point m_writeTime;
    Clock::time_point m_replyTime;
    Clock::time_point m_lastArrival;
    bool m_arrivedSinceWrite = false;
};

} // namespace fiscal
