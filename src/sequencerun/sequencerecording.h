#pragma once
// Steps made from what the traffic history recorded: the frames the buttons sent and the
// unframed writes, each with the caption of the button behind it. The password the history
// masks becomes the step's password mark and never enters the step.

#include "sequences/sequencefile.h"

#include <optional>

namespace fiscal {

struct TrafficRow;

// The step of a sent frame or an unframed write; nothing for any other row, or a frame whose
// shape the history did not keep.
std::optional<SequenceStep> stepFromRow(const TrafficRow &row);

} // namespace fiscal
