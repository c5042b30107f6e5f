#pragma once
// What a step of a sequence gave when it ran, and the text the window and the command line
// show for it: pure functions, no port.

#include "history/replycheck.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

namespace fiscal {

// True for the verdicts of a step that could not go out whole (NotSent, SentInPart,
// MissingValue): the run's records count them as errors, not as failed replies.
bool stepNotSent(ReplyVerdict verdict);

// How many of the bytes received since a frame was written make its reply, or 0 while the
// reply has not ended. A reply that starts with STX ends with the checksum text after its first
// ETX (after the sequence byte): as many hexadecimal digits as the sum of the bytes through
// ETX needs, at least four; a byte that is no hexadecimal digit ends it early, since the reply
// can no longer be a frame. A reply that does not start with STX can never be a frame and ends
// at its first ETX.
qsizetype replyLength(QByteArrayView received);

struct StepResult {
    int round = 1; // 1-based, of rounds
    int rounds = 1;
    qsizetype step = 1; // 1-based, of steps
    qsizetype steps = 1;
    QString caption;
    ReplyVerdict verdict = ReplyVerdict::NotSent;
    // From the write to the reply's last byte; none when nothing came.
    std::optional<std::chrono::milliseconds> elapsed;
    // The reply as received (its bytes up to where it ended), or whatever came before the
    // time-out.
    QByteArray reply;
    // Why a step was not sent, or how long it waited in vain, or how many bytes of its reply
    // the port dropped (the printer sent more than the console's input queue holds); for the
    // verdicts of the step's options, their particulars.
    QString note;
    // What went out in the readable form "Enviado" shows, its secret as "*": the frame as sent,
    // or the bytes of a "sin trama" step; empty when nothing went out.
    QString sent;
    // What the step's "guardar=N:nombre" kept, in order.
    QList<std::pair<QString, QByteArray>> captured;
};

// The verdict in full, as a report gives it: "correcta", "sin respuesta (nada en 3000 ms)",
// "estado 8004, se esperaba 0600", "lenta (1250 ms, máximo 1000)", "no enviado (falta {serie})".
QString stepVerdictPhrase(const StepResult &result);

// "paso 3/12 Reporte X: correcta 137 ms"; with several rounds "vuelta 2/3, paso 3/12 ...".
// A step that was not sent, or got no reply, says why in parentheses; a failed check says
// which, and the time in parentheses ("error 8004, se esperaba 0000 (46 ms)"); a slow one
// "lenta (1250 ms, máximo 1000)".
QString stepLine(const StepResult &result);

// Why a run ended before its last step.
enum class RunEnd {
    Completed,        // every step ran
    StoppedAtError,   // a step was not "correcta" and the run does not go on after errors
    StoppedByRequest, // "Detener"
    NoPassword,       // a step needs the password and there is none
    Quitting,         // the console is closing: nothing more is sent
};

struct RunSummary {
    qsizetype total = 0; // steps times rounds
    qsizetype correct = 0;
    qsizetype failed = 0;
    RunEnd end = RunEnd::Completed;
    // Why the run ended early, for the operator; empty when it completed.
    QString message;

    qsizetype notRun() const { return total - correct - failed; }
    bool allCorrect() const { return correct == total; }
};

// "12 pasos: 12 correctos, 0 fallidos"; steps that never ran are added as ", 9 sin ejecutar".
QString summaryLine(const RunSummary &summary);

// A step's line as "Copiar" and "Guardar resultado..." give it: stepLine(), then a TAB and
// the reply in the readable form "Recibido" uses, when something came.
QString resultLineWithReply(const StepResult &result);

} // namespace fiscal
