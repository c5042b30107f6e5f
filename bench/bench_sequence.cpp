// A long sequence against the printer stand-in: what a run costs beyond the printer's pause and
// the time the printer and the line take, how much memory it holds as the sequence grows, and
// how long the window's event loop is ever held during a run.
//
//   bench_sequence engine STEPS [PAUSE_MS]   the command line's road (QtCore, no window)
//   bench_sequence window STEPS [PAUSE_MS]   "Ejecutar" of the window "Secuencias", offscreen
//
// PAUSE_MS shortens the 900 ms after each send (the tests' seam; the program always keeps 900),
// so that a thousand steps take a minute rather than a quarter of an hour. The stand-in answers
// at once, at the pace of 9600 baud.
//
// Overhead of a step: from its start to the next step's start, less the longer of its pause
// and its measured time from the write to the reply's last byte.

#include "base/messagereporter.h"
#include "console/inputholdingpause.h"
#include "console/sequencewindow.h"
#include "console/tform1.h"
#include "link/eventwait.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/sequencerun.h"
#include "stallprobe.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::Clock;
using bench::msOf;
using bench::StallProbe;
using namespace std::chrono_literals;

class QuietReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    void showError(const QString &text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
};

// The send's pause, shortened, with the event loop running; in the window it holds input as
// the program's does.
class ShortPause final : public fiscal::Pause {
public:
    explicit ShortPause(std::chrono::milliseconds length, bool holdInput)
        : m_length(length), m_holdInput(holdInput)
    {
    }
    void pause(std::chrono::milliseconds) override
    {
        if (m_holdInput)
            m_program.pause(m_length);
        else
            fiscal::waitUntil(m_length, {});
    }

private:
    std::chrono::milliseconds m_length;
    bool m_holdInput;
    fiscal::InputHoldingPause m_program;
};

QList<fiscal::SequenceStep> steps(int count)
{
    const QList<std::pair<const char *, QByteArray>> kinds{
        {"Reporte X", QByteArray("9\x1cX\x1cT")}, {"Serial", QByteArray("\x80")},
        {"Lee Reloj", QByteArray("Y")},           {"Cortar Papel", QByteArray("K")},
        {"Estatus Fiscal", QByteArray("8\x1cN")},
    };
    QList<fiscal::SequenceStep> all;
    for (int i = 0; i < count; ++i) {
        fiscal::SequenceStep step;
        step.caption = QString::fromLatin1(kinds[i % kinds.size()].first);
        step.payload = kinds[i % kinds.size()].second;
        all.append(step);
    }
    return all;
}

// Each step's start, and its pause and measured time.
struct Timeline {
    std::vector<Clock::time_point> starts;
    std::vector<double> elapsedMs;
    Clock::time_point end;
    int correct = 0;

    void report(const char *what, int count, std::chrono::milliseconds pause) const
    {
        std::vector<double> overhead;
        for (size_t i = 0; i < starts.size(); ++i) {
            const Clock::time_point next = i + 1 < starts.size() ? starts[i + 1] : end;
            overhead.push_back(msOf(next - starts[i])
                               - std::max(double(pause.count()), elapsedMs[i]));
        }
        std::vector<double> sorted = overhead;
        std::sort(sorted.begin(), sorted.end());
        std::vector<double> replies = elapsedMs;
        std::sort(replies.begin(), replies.end());
        const auto at = [](const std::vector<double> &values, double fraction) {
            return values.empty() ? 0.0 : values[size_t(fraction * double(values.size() - 1))];
        };
        double sum = 0;
        for (const double value : overhead)
            sum += value;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("%s, %d steps, pause %lld ms: %d correcta, %.1f s in all\n", what, count,
                    static_cast<long long>(pause.count()), correct,
                    msOf(end - starts.front()) / 1000);
        std::printf("  write to reply's last byte: median %.1f ms, max %.1f ms\n", at(replies, 0.5),
                    at(replies, 1.0));
        const auto worst = std::max_element(overhead.cbegin(), overhead.cend());
        std::printf("  overhead per step beyond pause and reply: mean %.2f ms, median %.2f ms, "
                    "p99 %.2f ms, max %.2f ms (step %d)\n",
                    sum / double(overhead.size()), at(sorted, 0.5), at(sorted, 0.99),
                    at(sorted, 1.0), int(worst - overhead.cbegin()) + 1);
        std::printf("  peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    const int count = arguments.value(2, QStringLiteral("1000")).toInt();
    const std::chrono::milliseconds pause(arguments.value(3, QStringLiteral("0")).toInt());
    if ((mode != QLatin1String("engine") && mode != QLatin1String("window")) || count < 1) {
        std::fprintf(stderr, "usage: bench_sequence engine|window STEPS [PAUSE_MS]\n");
        return 2;
    }

    QTemporaryDir ports;
    QProcess printer;
    printer.start(QStringLiteral(FISCAL_PRINTER_SIM),
                  {QStringLiteral("--ports-dir"), ports.path(), QStringLiteral("--quiet")});
    if (!printer.waitForStarted() || !printer.waitForReadyRead()) {
        std::fprintf(stderr, "the printer stand-in did not start\n");
        return 1;
    }
    qputenv("FISCAL_CONSOLE_PORTS", ports.path().toLocal8Bit());
    const QList<fiscal::SequenceStep> sequence = steps(count);

    Timeline timeline;
    const auto started = [&](const fiscal::SequenceStep &) {
        timeline.starts.push_back(Clock::now());
    };
    const auto done = [&](const fiscal::StepResult &result) {
        timeline.elapsedMs.push_back(result.elapsed ? double(result.elapsed->count()) : 0.0);
        if (result.verdict == fiscal::StepVerdict::Correct)
            ++timeline.correct;
    };

    QuietReporter reporter;
    if (mode == QLatin1String("engine")) {
        fiscal::SerialLink serial(reporter);
        serial.OpenPort(QStringLiteral("\\\\.\\COM1"));
        fiscal::StringHolder edenvio;
        fiscal::StringHolder respuesta;
        ShortPause shortPause(pause, false);
        fiscal::PrinterLink link(serial, edenvio, respuesta, shortPause);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&link] { link.pollOnce(); });
        poll.start(200ms);
        fiscal::SequenceRun run({link, serial, {}, {}}, {started, {}, done, {}});
        run.run(sequence, {});
        timeline.end = Clock::now();
        timeline.report("engine (the command line's road)", count, pause);
    } else {
        ShortPause shortPause(pause, true);
        fiscal::TForm1 form(reporter, shortPause, &QDateTime::currentDateTime);
        form.show();
        form.findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
        form.abrepuertoClick();
        form.showSequences();
        fiscal::SequenceWindow &window = *form.sequenceWindow();
        window.setSteps(sequence);
        // Both windows painted before the probe starts.
        fiscal::waitUntil(1s, {});
        // The machine's own gaps, for comparison: the same probe over an idle console.
        {
            StallProbe idle;
            idle.start();
            fiscal::waitUntil(5s, {});
            idle.stop();
            std::printf("idle console for 5 s, for comparison:\n");
            idle.print();
        }
        StallProbe probe;
        probe.start();
        const Clock::time_point begin = Clock::now();
        window.runSteps();
        const Clock::time_point end = Clock::now();
        probe.stop();
        int correct = 0;
        double busy = 0;
        for (const fiscal::StepResult &result : window.results()) {
            if (result.verdict == fiscal::StepVerdict::Correct)
                ++correct;
            busy += std::max(double(pause.count()),
                             result.elapsed ? double(result.elapsed->count()) : 0.0);
        }
        std::printf("window (\"Ejecutar\" of \"Secuencias\", offscreen), %d steps, pause %lld "
                    "ms: %d correcta, %.1f s in all\n",
                    count, static_cast<long long>(pause.count()), correct,
                    msOf(end - begin) / 1000);
        std::printf("  overhead per step beyond pause and reply: mean %.2f ms\n",
                    (msOf(end - begin) - busy) / count);
        probe.print();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("  peak resident memory: %.1f MB\n", double(usage.ru_maxrss) / 1024);
    }
    printer.terminate();
    printer.waitForFinished();
    return 0;
}
