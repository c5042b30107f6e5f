#pragma once
// What a step of a sequence gave when it ran, and the text the window and the command line
// show for it: pure functions, no port.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <optional>

namespace fiscal {

enum class StepVerdict {
    Correct,       // "correcta"
    WrongChecksum, // "suma incorrecta"
    OtherSequence, // "secuencia distinta"
    NotFramed,     // "sin formato de trama"
    NoReply,       // "sin respuesta": nothing came within the step's time-out
    NotSent,       // "no enviado": the write failed, or the step could not be sent at all
    // "enviado en parte": the write's time-out cut it after part of it had left; note: how much
    SentInPart,
};

QString stepVerdictText(StepVerdict verdict);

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
    StepVerdict verdict = StepVerdict::NotSent;
    // From the write to the reply's last byte; none when nothing came.
    std::optional<std::chrono::milliseconds> elapsed;
    // The reply as received (its bytes up to where it ended), or whatever came before the
    // time-out.
    QByteArray reply;
    // Why a step was not sent, or how long it waited in vain, or how many bytes of its reply
    // the port dropped (the printer sent more than the console's input queue holds).
    QString note;
};

// "paso 3/12 Reporte X: correcta 137 ms"; with several rounds "vuelta 2/3, paso 3/12 ...".
// A step that was not sent, or got no reply, says why in parentheses.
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
