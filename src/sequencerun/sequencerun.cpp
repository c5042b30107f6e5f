#include "sequencerun/sequencerun.h"

#include "base/outsidetext.h"
#include "history/replycheck.h"
#include "link/eventwait.h"
#include "link/frame.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/traffic.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace fiscal {

namespace {

// A printer that keeps talking fills no more than this of a step's reply; the reply itself
// ends long before.
constexpr qsizetype kMaxCapturedBytes = qsizetype(64) * 1024;

std::chrono::milliseconds roundedMs(std::chrono::steady_clock::duration elapsed)
{
    return std::max(std::chrono::round<std::chrono::milliseconds>(elapsed),
                    std::chrono::milliseconds(0));
}

// The bytes of an unframed write as "Enviado" would show them: the last maskLength as "*".
QString shownWrite(const QByteArray &bytes, qsizetype maskLength)
{
    const qsizetype count = std::clamp<qsizetype>(maskLength, 0, bytes.size());
    return RenderTraffic(bytes.first(bytes.size() - count)) + QString(count, QLatin1Char('*'));
}

// A second particular after the first, as "a; b".
void appendNote(StepResult &result, const QString &note)
{
    result.note = result.note.isEmpty() ? note : result.note + QStringLiteral("; ") + note;
}

// The verdict as the message of a run that stopped gives it: the particulars of the verdicts
// of a step's options, the plain word for the others.
QString stopVerdict(const StepResult &result)
{
    switch (result.verdict) {
    case ReplyVerdict::CheckFailed:
    case ReplyVerdict::Slow:
    case ReplyVerdict::MissingValue:
    case ReplyVerdict::FlowFailed:
    case ReplyVerdict::SentInPart:
        return stepVerdictPhrase(result);
    default:
        break;
    }
    return verdictText(result.verdict);
}

// "paso 3/12 (Envar Pass)", or "paso 3/12 (Envar Pass) de la vuelta 2/3".
QString stepPosition(const StepResult &result)
{
    QString text = QStringLiteral("paso %1/%2 (%3)")
                       .arg(result.step)
                       .arg(result.steps)
                       .arg(quoteOutside(result.caption));
    if (result.rounds > 1)
        text += QStringLiteral(" de la vuelta %1/%2").arg(result.round).arg(result.rounds);
    return text;
}

} // namespace

SequenceRun::SequenceRun(Road road, Hooks hooks)
    : m_road(std::move(road)), m_hooks(std::move(hooks))
{
}

SequenceRun::~SequenceRun()
{
    // run() puts the link back before it returns; this is for a run cut off by an exception.
    if (m_running) {
        m_road.serial.setArrivalListener({});
        m_road.link.setTrafficObserver(m_forward);
    }
}

bool SequenceRun::quitting() const
{
    return QCoreApplication::closingDown() || (m_road.quitting && m_road.quitting());
}

RunSummary SequenceRun::run(const QList<SequenceStep> &steps, const SequenceOptions &options)
{
    RunSummary summary;
    const int rounds = std::max(1, options.repeat);
    summary.total = steps.size() * rounds;
    if (m_running)
        return summary;

    m_running = true;
    m_stopRequested = false;
    m_values.clear();
    m_forward = m_road.link.trafficObserver();
    m_road.link.setTrafficObserver(this);
    m_road.serial.setArrivalListener([this] { arrived(); });

    const auto end = [&](RunEnd how, QString message) {
        summary.end = how;
        summary.message = std::move(message);
    };
    for (int round = 1; round <= rounds && summary.end == RunEnd::Completed; ++round) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const SequenceStep &step = steps[i];
            StepResult result;
            result.round = round;
            result.rounds = rounds;
            result.step = i + 1;
            result.steps = steps.size();
            result.caption = step.caption;

            if (quitting()) {
                end(RunEnd::Quitting, {});
                break;
            }
            if (m_stopRequested) {
                end(RunEnd::StoppedByRequest,
                    QStringLiteral("Detenida por el operador antes del %1.")
                        .arg(stepPosition(result)));
                break;
            }

            if (m_hooks.stepStarting)
                m_hooks.stepStarting(step);
            const FilledValues values = fillValues(step, m_values);
            if (!values.missing.isEmpty()) {
                // Nothing of it goes out: a payload without its value is another command.
                result.verdict = ReplyVerdict::MissingValue;
                result.note = QStringLiteral("falta ") + values.missing;
                ++summary.failed;
                if (m_hooks.stepDone)
                    m_hooks.stepDone(result);
                if (!options.keepGoing) {
                    end(RunEnd::StoppedAtError,
                        QStringLiteral("Detenida en el %1: %2.")
                            .arg(stepPosition(result), stopVerdict(result)));
                    break;
                }
                const bool last = round == rounds && i + 1 == steps.size();
                if (!last && m_hooks.betweenSteps)
                    m_hooks.betweenSteps();
                continue;
            }
            FilledPayload filled{values.payload, 0};
            if (step.password) {
                const StepPassword password =
                    m_hooks.password ? m_hooks.password(step) : StepPassword{};
                // Asking for it may take long (a dialog, a prompt): the console may be going
                // away meanwhile.
                if (quitting()) {
                    end(RunEnd::Quitting, {});
                    break;
                }
                if (password.bytes.isEmpty()) {
                    const QString missing = password.missing.isEmpty()
                                                ? QStringLiteral("no hay clave")
                                                : password.missing;
                    result.verdict = ReplyVerdict::NotSent;
                    result.note = QStringLiteral("sin clave: ") + missing;
                    ++summary.failed;
                    if (m_hooks.stepDone)
                        m_hooks.stepDone(result);
                    end(RunEnd::NoPassword, QStringLiteral("Detenida antes del %1: %2.")
                                                .arg(stepPosition(result), missing));
                    break;
                }
                filled = fillSecret(step, values.payload, password.bytes);
            }

            const std::chrono::milliseconds timeout = step.timeout.value_or(options.timeout);
            if (!runStep(step, filled.payload, filled.maskLength, timeout, result)) {
                end(RunEnd::Quitting, {});
                break;
            }
            if (result.verdict == ReplyVerdict::Correct && step.framed)
                judgeOptions(step, result);
            if (result.verdict == ReplyVerdict::Correct)
                ++summary.correct;
            else
                ++summary.failed;
            if (m_hooks.stepDone)
                m_hooks.stepDone(result);

            // Nothing that follows a failed write can reach the printer either (whole).
            if (result.verdict == ReplyVerdict::NotSent
                || result.verdict == ReplyVerdict::SentInPart
                || (result.verdict != ReplyVerdict::Correct && !options.keepGoing)) {
                end(RunEnd::StoppedAtError, QStringLiteral("Detenida en el %1: %2.")
                                                .arg(stepPosition(result), stopVerdict(result)));
                break;
            }
            const bool last = round == rounds && i + 1 == steps.size();
            if (!last && m_hooks.betweenSteps)
                m_hooks.betweenSteps();
        }
    }

    m_road.serial.setArrivalListener({});
    m_road.link.setTrafficObserver(m_forward);
    m_forward = nullptr;
    m_running = false;
    return summary;
}

void SequenceRun::startCapture()
{
    m_capturing = true;
    m_sentSequenceByte.reset();
    m_otherSend = false;
    m_sentShown.clear();
    m_received.clear();
    m_replyLength = 0;
    m_lostSinceWrite = 0;
    m_arrivedSinceWrite = false;
    m_writeTime = Clock::now();
}

bool SequenceRun::runStep(const SequenceStep &step, const QByteArray &payload, qsizetype maskLength,
                          std::chrono::milliseconds timeout, StepResult &result)
{
    startCapture();
    const bool portWasOpen = m_road.serial.isOpen();
    bool written = false;
    if (step.framed) {
        // The write time and the sequence byte are taken as the frame goes out (frameSent).
        m_ownSend = true;
        written = m_road.link.SendCommand(payload, maskLength);
        m_ownSend = false;
    } else if (maskLength > 0 && !m_maskedUnframedWrite) {
        // The plain unframed write records every byte: a secret would be kept in clear.
        m_capturing = false;
        result.verdict = ReplyVerdict::NotSent;
        result.note = QStringLiteral("una clave no se escribe sin trama aquí: se vería en el "
                                     "historial");
        return true;
    } else {
        m_writeTime = Clock::now();
        written = maskLength > 0 ? m_maskedUnframedWrite(payload, maskLength)
                                 : m_road.writeUnframed && m_road.writeUnframed(payload);
        if (written)
            m_sentShown = shownWrite(payload, maskLength);
    }
    if (quitting()) {
        m_capturing = false;
        return false;
    }
    if (!written) {
        m_capturing = false;
        const WriteOutcome &write = m_road.serial.lastWrite();
        if (portWasOpen && write.result == WriteResult::Partial) {
            // Part of it reached the line: not "no enviado", and nothing to wait for.
            result.verdict = ReplyVerdict::SentInPart;
            result.note = QStringLiteral("%1 de %2 bytes").arg(write.left).arg(write.total);
            // What was being written, as "Enviado" shows it; the note says how much left.
            result.sent = m_sentShown.isEmpty() ? shownWrite(payload, maskLength) : m_sentShown;
            return true;
        }
        result.verdict = ReplyVerdict::NotSent;
        result.note = !portWasOpen ? QStringLiteral("el puerto está cerrado")
                                   : QStringLiteral("no se pudo escribir en el puerto");
        return true;
    }
    result.sent = m_sentShown;

    // An unframed write gets no reply: it waits only when its line asks for it, and shows
    // what came meanwhile.
    const bool waitsForReply = step.framed;
    if (waitsForReply || step.timeout) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(m_writeTime + timeout - Clock::now());
        m_takingAtOnce = true;
        if (waitsForReply && m_replyLength == 0)
            takeNow();
        // A port that closes or a device that goes away meanwhile brings no reply: the wait
        // ends at once.
        const WaitEnd end = waitUntil(
            std::max(remaining, std::chrono::milliseconds(0)),
            [this, waitsForReply] {
                return (waitsForReply && m_replyLength > 0) || !m_road.serial.isOpen();
            },
            [this] { return quitting(); });
        m_takingAtOnce = false;
        if (end == WaitEnd::Quitting) {
            m_capturing = false;
            return false;
        }
    }
    m_capturing = false;

    if (!step.framed) {
        result.verdict = ReplyVerdict::Correct;
        result.reply = m_received;
        if (m_arrivedSinceWrite && !m_received.isEmpty())
            result.elapsed = roundedMs(m_lastArrival - m_writeTime);
        noteLoss(result);
        return true;
    }
    if (m_replyLength > 0) {
        result.reply = m_received.first(m_replyLength);
        result.elapsed = roundedMs(m_replyTime - m_writeTime);
    } else if (!m_received.isEmpty()) {
        result.reply = m_received;
        result.elapsed = roundedMs(m_lastArrival - m_writeTime);
    } else {
        result.verdict = ReplyVerdict::NoReply;
        if (m_road.serial.isOpen())
            result.note = QStringLiteral("nada en %1 ms").arg(timeout.count());
        else if (m_road.serial.status().state == PortState::Disconnected)
            result.note = QStringLiteral("el dispositivo se desconectó");
        else
            result.note = QStringLiteral("el puerto se cerró");
        return true;
    }
    result.verdict = checkReply(result.reply, m_sentSequenceByte);
    if (m_otherSend && result.verdict != ReplyVerdict::Correct)
        result.note = QStringLiteral("se envió otra orden durante la espera");
    noteLoss(result);
    return true;
}

void SequenceRun::judgeOptions(const SequenceStep &step, StepResult &result)
{
    if (step.checks.isEmpty() && step.captures.isEmpty() && !step.maxElapsed
        && step.flow == StepFlow::None)
        return;
    const QList<QByteArray> fields = replyFields(result.reply);
    // A reply that lost bytes at the port keeps saying so under a failed check.
    const QString earlier = result.note;
    const auto judged = [&result, &earlier](ReplyVerdict verdict, QString note) {
        result.verdict = verdict;
        result.note = earlier.isEmpty() ? std::move(note) : note + QStringLiteral("; ") + earlier;
    };
    if (QString failure = firstFailedCheck(step.checks, fields); !failure.isEmpty()) {
        judged(ReplyVerdict::CheckFailed, std::move(failure));
        return;
    }
    if (step.maxElapsed && result.elapsed) {
        if (QString note = slowNote(*result.elapsed, *step.maxElapsed); !note.isEmpty()) {
            judged(ReplyVerdict::Slow, std::move(note));
            return;
        }
    }
    CapturedValues captured = captureValues(step.captures, fields);
    if (!captured.problem.isEmpty()) {
        judged(ReplyVerdict::CheckFailed, std::move(captured.problem));
        return;
    }
    for (const auto &[name, value] : std::as_const(captured.values))
        m_values.insert(name, value);
    result.captured = std::move(captured.values);
    if (step.flow == StepFlow::Password) {
        const QString problem = m_passwordFlow
                                    ? m_passwordFlow(step, result.reply)
                                    : QStringLiteral("flujo=clave no se puede ejecutar aquí");
        if (!problem.isEmpty())
            judged(ReplyVerdict::FlowFailed, problem);
    }
}

void SequenceRun::noteLoss(StepResult &result) const
{
    // The reply is not what the printer sent: bytes of it were dropped at the port.
    if (m_lostSinceWrite > 0)
        appendNote(result,
                   QStringLiteral("se perdieron %1 bytes en el puerto").arg(m_lostSinceWrite));
}

void SequenceRun::takeNow()
{
    m_takeQueued = false;
    if (!m_road.link.pollInProgress())
        m_road.link.pollOnce();
    // What the port holds goes through the poll's own road at once: into "Recibido", the
    // history and this run.
    m_road.serial.endReadWindow();
}

void SequenceRun::arrived()
{
    m_lastArrival = Clock::now();
    if (m_capturing)
        m_arrivedSinceWrite = true;
    if (m_takingAtOnce && m_replyLength == 0)
        takeNow();
}

void SequenceRun::frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                            qsizetype maskLength)
{
    if (m_capturing && m_ownSend && !m_sentSequenceByte) {
        m_sentSequenceByte = sequenceByte;
        m_sentShown = renderFrameEcho(frame, payloadLength, maskLength);
        m_received.clear();
        m_replyLength = 0;
        m_lostSinceWrite = 0;
        m_arrivedSinceWrite = false;
        m_writeTime = Clock::now();
    } else if (m_capturing) {
        m_otherSend = true;
    }
    if (m_forward)
        m_forward->frameSent(sequenceByte, frame, payloadLength, maskLength);
}

void SequenceRun::frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                               qsizetype maskLength, const QString &reason)
{
    if (m_forward)
        m_forward->frameNotSent(sequenceByte, frame, payloadLength, maskLength, reason);
}

void SequenceRun::frameSentInPart(int sequenceByte, const QByteArray &frame,
                                  qsizetype payloadLength, qsizetype maskLength, qsizetype left)
{
    if (m_capturing && m_ownSend && !m_sentSequenceByte)
        m_sentShown = renderFrameEcho(frame, payloadLength, maskLength);
    if (m_forward)
        m_forward->frameSentInPart(sequenceByte, frame, payloadLength, maskLength, left);
}

void SequenceRun::bytesReceived(const QByteArray &bytes)
{
    if (m_forward)
        m_forward->bytesReceived(bytes);
    if (!m_capturing || m_replyLength > 0)
        return;
    m_received.append(bytes.first(std::min(bytes.size(), kMaxCapturedBytes - m_received.size())));
    m_replyLength = replyLength(m_received);
    if (m_replyLength > 0) {
        m_replyTime = m_lastArrival;
        return;
    }
    // More may have reached the port since the take.
    if (m_takingAtOnce && !m_takeQueued) {
        m_takeQueued = true;
        QTimer::singleShot(0, &m_context, [this] {
            if (m_takeQueued && m_takingAtOnce && m_replyLength == 0)
                takeNow();
            m_takeQueued = false;
        });
    }
}

void SequenceRun::bytesLost(qint64 count, bool sameBurst)
{
    if (m_forward)
        m_forward->bytesLost(count, sameBurst);
    if (m_capturing && m_replyLength == 0)
        m_lostSinceWrite += count;
}

void SequenceRun::portOpened(const QString &device)
{
    if (m_forward)
        m_forward->portOpened(device);
}

void SequenceRun::portClosed(const QString &device)
{
    if (m_forward)
        m_forward->portClosed(device);
}

void SequenceRun::portVanished(const QString &device)
{
    if (m_forward)
        m_forward->portVanished(device);
}

void SequenceRun::portReconnected(const QString &device)
{
    if (m_forward)
        m_forward->portReconnected(device);
}

} // namespace fiscal
