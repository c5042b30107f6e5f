#include "driver/figures.h"

#include "driver/mouse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace fiscal {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longer than one frame of a 60 Hz screen: the window visibly stops answering.
constexpr auto kStall = 16ms;

double msOf(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Runs every millisecond it can; a gap between two runs is time the event loop was held.
// Gaps that touch a modal message box are left out: a box runs a loop of its own.
class StallProbe final : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1ms);
        connect(&m_timer, &QTimer::timeout, this, &StallProbe::beat);
    }

    void start()
    {
        m_longest = {};
        m_held = {};
        m_total = {};
        m_last = Clock::now();
        m_lastModal = QApplication::activeModalWidget() != nullptr;
        m_timer.start();
    }
    void stop()
    {
        beat();
        m_timer.stop();
    }

    Clock::duration longest() const { return m_longest; }
    Clock::duration held() const { return m_held; }
    Clock::duration total() const { return m_total; }

private:
    void beat()
    {
        const Clock::time_point now = Clock::now();
        const bool modal = QApplication::activeModalWidget() != nullptr;
        const Clock::duration gap = now - m_last;
        if (!modal && !m_lastModal) {
            m_longest = std::max(m_longest, gap);
            if (gap > kStall)
                m_held += gap;
            m_total += gap;
        }
        m_last = now;
        m_lastModal = modal;
    }

    QTimer m_timer;
    Clock::time_point m_last;
    bool m_lastModal = false;
    Clock::duration m_longest{};
    Clock::duration m_held{};
    Clock::duration m_total{};
};

// Lets the event loop run until the condition holds or the time is up.
void runUntil(Clock::duration timeout, const std::function<bool()> &done = {})
{
    const QDeadlineTimer deadline(std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
                                  Qt::PreciseTimer);
    QTimer wakeUp;
    wakeUp.setSingleShot(true);
    while (!deadline.hasExpired() && !(done && done())) {
        if (!wakeUp.isActive())
            wakeUp.start(std::chrono::milliseconds(deadline.remainingTime() + 1));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void report(const char *phase, const StallProbe &probe)
{
    const double share =
        probe.total() > Clock::duration{} ? 100.0 * msOf(probe.held()) / msOf(probe.total()) : 0.0;
    std::printf("%s: longest stall %.1f ms, held %.1f %% of %.0f ms\n", phase,
                msOf(probe.longest()), share, msOf(probe.total()));
    std::fflush(stdout);
}

template <typename T>
T &find(QWidget &window, const char *name)
{
    auto *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("figures: no control %s", name);
    return *widget;
}

void measure(QWidget &window)
{
    StallProbe probe;
    find<QSpinBox>(window, "numero").setValue(1);
    click(find<QAbstractButton>(window, "abrepuerto"));
    runUntil(1s);

    probe.start();
    runUntil(10s);
    probe.stop();
    report("idle, port 1 open on the printer stand-in, 10 s", probe);

    // Each press of "Reporte X", from the press until 1.5 s later; the reply is whole once its
    // checksum follows the ETX.
    auto &respuesta = find<QLineEdit>(window, "respuesta");
    const QRegularExpression whole(QStringLiteral("\\[ETX\\][0-9A-F]{4}$"));
    constexpr int presses = 20;
    std::vector<double> replies;
    Clock::duration longest{};
    Clock::duration held{};
    Clock::duration total{};
    for (int i = 0; i < presses; ++i) {
        Clock::time_point shown{};
        const auto watch = QObject::connect(
            &respuesta, &QLineEdit::textChanged, &respuesta, [&](const QString &text) {
                if (shown == Clock::time_point{} && whole.match(text).hasMatch())
                    shown = Clock::now();
            });
        // The presses fall at different moments of the 200 ms poll, as an operator's do.
        runUntil(std::chrono::milliseconds(i * 47 % 200));
        probe.start();
        const Clock::time_point pressed = Clock::now();
        click(find<QAbstractButton>(window, "btrepx"));
        runUntil(std::max<Clock::duration>(pressed + 1500ms - Clock::now(), {}));
        probe.stop();
        QObject::disconnect(watch);
        replies.push_back(shown == Clock::time_point{} ? -1.0 : msOf(shown - pressed));
        longest = std::max(longest, probe.longest());
        held += probe.held();
        total += probe.total();
    }
    std::printf("around a send (%d presses of \"Reporte X\", press to +1.5 s): longest stall %.1f "
                "ms, held %.1f %% of %.0f ms\n",
                presses, msOf(longest), 100.0 * msOf(held) / msOf(total), msOf(total));
    std::sort(replies.begin(), replies.end());
    std::printf("\"Reporte X\" pressed to its whole reply in \"Recibido\": median %.0f ms, "
                "fastest %.0f ms, slowest %.0f ms (-1: never)\n",
                replies[replies.size() / 2], replies.front(), replies.back());
    std::fflush(stdout);

    // The firmware flow from the label shown before the port cycle (after the question before
    // the Z report, answered "Sí") to the flashing dialog.
    auto &label = find<QLabel>(window, "Label45");
    const auto flashing = [&window] {
        const auto *dialog = window.findChild<QWidget *>(QStringLiteral("flashDialog"));
        return (dialog && dialog->isVisible()) || QApplication::activeModalWidget();
    };
    bool holding = false;
    bool ended = false;
    QTimer look;
    look.setInterval(1ms);
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        if (!holding && label.text() == QStringLiteral("Entrando en modo Programacion (DFU)")) {
            holding = true;
            probe.start();
        }
        if (holding && !ended && flashing()) {
            ended = true;
            probe.stop();
            report("firmware flow, port cycle with its 7000 ms and 1000 ms holds, up to the "
                   "flashing dialog",
                   probe);
        }
    });
    look.start();
    click(find<QAbstractButton>(window, "Button46"));
    look.stop();
    if (!ended)
        std::printf("firmware flow: ended without reaching its holds (label \"%s\")\n",
                    qPrintable(label.text()));
    std::fflush(stdout);
}

// A question is answered "Sí" (the operator means to go on), a message is confirmed.
void answerYes(QMessageBox &box)
{
    for (QAbstractButton *button : box.buttons()) {
        if (box.buttonRole(button) == QMessageBox::YesRole) {
            button->click();
            return;
        }
    }
    box.accept();
}

// Message boxes are answered as they are shown, as an operator would.
class BoxConfirmer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched)) {
            QTimer::singleShot(50ms, this, [] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    auto *box = qobject_cast<QMessageBox *>(widget);
                    if (box && box->isVisible()) {
                        std::printf("box: %s\n", qPrintable(box->text()));
                        answerYes(*box);
                    }
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void installFigures(QWidget &window)
{
    qApp->installEventFilter(new BoxConfirmer(&window));
    QTimer::singleShot(500ms, &window, [&window] {
        measure(window);
        QCoreApplication::quit();
    });
}

} // namespace fiscal
