#pragma once
// Whether the device behind an open port is still there. The system answers a write to a full
// or busy line with EAGAIN, which Qt reports as ResourceError, the same code as a hang-up
// (EIO): only the device itself tells the two apart.

#include <QString>

namespace fiscal {

// True when the device went away for good: the line was hung up (a USB adapter pulled, the
// other side of a pseudo-terminal closed), the descriptor no longer works, or the device file
// is gone or now names another device. A full, busy or slow line is none of these.
bool deviceGone(int descriptor, const QString &devicePath);

} // namespace fiscal
