#include "link/sequencebyte.h"

#include "base/protocol.h"

namespace fiscal {

std::uint32_t SequenceByteGenerator::next()
{
    const std::uint64_t old = m_state;
    m_state = old * 6364136223846793005ULL + kIncrement;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18U) ^ old) >> 27U);
    const auto rot = static_cast<std::uint32_t>(old >> 59U);
    return (xorshifted >> rot) | (xorshifted << ((32U - rot) & 31U));
}

std::uint32_t SequenceByteGenerator::drawBelow(std::uint32_t bound)
{
    // Rejection keeps the draw uniform: values below the threshold would favour small results.
    const std::uint32_t threshold = (0U - bound) % bound;
    for (;;) {
        const std::uint32_t r = next();
        if (r >= threshold)
            return r % bound;
    }
}

int SequenceByte::advance()
{
    ++m_value;
    while (m_value < protocol::kSequenceByteMin || m_value > protocol::kSequenceByteMax)
        m_value =
            static_cast<std::int32_t>(m_generator.drawBelow(protocol::kSequenceByteDrawBound));
    return m_value;
}

} // namespace fiscal
