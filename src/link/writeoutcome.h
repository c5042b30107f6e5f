#pragma once
// What a write to the port came to, and how the console tells it. A write has 100 ms in all:
// what the system took by then has left for the printer and cannot be withdrawn, so a write cut
// by the time-out after part of it left is told as such, never as not sent.

#include <QString>

namespace fiscal {

enum class WriteResult {
    Written, // every byte was handed to the system within the time-out
    NoPort,  // no port is open
    // Nothing of it left within the time-out (a full line), or the device went away before any
    // of it did (the port is released). Nothing of it stays queued to leave later.
    Failed,
    // The time-out cut it after part of it had left: that part is on its way to the printer,
    // the rest never leaves.
    Partial,
};

struct WriteOutcome {
    WriteResult result = WriteResult::NoPort;
    qsizetype left = 0;  // bytes handed to the system, on their way to the printer
    qsizetype total = 0; // bytes of the write
};

// Why a write did not leave (whole), as the traffic history and a sequence step give it:
// "puerto cerrado", "Unable to write port" (the message the operator was shown) or "enviado en
// parte: 5412 de 10485760 bytes". Empty for a write that left whole.
QString notWrittenReason(const WriteOutcome &outcome);
// The same for a result alone, which cannot say how much of it left.
QString notWrittenReason(WriteResult result);

// "enviado en parte: 5412 de 10485760 bytes".
QString partlySentText(qsizetype left, qsizetype total);

// The operator's message for a write that did not leave whole: "Unable to write port", with the
// reason on a second line when part of it left.
QString writeFailureMessage(const WriteOutcome &outcome);

} // namespace fiscal
