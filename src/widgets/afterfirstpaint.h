#pragma once
// Start-up work that the window's first appearance does not need waits until the window is on
// screen, so that the operator sees it as soon as possible.

#include <functional>

class QWidget;

namespace fiscal {

// Runs the action once, from the event loop, after the window has painted for the first time.
// Nothing runs if the window is destroyed before that.
void runAfterFirstPaint(QWidget &window, std::function<void()> action);

} // namespace fiscal
