#pragma once
// Mouse presses as the window system delivers them: sent through the application, so that its
// event filters see them as they see the operator's, and answered by the widget's own mouse
// handling rather than by calling its slots.

#include <QEvent>
#include <QPoint>

class QAbstractButton;
class QWidget;

namespace fiscal {

// One mouse event with the left button at `at`, in the widget's coordinates.
void sendMouse(QWidget &target, QEvent::Type type, QPoint at);

// Press and release on the button where it takes a press (a check box or a radio button only
// on its box and caption); the handlers have returned when this returns.
void click(QAbstractButton &button);

// Two presses in quick succession on the widget's middle, as the window system reports them.
void doubleClick(QWidget &target);

} // namespace fiscal
