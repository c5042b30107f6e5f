#pragma once
// The console's fixed pauses go through here so that tests can shorten them.

#include <chrono>

namespace fiscal {

class Pause {
public:
    virtual ~Pause() = default;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// Blocks the calling thread for the whole duration, as the printer protocol expects.
class ThreadPause final : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override;
};

} // namespace fiscal
