#include "widgets/inputhold.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace fiscal {

namespace {

QWindow *windowOf(QObject *receiver)
{
    if (auto *window = qobject_cast<QWindow *>(receiver))
        return window;
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget->window()->windowHandle();
    return nullptr;
}

bool descendsFrom(const QWindow *window, const QWindow *ancestor)
{
    for (const QWindow *w = window; w; w = w->transientParent()) {
        if (w == ancestor)
            return true;
    }
    return false;
}

// Whether a modal window shown now keeps input from this window, as Qt decides it for the
// window system's input: an application-modal one blocks every window but itself and its
// own, a window-modal one the windows it belongs to.
bool blockedByModal(QObject *receiver)
{
    const QWindow *window = windowOf(receiver);
    if (!window)
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.cbegin(), windows.cend(), [window](const QWindow *modal) {
        if (modal == window || !modal->isVisible())
            return false;
        switch (modal->modality()) {
        case Qt::ApplicationModal:
            return !descendsFrom(window, modal);
        case Qt::WindowModal:
            return descendsFrom(modal, window);
        case Qt::NonModal:
            break;
        }
        return false;
    });
}

} // namespace

InputHold::InputHold(QObject *application) : QObject(application)
{
    application->installEventFilter(this);
}

InputHold *InputHold::instance()
{
    // Lives as long as the application; created on first use.
    static QPointer<InputHold> hold;
    if (!hold && QCoreApplication::instance())
        hold = new InputHold(QCoreApplication::instance());
    return hold;
}

InputHold::Scope::Scope()
{
    InputHold *hold = instance();
    if (!hold)
        return;
    ++hold->m_scopes;
    // Whatever comes during this scope is new input, even inside the delivery of a held item.
    m_savedDelivery = std::exchange(hold->m_delivering, 0);
    m_savedCurrent = std::exchange(hold->m_current, nullptr);
    m_savedModal = std::exchange(hold->m_modalAtStart, QGuiApplication::modalWindow());
}

InputHold::Scope::~Scope()
{
    InputHold *hold = instance();
    if (!hold)
        return;
    --hold->m_scopes;
    hold->m_delivering = m_savedDelivery;
    hold->m_current = m_savedCurrent;
    hold->m_modalAtStart = m_savedModal;
    hold->scheduleDelivery();
}

bool InputHold::isActive()
{
    const InputHold *hold = instance();
    return hold && hold->holding();
}

void InputHold::runInOrder(QObject *context, std::function<void()> action)
{
    InputHold *hold = instance();
    if (!hold || !hold->holding()) {
        action();
        return;
    }
    hold->m_held.push_back({context, nullptr, std::move(action)});
}

void InputHold::dropHeld()
{
    if (InputHold *hold = instance())
        hold->m_held.clear();
}

bool InputHold::quitRequested()
{
    const InputHold *hold = instance();
    return hold && hold->m_quitRequested;
}

bool InputHold::isOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

bool InputHold::ownDelivery(const QObject *receiver, const QEvent *event) const
{
    if (event == m_current)
        return true;
    if (m_delivering == 0)
        return false;
    // New input from the window system always reaches a QWindow first; what reaches a widget
    // now is the held item on its way down (Qt sends even that as spontaneous).
    if (!receiver->isWindowType() || !event->spontaneous())
        return true;
    // A key press delivered again asks the window, through the window system's road, whether
    // a shortcut takes it: that question belongs to the held key.
    const auto *current = dynamic_cast<const QKeyEvent *>(m_current);
    const auto *key = dynamic_cast<const QKeyEvent *>(event);
    return event->type() == QEvent::ShortcutOverride && current && key
           && key->key() == current->key() && key->modifiers() == current->modifiers()
           && key->timestamp() == current->timestamp();
}

bool InputHold::forNewModalWindow(QObject *receiver) const
{
    QWindow *modal = QGuiApplication::modalWindow();
    if (m_scopes == 0 || !modal || modal == m_modalAtStart)
        return false;
    if (auto *window = qobject_cast<QWindow *>(receiver))
        return window == modal;
    if (auto *widget = qobject_cast<QWidget *>(receiver))
        return widget->window()->windowHandle() == modal;
    return false;
}

bool InputHold::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        m_quitRequested = true;
        return false;
    }
    if (!isOperatorInput(event->type()) || !holding() || ownDelivery(watched, event)
        || forNewModalWindow(watched))
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepted, so that no shortcut fires now and the key press itself comes on to be
        // held; when that is delivered, Qt asks about its shortcut again.
        event->accept();
        return true;
    }
    m_held.push_back({watched, std::unique_ptr<QEvent>(event->clone()), {}});
    return true;
}

void InputHold::scheduleDelivery()
{
    if (m_scopes > 0 || m_held.empty() || m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(this, &InputHold::deliverNext, Qt::QueuedConnection);
}

void InputHold::deliverNext()
{
    m_deliveryScheduled = false;
    // A scope opened meanwhile holds everything again; its end resumes the delivery.
    if (m_scopes > 0)
        return;
    if (QCoreApplication::closingDown()) {
        m_held.clear();
        return;
    }
    if (m_held.empty())
        return;
    Held item = std::move(m_held.front());
    m_held.pop_front();
    // The next item is on its way before this one runs: if this one opens a loop of its own
    // (a message box, a wait), the rest is delivered there, as Qt would deliver queued input.
    scheduleDelivery();
    if (!item.receiver)
        return;
    // A dialog that the code after the pause has opened meanwhile blocks the window, as it
    // would have blocked the input of a frozen window: Qt drops input to a blocked window.
    if (item.event && blockedByModal(item.receiver))
        return;
    // Restored also when a handler throws (the application reports the error and goes on).
    struct Delivering {
        InputHold &hold;
        const QEvent *outer;
        Delivering(InputHold &h, const QEvent *event) : hold(h), outer(h.m_current)
        {
            ++hold.m_delivering;
            hold.m_current = event;
        }
        ~Delivering()
        {
            hold.m_current = outer;
            --hold.m_delivering;
        }
    } delivering(*this, item.event.get());
    if (item.event)
        QCoreApplication::sendEvent(item.receiver, item.event.get());
    else
        item.action();
}

namespace {

class ApplicationInputHold final : public OperatorInputHold {
public:
    void begin() override { m_scopes.push_back(std::make_unique<InputHold::Scope>()); }
    void end() override { m_scopes.pop_back(); }
    void dropHeld() override { InputHold::dropHeld(); }
    bool quitRequested() const override { return InputHold::quitRequested(); }

private:
    std::vector<std::unique_ptr<InputHold::Scope>> m_scopes;
};

} // namespace

OperatorInputHold &applicationInputHold()
{
    static ApplicationInputHold hold;
    return hold;
}

} // namespace fiscal
