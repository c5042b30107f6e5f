// Run: build/bin/bench_link   (offscreen; no display needed)

#include "base/messagereporter.h"
#include "base/outsidetext.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "settings/settings.h"
#include "support/pseudoterminal.h"
#include "widgets/lineeditholder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>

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

class KeptReporter final : public MessageReporter {
public:
    void showMessage(const QString &text) override { last = text; }
    void showError(const QString &text) override { last = text; }
    QString last;
};

// The message "Abrir Puerto" gives for port 2 when the settings file maps it to a path of
// nearly a megabyte (the largest file the console reads at all).
QString longSettingMessage()
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.filePath(QStringLiteral("fiscal-console")));
    QFile file(home.filePath(QStringLiteral("fiscal-console/fiscal-console.conf")));
    if (file.open(QIODevice::WriteOnly))
        file.write("[ports]\nCOM2=/" + QByteArray(1000 * 1000, 'a') + "\n");
    file.close();
    KeptReporter reporter;
    SerialLink port(reporter);
    port.OpenPort(QStringLiteral("\\\\.\\COM2"));
    qputenv("XDG_CONFIG_HOME", saved);
    return reporter.last;
}

// A message box as the console shows one (its text bounded, plain text), from its building to
// its first paint: the open failure above, and the longest text a box may hold.
void BM_MessageBox(benchmark::State &state)
{
    QString text = longSettingMessage();
    if (state.range(0) == 1) {
        text.clear();
        for (int line = 0; line < kMessageMaxLines; ++line)
            text += QString(kMessageMaxLength / kMessageMaxLines - 1, QLatin1Char('m')) + '\n';
    }
    state.counters["characters"] = double(boundedMessage(text).size());
    for (auto _ : state) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Prueba Impresora Fiscal VOR PF"),
                        boundedMessage(text), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.show();
        QCoreApplication::processEvents();
        box.hide();
    }
}
// What a press reads of the settings when the user's file is 50 MB (once read whole at every
// press): the file is looked at and not read. Against a file of a few lines.
void BM_SettingsLookup(benchmark::State &state)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.filePath(QStringLiteral("fiscal-console")));
    QFile file(home.filePath(QStringLiteral("fiscal-console/fiscal-console.conf")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[ports]\nCOM1=/dev/ttyUSB0\n");
        if (state.range(0) > 0)
            file.resize(state.range(0) * 1024 * 1024);
    }
    file.close();
    for (auto _ : state)
        benchmark::DoNotOptimize(settings::portSetting(QStringLiteral("1")).value.text);
    qputenv("XDG_CONFIG_HOME", saved);
}
BENCHMARK(BM_SettingsLookup)->Arg(0)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_MessageBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
