#pragma once

#include <QString>

namespace fiscal {

// The text of the exception being handled, for the error box. Call it only inside a catch
// block: it rethrows the current exception to tell the kinds apart.
QString currentErrorText();

} // namespace fiscal
