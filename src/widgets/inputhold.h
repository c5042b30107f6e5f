#pragma once
// Holding the operator's input back while the console pauses, the way a frozen window would:
// keys, clicks and the like made meanwhile are kept in order and delivered once the hold
// ends, while timers, painting and the window system's close request go on as usual.
//
// Qt's own ExcludeUserInputEvents cannot do this: it counts the close request as user input
// too. So an application event filter takes the input events themselves, keeps a copy of
// each with its receiver, and hands them back afterwards, one at a time from the event loop.
// Window-system input reaches the QWindow first and is held there, before the window passes
// it on to a widget, so nothing is delivered twice. Held input for a window that a modal
// dialog blocks by the time it is delivered is dropped, as it would be for a frozen window.

#include "flows/consolewait.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <deque>
#include <functional>
#include <memory>

namespace fiscal {

class InputHold final : public QObject {
public:
    // Holds input from construction to destruction. Scopes nest; input is released when the
    // outermost one ends. Needs a QGuiApplication.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        int m_savedDelivery = 0;
        const QEvent *m_savedCurrent = nullptr;
        QPointer<QWindow> m_savedModal;
    };

    // True while a scope is open or input held by one is still waiting to be delivered: input
    // that comes now is queued behind it.
    static bool isActive();

    // Runs the action in order with the operator's input: at once when nothing is held, else
    // after everything held before it. For whatever drives the window the way a person does
    // (the end-to-end tests' input driver). Dropped when context is gone by then.
    static void runInOrder(QObject *context, std::function<void()> action);

    // Forgets everything held: the window is closing and its input must not act any more.
    static void dropHeld();

    // True once the application has been asked to quit (QEvent::Quit reached it).
    static bool quitRequested();

    // The events that are the operator's input. The enter and leave of the pointer are not:
    // they carry no action, and Qt sends them anew with the next movement.
    static bool isOperatorInput(QEvent::Type type);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event; // or
        std::function<void()> action;
    };

    explicit InputHold(QObject *application);
    static InputHold *instance();

    bool forNewModalWindow(QObject *receiver) const;
    bool holding() const { return m_scopes > 0 || !m_held.empty(); }
    bool ownDelivery(const QObject *receiver, const QEvent *event) const;
    void scheduleDelivery();
    void deliverNext();

    std::deque<Held> m_held;
    int m_scopes = 0;
    // Inside the delivery of a held item (0 within a scope opened meanwhile): what Qt derives
    // from that item on the way to a widget must pass, not be held a second time.
    int m_delivering = 0;
    const QEvent *m_current = nullptr;
    // The modal window up when the innermost scope began: a box that opens during a pause
    // takes its input at once, or nobody could ever answer it.
    QPointer<QWindow> m_modalAtStart;
    bool m_deliveryScheduled = false;
    bool m_quitRequested = false;
};

// The application's hold as the console's waits reach it (flows/consolewait.h): each begin()
// opens an InputHold::Scope, the matching end() closes it.
OperatorInputHold &applicationInputHold();

} // namespace fiscal
