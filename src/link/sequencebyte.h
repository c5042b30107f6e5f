#pragma once
// The frame's sequence byte and the generator it draws from after 70.

#include <cstdint>

namespace fiscal {

// A small PCG32 generator with a fixed starting state: the same series on every run,
// compiler and platform (std distributions differ between standard libraries).
class SequenceByteGenerator {
public:
    std::uint32_t next();
    // A uniformly distributed whole number from 0 to bound - 1 (bound > 0).
    std::uint32_t drawBelow(std::uint32_t bound);

private:
    std::uint64_t m_state = 0x853c49e6748fea9bULL;
    static constexpr std::uint64_t kIncrement = 0xda3e39cb94b95bdbULL;
};

class SequenceByte {
public:
    // Advances by the printer's rule (one up; past 70 a draw) and returns the new value
    // (32 to 70).
    int advance();
    int value() const { return m_value; }

private:
    std::int32_t m_value = 0;
    SequenceByteGenerator m_generator;
};

} // namespace fiscal
