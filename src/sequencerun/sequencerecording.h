#pragma once
// Steps made from what the traffic history recorded: the frames the buttons sent and the
// unframed writes, each with the caption of the button behind it. The secret the history masks
// becomes the step's secret mark and never enters the step: "[clave:wifi]" for the password of
// "SET WIFI", "[clave]" for any other (the communication password of "Envar Pass").

#include "sequences/sequencefile.h"

#include <optional>

namespace fiscal {

struct TrafficRow;

// The name "SET WIFI"'s password takes in a recorded step: "[clave:wifi]".
inline constexpr QLatin1StringView kWifiSecretName("wifi");

// The step of a sent frame or an unframed write; nothing for any other row, or a frame whose
// shape the history did not keep.
std::optional<SequenceStep> stepFromRow(const TrafficRow &row);

} // namespace fiscal
