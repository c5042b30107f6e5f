#include "sequencerun/sequencerecording.h"

#include "history/traffichistory.h"

#include <algorithm>

namespace fiscal {

namespace {

// "SET WIFI" (0xBE) carries the network's password, a secret of its own apart from the
// communication password of "Envar Pass".
constexpr char kSetWifiCode = char(0xBE);

} // namespace

std::optional<SequenceStep> stepFromRow(const TrafficRow &row)
{
    switch (row.kind) {
    case TrafficKind::Sent: {
        std::optional<SequenceStep> step =
            stepFromSentFrame(row.text, row.bytes, row.payloadLength, row.maskLength);
        if (step && step->password && step->payload.startsWith(kSetWifiCode))
            step->secret = kWifiSecretName;
        return step;
    }
    case TrafficKind::Written: {
        const qsizetype masked = std::clamp<qsizetype>(row.maskLength, 0, row.bytes.size());
        SequenceStep step = stepFromWrite(row.text, row.bytes.first(row.bytes.size() - masked));
        step.password = masked > 0;
        return step;
    }
    default:
        break;
    }
    return std::nullopt;
}

} // namespace fiscal
