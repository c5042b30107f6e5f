#pragma once
// The sequence file: a recorded run of commands, kept as text so that it can be read, edited by
// hand and replayed against any printer.
//
// UTF-8 text, one step per line, its columns separated by one TAB:
//
//     caption TAB payload [TAB option]...
//
// - caption: the caption of the button that built the step ("Reporte X"). Spaces around it do
//   not count; it may not be empty.
// - payload: for a frame, the bytes between the sequence byte and ETX; for an unframed write,
//   every byte written. It is in the readable form of readableform.h ("Enviado"'s, but "[" is
//   "[91]"); it may not be empty. Besides bytes it may hold:
//   "{nombre}", anywhere: a value an earlier step kept with "guardar=N:nombre", put in byte for
//   byte when the step runs;
//   "[clave]" or "[clave:nombre]", only at the end: a secret ("[clave]" the password of
//   "SET WIFI" and "Envar Pass", "[clave:nombre]" any other). It never enters a file and is
//   filled in when the step runs.
// - options, each in a column of its own, in any order, each at most once (stepoptions.h):
//   "espera=MS": how many milliseconds to wait for this step's reply (1 to 600000);
//   "max=MS": a reply later than that is "lenta" (1 to 600000);
//   "estado=TEXTO", "error=TEXTO", "campoN=TEXTO": field 1, 2 or N of the reply is TEXTO;
//   "campoN~EXPRESIÓN": the readable form of field N matches the regular expression;
//   "guardar=N:nombre": field N of the reply is kept as nombre for later steps;
//   "flujo=clave": the step runs on through "Obtener PASS" (the serial query's reply to the
//   provisioning service, the password into "[clave]");
//   "sin trama": the payload is written as it is, without a frame ("Reset", "INT S/R/Q"); such a
//   step gets no reply, so it takes none of max, the checks, guardar or flujo.
//
// A line whose first character is "#" is a comment; a line that is empty or holds nothing but
// spaces is ignored. Lines end in LF or CR LF, or, in a file without any LF, in CR; a UTF-8 byte
// order mark at the start is skipped. A file that does not read back is refused whole, naming
// the first line that is wrong; a byte that is not UTF-8 anywhere, comments included, is wrong.
//
// Example:
//
//     # Reporte X, the serial number and the password
//     Reporte X	9[FS]X[FS]T	estado=0600	error=0000
//     Serial	[128]	espera=3000	campo4~^Z[0-9A-Z]+$	guardar=4:serie
//     Obtener PASS	[128]	flujo=clave
//     Envar Pass	[187][FS][clave]
//     INT S	SS	sin trama

#include "sequences/stepoptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace fiscal {

using namespace std::chrono_literals;

// The range "espera=MS" accepts; a longer or shorter time-out is written clamped to it.
inline constexpr std::chrono::milliseconds kMinStepTimeout = 1ms;
inline constexpr std::chrono::milliseconds kMaxStepTimeout = 600'000ms;

struct SequenceStep {
    // As sequenceCaption() leaves it: one line, no spaces around.
    QString caption;
    // A frame's payload, or every byte of an unframed write. With password set: the bytes that
    // come before the password.
    QByteArray payload;
    bool framed = true;
    // The password goes after payload. Both commands that carry one have it as their last
    // field, and the echo and the history mask the last bytes of a payload, so the end is the
    // only place it may take.
    bool password = false;
    // How long to wait for this step's reply; none: the runner's own time-out.
    std::optional<std::chrono::milliseconds> timeout;
    // With password set: which secret; empty for "[clave]", else the name of "[clave:nombre]".
    QString secret;
    // "{nombre}": where kept values go into payload.
    QList<ValuePlaceholder> placeholders;
    // What the reply must hold ("estado=", "error=", "campoN=", "campoN~"), in the file's order.
    QList<ReplyCheck> checks;
    // "max=MS": a later reply is "lenta".
    std::optional<std::chrono::milliseconds> maxElapsed;
    // "guardar=N:nombre", in the file's order.
    QList<ValueCapture> captures;
    StepFlow flow = StepFlow::None;

    friend bool operator==(const SequenceStep &, const SequenceStep &) = default;
};

struct SequenceError {
    int line = 0;    // 1-based
    QString problem; // what is wrong, e.g. "símbolo desconocido [FOO]"

    // "línea 4: símbolo desconocido [FOO]"
    QString message() const;
};

struct ParseResult {
    QList<SequenceStep> steps; // empty when there is an error
    std::optional<SequenceError> error;

    bool ok() const { return !error; }
};

// The whole file: a comment line saying what it is, then one line per step, each ending in LF.
// Captions go through sequenceCaption() (an empty one is written kNoCaption) and time-outs are
// clamped to the range above; with that, parseSequence() gives back exactly the steps written,
// every option included. Only a step for which stepProblem() says something does not read back.
QString writeSequence(const QList<SequenceStep> &steps);

// Written for a step without caption, which a file may not hold.
inline constexpr QStringView kNoCaption = u"(sin leyenda)";

// Why the step's line would not read back (an empty payload: nothing to send), or an empty
// text. The window asks it before it writes a file.
QString stepProblem(const SequenceStep &step);

// "[clave]" or "[clave:nombre]" for a step with the password mark; empty without it.
QString secretToken(const SequenceStep &step);
// The secret's name: "clave" for "[clave]", nombre for "[clave:nombre]"; empty without the mark.
QString secretName(const SequenceStep &step);

// The steps of a file, or the first line that does not read back and why. Nothing is sent
// from a file that gives an error.
ParseResult parseSequence(const QByteArray &utf8);

// A caption as a file can keep it: each control character (a TAB, a line break) becomes a
// space, spaces around it go, and a lone surrogate becomes "?", as Qt writes it in UTF-8.
QString sequenceCaption(const QString &text);

// The payload column of a step: the readable form, "[" as "[91]", each "{nombre}" in its place,
// "[clave]" or "[clave:nombre]" at the end when the step carries a secret.
QString payloadText(const SequenceStep &step);

// A step from a frame the traffic history kept: the frame as sent (STX, sequence byte,
// payloadLength payload bytes, ETX, checksum text), of whose payload the last maskLength bytes
// were the password (the history keeps them as "*"). Those bytes never enter the step: it
// carries the password mark instead. maskLength is clamped to the payload, as the echo does.
// Nothing when the frame does not have that shape.
std::optional<SequenceStep> stepFromSentFrame(const QString &caption, const QByteArray &frame,
                                              qsizetype payloadLength, qsizetype maskLength);

// A step from an unframed write the history kept ("Reset", "INT S").
SequenceStep stepFromWrite(const QString &caption, const QByteArray &bytes);

// What a step sends once its password is known: the payload with the password's bytes
// (already in the printer's code page) at the end, and how many of its last bytes the echo
// and the history must mask. A step without the password mark ignores password. A step with
// "{nombre}" needs its values first: sequencerun/stepchecks.h fills both.
struct FilledPayload {
    QByteArray payload;
    qsizetype maskLength = 0;
};
FilledPayload fillPassword(const SequenceStep &step, const QByteArray &password);

} // namespace fiscal
