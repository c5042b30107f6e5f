#pragma once
// The verdict on a reply: is it a frame built the way the console builds its own, and does
// it answer the frame sent just before? One verdict for the traffic history's rows and for the
// steps of a sequence run.

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace fiscal {

enum class ReplyVerdict {
    Correct,           // "correcta"
    WrongChecksum,     // "suma incorrecta"
    OtherSequenceByte, // "secuencia distinta"
    NotFramed,         // "sin formato de trama"
    // For a step of a run only: nothing came within the step's time-out, or the step could
    // not be written (or not sent at all).
    NoReply, // "sin respuesta"
    NotSent, // "no enviado"
    // "enviado en parte": the write's time-out cut it after part of it had left; note: how much
    SentInPart,

    // What a step's own options judge, once the reply passed all of the above
    // (sequencerun/stepchecks.h). The step's note holds the particulars.
    CheckFailed,  // a check on a field failed; note: "estado 8004, se esperaba 0600"
    Slow,         // "lenta": the reply came after the step's max=MS; note: "1250 ms, máximo 1000"
    MissingValue, // "no enviado": a "{nombre}" that no step has kept; note: "falta {nombre}"
    FlowFailed,   // "clave no obtenida": flujo=clave did not get the password; note: why
};

// A frame's shape: STX, one byte, payload, ETX, then the checksum text of four hexadecimal
// digits (more when the sum needs them, as in our own frames). The checksum must be the text
// our own frames carry for the bytes from STX through ETX; the sequence byte must be
// sentSequenceByte (a reply when no frame was sent has no sequence byte to match).
// Gives one of the first four verdicts.
ReplyVerdict checkReply(QByteArrayView reply, std::optional<int> sentSequenceByte);

QString verdictText(ReplyVerdict verdict);

} // namespace fiscal
