#pragma once
// What a step asks of its reply and carries to later steps, judged: pure functions, no port.
// The run (sequencerun.h) calls them once a reply has come whole and passed the envelope's
// checks (framed, checksum, sequence byte); the window or a report may call them as well.

#include "sequences/sequencefile.h"
#include "sequences/stepoptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <utility>

namespace fiscal {

// The values kept by "guardar=N:nombre" so far in a run, by name.
using StepValues = QHash<QString, QByteArray>;

// The fields of a reply frame: its bytes after the sequence byte up to the first ETX, split at
// each FS; field 1 (index 0) is the status. Empty when the reply is not a frame (no STX first,
// or no ETX after the sequence byte).
QList<QByteArray> replyFields(QByteArrayView reply);

// Why the check fails on these fields, as its verdict reads ("estado 8004, se esperaba 0600",
// "campo 4 ausente (la respuesta tiene 3 campos), se esperaba «X»"); empty when it passes. A
// field is shown in the readable form "Recibido" uses, cut to a line.
QString checkFailure(const ReplyCheck &check, const QList<QByteArray> &fields);

// The first of the checks that fails, as checkFailure() says it; empty when all pass.
QString firstFailedCheck(const QList<ReplyCheck> &checks, const QList<QByteArray> &fields);

// "1250 ms, máximo 1000" when elapsed is past max (the note of a "lenta" step); empty when not.
QString slowNote(std::chrono::milliseconds elapsed, std::chrono::milliseconds max);

struct CapturedValues {
    // In the order of the step's captures.
    QList<std::pair<QString, QByteArray>> values;
    // A field the reply does not have: "campo 5 ausente (la respuesta tiene 3 campos): no se
    // guarda {serie}". Nothing is kept then.
    QString problem;
};

// The values the step's captures take from its reply's fields.
CapturedValues captureValues(const QList<ValueCapture> &captures, const QList<QByteArray> &fields);

struct FilledValues {
    // The step's payload with each "{nombre}" replaced by its value, byte for byte; without the
    // secret, which goes after it (fillSecret).
    QByteArray payload;
    // The first "{nombre}" that has no value ("{serie}"); the payload is empty then and nothing
    // may be sent.
    QString missing;
};

FilledValues fillValues(const SequenceStep &step, const StepValues &values);

// What the step sends: payload (already through fillValues) with the secret's bytes at the end
// when the step carries the mark, and how many last bytes the echo, the history and every
// record must mask.
FilledPayload fillSecret(const SequenceStep &step, const QByteArray &payload,
                         const QByteArray &secret);

} // namespace fiscal
