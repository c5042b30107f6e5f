// The hooks through which the tests, the figures and the screenshots reach the real program,
// kept out of it: a Qt generic plugin that the unchanged console loads when told to through
// its environment,
//   QT_PLUGIN_PATH=<build>/tests/plugins QT_QPA_GENERIC_PLUGINS=<key>[:<argument>] fiscal-console
// or its command line (under Wine, which passes no QT_ variable; the plugin in generic/ beside
// the program), fiscal-console.exe -plugin <key>[:<argument>], with one of these keys:
//   fiscal-test-driver         the line protocol of testdriver.h on standard input and
//                              output; fiscal-test-driver:tcp:PORT on a connection to
//                              127.0.0.1:PORT instead
//   fiscal-startup-probe       prints the moment of the first paint and the processor time
//                              used by then, and ends the program
//   fiscal-screenshots:DIR     saves a picture of each page into DIR and ends the program
//   fiscal-figures             measures the event loop's stalls and the reply time (figures.h)
// Qt creates the plugin while it builds the application, before the window exists; the hook
// attaches to the window, found by its object name, when it is first shown (the start-up
// probe) or once its first paint and the work that the window leaves until then are done (the
// rest: the pages not shown first are built only then).

#include "driver/figures.h"
#include "driver/screenshots.h"
#include "driver/startupprobe.h"
#include "driver/testdriver.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace fiscal {

namespace {

const QString kWindowName = QStringLiteral("TForm1");

// Qt keeps the object a generic plugin creates and deletes it with the application, so it
// never deletes itself; what it attaches lives on the window.
class WindowHook final : public QObject {
public:
    using Attach = std::function<void(QWidget &)>;
    enum class When { Shown, Settled };

    explicit WindowHook(Attach attach, When when = When::Settled)
        : m_attach(std::move(attach)), m_when(when)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && !m_window) {
            auto &widget = static_cast<QWidget &>(*watched);
            if (widget.isWindow() && widget.objectName() == kWindowName) {
                if (m_when == When::Shown) {
                    QCoreApplication::instance()->removeEventFilter(this);
                    m_attach(widget);
                } else {
                    m_window = &widget;
                }
            }
        } else if (m_window && watched == m_window && event->type() == QEvent::Paint) {
            QCoreApplication::instance()->removeEventFilter(this);
            // This filter sees the first paint before the window's own watches, which post
            // their work from it: two turns of the event loop later that work has run.
            QWidget *window = m_window;
            QTimer::singleShot(0, window, [this, window] {
                QTimer::singleShot(0, window, [this, window] { m_attach(*window); });
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Attach m_attach;
    When m_when;
    QWidget *m_window = nullptr;
};

class TestHooksPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "testhooks.json")

public:
    QObject *create(const QString &key, const QString &argument) override
    {
        if (key == QLatin1String("fiscal-test-driver")) {
            return new WindowHook(
                [argument](QWidget &window) { installTestDriver(window, argument); });
        }
        if (key == QLatin1String("fiscal-startup-probe"))
            return new WindowHook(&installStartupProbe, WindowHook::When::Shown);
        if (key == QLatin1String("fiscal-figures"))
            return new WindowHook(&installFigures);
        if (key == QLatin1String("fiscal-screenshots")) {
            if (argument.isEmpty())
                qFatal("fiscal-screenshots needs a directory: fiscal-screenshots:DIR");
            return new WindowHook(
                [argument](QWidget &window) { saveScreenshotsAndQuit(window, argument); });
        }
        return nullptr;
    }
};

} // namespace

} // namespace fiscal

#include "testhooksplugin.moc"
