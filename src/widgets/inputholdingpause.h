#pragma once
// The console's fixed pauses (after each send, and in the firmware flow) as the printer
// needs them, without freezing the window: the event loop runs, so the window paints, timers
// tick and the close request gets through, while the operator's input is held back and
// delivered in order afterwards, as a frozen window would.

#include "link/pause.h"

#include <functional>

namespace fiscal {

class InputHoldingPause final : public Pause {
public:
    // isQuitting (optional) tells that the window has been closed: the pause then ends at once
    // and the input held meanwhile is dropped. The application being asked to quit, or closing
    // down, counts as well.
    explicit InputHoldingPause(std::function<bool()> isQuitting = {});

    // For a window built after its pause: the condition can be given later.
    void setIsQuitting(std::function<bool()> isQuitting) { m_isQuitting = std::move(isQuitting); }

    // Returns after the duration, or as soon as the application is quitting.
    void pause(std::chrono::milliseconds duration) override;

    // Quitting as this pause sees it.
    bool quitting() const;

private:
    std::function<bool()> m_isQuitting;
};

} // namespace fiscal
