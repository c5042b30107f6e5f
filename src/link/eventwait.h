#pragma once
// The one way the console waits for something while the window lives on: a deadline, a
// condition and a way to tell that the application is going away. Sending a command and
// waiting for its reply, the fixed pauses, the password request and the flashing run all wait
// through here.

#include <chrono>
#include <functional>

namespace fiscal {

// Why a wait ended.
enum class WaitEnd {
    Met,      // done() said so
    TimedOut, // the deadline passed first
    Quitting, // the application is going away: quitting() said so, or it is closing down
};

// Runs the event loop until done() holds, the timeout passes or the application is going away.
// Quitting is asked first and wins over a condition met at the same time: a flow must not go
// on to its next steps while the window closes. Both are asked before any event is handled,
// so a condition that already holds ends the wait without running the loop, and again after
// each batch of events. Sleeps on the event queue; a precise timer wakes it at the deadline.
// done is a plain predicate so that several ends compose (a reply or a failed write); the
// caller tells them apart afterwards.
WaitEnd waitUntil(std::chrono::milliseconds timeout, const std::function<bool()> &done,
                  const std::function<bool()> &quitting = {});

} // namespace fiscal
