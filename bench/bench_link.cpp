// Run: build/bin/bench_link   (offscreen; no display needed)

#include "base/messagereporter.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "support/pseudoterminal.h"
#include "widgets/lineeditholder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <limits>

using namespace fiscal;

namespace {

class QuietReporter final : public MessageReporter {
public:
    void showMessage(const QString &) override {}
    void showError(const QString &) override {}
};

class NoPause final : public Pause {
public:
    void pause(std::chrono::milliseconds) override {}
};

void BM_FrameAndEcho(benchmark::State &state)
{
    const QByteArray payload(static_cast<qsizetype>(state.range(0)), 'z');
    for (auto _ : state) {
        const QByteArray frame = buildFrame(68, payload);
        const QString echo = renderFrameEcho(frame, payload.size(), 0);
        benchmark::DoNotOptimize(echo.constData());
    }
}
BENCHMARK(BM_FrameAndEcho)->Arg(1)->Arg(100)->Arg(1000);

struct Window {
    QLineEdit edenvio;
    QLineEdit respuesta;
    LineEditHolder enviado{edenvio};
    LineEditHolder recibido{respuesta};
    QuietReporter reporter;
    NoPause pause;
    PseudoTerminal pty;
    SerialLink port{reporter};
    PrinterLink link{port, enviado, recibido, pause};
    Window()
    {
        edenvio.setMaxLength(std::numeric_limits<int>::max());
        respuesta.setMaxLength(std::numeric_limits<int>::max());
        port.OpenPort(pty.devicePath());
    }
};

// A send as the operator's button makes it, without the fixed 900 ms pause.
void BM_SendCommandWithoutPause(benchmark::State &state)
{
    Window w;
    const QByteArray payload("9\x1cX\x1cT");
    for (auto _ : state) {
        w.link.SendCommand(payload);
        state.PauseTiming();
        w.pty.takeWaiting();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SendCommandWithoutPause)->Unit(benchmark::kMicrosecond);

// One tick: its read window opened and run to its end with the event loop, as the console's
// loop runs it.
void tick(PrinterLink &link)
{
    link.pollOnce();
    while (link.pollInProgress())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One poll tick that finds 100 bytes waiting and appends them to a field of the given size.
void BM_PollTickAppend(benchmark::State &state)
{
    Window w;
    const QString initial(static_cast<qsizetype>(state.range(0)), QLatin1Char('x'));
    const QByteArray reply(100, 'A');
    for (auto _ : state) {
        state.PauseTiming();
        w.respuesta.setText(initial);
        w.pty.send(reply);
        // The bytes are in the port's buffer before the tick, as they are after 200 ms.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        tick(w.link);
    }
}
BENCHMARK(BM_PollTickAppend)
    ->Arg(1 << 10)
    ->Arg(32 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// One idle tick: nothing arrives within the 100 ms read window, during which the event loop
// sleeps. The CPU time is what counts.
void BM_PollTickIdle(benchmark::State &state)
{
    Window w;
    w.respuesta.setText(QString(static_cast<qsizetype>(state.range(0)), QLatin1Char('x')));
    for (auto _ : state)
        tick(w.link);
}
BENCHMARK(BM_PollTickIdle)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
