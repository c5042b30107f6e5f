#include "sequencerun/sequencerecording.h"

#include "history/traffichistory.h"

namespace fiscal {

std::optional<SequenceStep> stepFromRow(const TrafficRow &row)
{
    switch (row.kind) {
    case TrafficKind::Sent:
        return stepFromSentFrame(row.text, row.bytes, row.payloadLength, row.maskLength);
    case TrafficKind::Written:
        return stepFromWrite(row.text, row.bytes);
    default:
        break;
    }
    return std::nullopt;
}

} // namespace fiscal
