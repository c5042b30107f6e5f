#pragma once
// The sequence file: a recorded run of commands, kept as text so that it can be read, edited by
// hand and replayed against any printer.
//
// UTF-8 text, one step per line, its columns separated by one TAB:
//
//     caption TAB payload [TAB option [TAB option]]
//
// - caption: the caption of the button that built the step ("Reporte X"). Spaces around it do
//   not count.
// - payload: for a frame, the bytes between the sequence byte and ETX; for an unframed write,
//   every byte written. It is in the readable form "Enviado" uses: "[STX]", "[ETX]", "[FS]", the
//   space and the characters 0x2C to 0x7A as themselves, any other byte as "[" decimal "]",
//   except that "[" itself is written "[91]", so that the text reads back byte for byte. Any byte
//   may also be written in decimal ("[2]" is STX). Nothing else may stand in this column: no
//   other character, no other name in brackets.
//   "[clave]", allowed only at the end, stands for the password: it never enters a file and is
//   filled in when the step runs ("SET WIFI", "Envar Pass").
// - options, each in a column of its own, in any order, each at most once:
//   "espera=MS": how many milliseconds to wait for this step's reply (1 to 600000);
//   "sin trama": the payload is written as it is, without a frame ("Reset", "INT S/R/Q").
//
// A line whose first character is "#" is a comment; a line that is empty or holds nothing but
// spaces is ignored. Lines end in LF or CR LF; a UTF-8 byte order mark at the start is skipped.
// A file that does not read back is refused whole, naming the first line that is wrong.
//
// Example:
//
//     # Reporte X, the serial number and the password
//     Reporte X	9[FS]X[FS]T
//     Serial	[128]	espera=3000
//     Envar Pass	[187][FS][clave]
//     INT S	SS	sin trama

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
// Captions go through sequenceCaption() and time-outs are clamped to the range above; with
// that, parseSequence() gives back exactly the steps written.
QString writeSequence(const QList<SequenceStep> &steps);

// The steps of a file, or the first line that does not read back and why. Nothing is sent
// from a file that gives an error.
ParseResult parseSequence(const QByteArray &utf8);

// A caption as a file can keep it: each control character (a TAB, a line break) becomes a
// space, spaces around it go, and a lone surrogate becomes "?", as Qt writes it in UTF-8.
QString sequenceCaption(const QString &text);

// The payload column of a step: the readable form, "[" as "[91]", "[clave]" at the end when
// the step carries the password.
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
// and the history must mask. A step without the password mark ignores password.
struct FilledPayload {
    QByteArray payload;
    qsizetype maskLength = 0;
};
FilledPayload fillPassword(const SequenceStep &step, const QByteArray &password);

} // namespace fiscal
