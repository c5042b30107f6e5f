#pragma once
// The console's fixed pauses go through here so that tests can shorten them. The program's
// own pause keeps the window painting (widgets/inputholdingpause.h).

#include <chrono>

namespace fiscal {

class Pause {
public:
    virtual ~Pause() = default;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

} // namespace fiscal
