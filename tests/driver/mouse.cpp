/*
 * Plays the left mouse button on a widget with events sent one at a time. Both click and
 * doubleClick choose a point in the target and pass each step to sendMouse, which returns once
 * that event has been handled. A handler may delete the target, so both watch it through a
 * QPointer and send nothing more once it is gone.
 */
#include "driver/mouse.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace fiscal {

namespace {

QPoint pressPoint(const QAbstractButton &button)
{
    const bool radio = qobject_cast<const QRadioButton *>(&button) != nullptr;
    // The middle of a wide check box can miss its caption: at 300 pixels with 100 used, x = 150
    // hits nothing. The style's indicator rectangle avoids that.
    if (!radio && !qobject_cast<const QCheckBox *>(&button))
        return button.rect().center();
    QStyleOptionButton option;
    option.initFrom(&button);
    const auto indicator = radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
    return button.style()->subElementRect(indicator, &option, &button).center();
}

} // namespace

void sendMouse(QWidget &target, QEvent::Type type, QPoint at)
{
    // Buttons still down after the event, so a release reports none.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent event(type, QPointF(at), QPointF(target.mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &event);
}

void click(QAbstractButton &button)
{
    const QPoint at = pressPoint(button);
    // The press may end in a handler that closes the window and takes the button with it.
    QPointer<QAbstractButton> alive(&button);
    sendMouse(button, QEvent::MouseButtonPress, at);
    if (alive)
        sendMouse(button, QEvent::MouseButtonRelease, at);
}

void doubleClick(QWidget &target)
{
    const QPoint at = target.rect().center();
    QPointer<QWidget> alive(&target);
    for (const QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
          QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        if (!alive)
            return;
        sendMouse(target, type, at);
    }
}

} // namespace fiscal
