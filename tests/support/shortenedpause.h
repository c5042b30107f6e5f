#pragma once
// The program's own pause for tests on the real window: the firmware flow's holds last a
// tenth of their time, the send's 900 ms are kept (the poll must show a reply within them as
// it does in the program). Hooks see each pause begin and end.

#include "widgets/inputholdingpause.h"

#include <chrono>
#include <functional>

class ShortenedPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        using namespace std::chrono_literals;
        if (onStart)
            onStart(duration);
        program.pause(duration >= 1000ms ? duration / 10 : duration);
        if (onEnd)
            onEnd(duration);
    }

    fiscal::InputHoldingPause program;
    std::function<void(std::chrono::milliseconds)> onStart;
    std::function<void(std::chrono::milliseconds)> onEnd;
};
