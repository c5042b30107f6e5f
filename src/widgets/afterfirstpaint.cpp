#include "widgets/afterfirstpaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace fiscal {

namespace {

// Lives on the window until its first paint, so that it goes with a window never painted.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget &window, std::function<void()> action)
        : QObject(&window), m_window(window), m_action(std::move(action))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint && m_action) {
            m_window.removeEventFilter(this);
            // Once the paint has been handled and shown, not from inside it.
            QTimer::singleShot(0, &m_window, std::exchange(m_action, {}));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &m_window;
    std::function<void()> m_action;
};

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

// Watches the application's events for input aimed at the window, apart from the watch of
// the window's own events: an application filter sees every event before the window's filters,
// the paint too, and the work must not be posted ahead of what others post from the paint.
class InputWatch final : public QObject {
public:
    InputWatch(QWidget &window, std::function<void()> onInput)
        : QObject(&window), m_window(window), m_onInput(std::move(onInput))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (isInput(event->type()) && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget == &m_window || m_window.isAncestorOf(widget))
                m_onInput();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget &m_window;
    std::function<void()> m_onInput;
};

class FirstPaintOrInputWatch final : public QObject {
public:
    FirstPaintOrInputWatch(QWidget &window, std::function<void()> action)
        : QObject(&window), m_window(window), m_action(std::move(action)),
          m_input(new InputWatch(window, [this] { run(); }))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint && m_action && !m_paintSeen) {
            m_paintSeen = true;
            // Once the paint has been handled and shown, not from inside it.
            QTimer::singleShot(0, this, [this] { run(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void run()
    {
        if (!m_action)
            return;
        m_window.removeEventFilter(this);
        // This may run from inside the input watch's own filter: it goes once that is over.
        QCoreApplication::instance()->removeEventFilter(m_input);
        m_input->deleteLater();
        std::exchange(m_action, {})();
        deleteLater();
    }

    QWidget &m_window;
    std::function<void()> m_action;
    InputWatch *m_input;
    bool m_paintSeen = false;
};

} // namespace

void runAfterFirstPaintOrBeforeInput(QWidget &window, std::function<void()> action)
{
    new FirstPaintOrInputWatch(window, std::move(action));
}

void runAfterFirstPaint(QWidget &window, std::function<void()> action)
{
    new FirstPaintWatch(window, std::move(action));
}

} // namespace fiscal
