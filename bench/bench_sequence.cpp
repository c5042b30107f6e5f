// A long sequence against the printer stand-in: what a run costs beyond the printer's pause and
// the time the printer and the line take, how much memory it holds as the sequence grows, and
// how long the window's event loop is ever held during a run.
//
//   bench_sequence engine STEPS [PAUSE_MS]   the command line's road (QtCore, no window)
//   bench_sequence window STEPS [PAUSE_MS]   "Ejecutar" of the window "Secuencias", offscreen
//   bench_sequence engine-checks STEPS [PAUSE_MS]   the command line's road with each step's
//                                            checks, max, guardar and {nombre}, and the log
//   bench_sequence checks COUNT              the checks and values of one step, without a port
//   bench_sequence log LINES                 the log: a frame's line and a reply's, to disk
//
// PAUSE_MS shortens the 900 ms after each send (the tests' seam; the program always keeps 900),
// so that a thousand steps take a minute rather than a quarter of an hour. The stand-in answers
// at once, at the pace of 9600 baud.
//
// Overhead of a step: from its start to the next step's start, less the longer of its pause
// and its measured time from the write to the reply's last byte.

#include "base/messagereporter.h"
#include "link/eventwait.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/sequencerun.h"
#include "stallprobe.h"
#include "stderrreporter.h"
#include "widgets/inputholdingpause.h"
#include "widgets/sequencewindow.h"
#include "widgets/tform1.h"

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

#include "link/frame.h"
#include "sequencerun/stepchecks.h"
#include "sequencerun/trafficlog.h"
#include "sequences/sequencefile.h"

namespace {

using bench::Clock;
using bench::msOf;
using bench::StallProbe;
using namespace std::chrono_literals;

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

// The five steps of steps() with what a certifying file asks of them: the status and the error
// word, a field by an expression, how late, a value kept and put into a later frame.
QList<fiscal::SequenceStep> checkedSteps(int count)
{
    const fiscal::ParseResult read = fiscal::parseSequence(
        "Reporte X\t9[FS]X[FS]T\testado=0600\terror=0000\tcampo3=X\tmax=600000\n"
        "Serial\t[128]\testado=0600\tcampo4~^[0-9A-Z]{10}$\tguardar=4:serie\n"
        "Lee Reloj\tY\terror=0000\tcampo3~^[0-9]{6}$\tguardar=3:fecha\n"
        "Cortar Papel\tK\testado=0600\n"
        "Estatus Fiscal\t8[FS]{serie}\testado=0600\tcampo3=XQZ4302718\n");
    QList<fiscal::SequenceStep> all;
    for (int i = 0; i < count; ++i)
        all.append(read.steps[i % read.steps.size()]);
    return all;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(fraction * double(values.size() - 1))];
}

long peakMegabytesTimes10()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 10 / 1024;
}

// What the run does for a step's options once its reply has come: split the fields, every
// check, max, the values kept, and the next payload filled in.
int benchChecks(int count)
{
    const QList<fiscal::SequenceStep> five = checkedSteps(5);
    const QByteArray serialReply = fiscal::buildFrame(35, QByteArray("0600\x1c"
                                                                     "0000\x1c"
                                                                     "20240305\x1cXQZ4302718\x1c"
                                                                     "FW2.61"));
    fiscal::StepValues values;
    std::vector<double> perStep;
    perStep.reserve(size_t(count));
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        const fiscal::SequenceStep &step = five[1];
        const QList<QByteArray> fields = fiscal::replyFields(serialReply);
        failures += !fiscal::firstFailedCheck(step.checks, fields).isEmpty();
        failures += !fiscal::slowNote(46ms, 1000ms).isEmpty();
        const fiscal::CapturedValues kept = fiscal::captureValues(step.captures, fields);
        for (const auto &[name, value] : kept.values)
            values.insert(name, value);
        const fiscal::FilledValues next = fiscal::fillValues(five[4], values);
        failures += !next.missing.isEmpty();
        perStep.push_back(msOf(Clock::now() - start));
    }
    double sum = 0;
    for (const double value : perStep)
        sum += value;
    std::printf("checks of a step (2 checks, one an expression; a value kept and put into the next "
                "payload), %d times: mean %.4f ms, median %.4f ms, p99 %.4f ms, max %.4f ms%s\n",
                count, sum / count, percentile(perStep, 0.5), percentile(perStep, 0.99),
                percentile(perStep, 1.0), failures ? " (SOME FAILED)" : "");
    return failures ? 1 : 0;
}

// The log's cost per line, and its memory as the lines grow: half frames (a step's frame with
// a masked password), half replies of 60 bytes, each written at once.
int benchLog(int lines)
{
    QTemporaryDir dir;
    fiscal::TrafficLog log(dir.path(), fiscal::TrafficLog::Naming::Daily);
    const QByteArray payload = QByteArray("\xBB\x1C") + "Clave-40";
    const QByteArray frame = fiscal::buildFrame(40, payload);
    const QByteArray reply = fiscal::buildFrame(40, QByteArray(52, '7'));
    // Touched whole before the first line, so that the memory figures are the log's own.
    std::vector<double> perLine(size_t(lines), 0.0);
    long tenth = 0;
    for (int i = 0; i < lines; ++i) {
        const Clock::time_point start = Clock::now();
        if (i % 2 == 0)
            log.frameSent(40, frame, payload.size(), 8);
        else
            log.bytesReceived(reply);
        perLine[size_t(i)] = msOf(Clock::now() - start);
        if (i == lines / 10)
            tenth = peakMegabytesTimes10();
    }
    double sum = 0;
    for (const double value : perLine)
        sum += value;
    const long end = peakMegabytesTimes10();
    std::printf("log, %d lines to %s (one write(2) each): mean %.4f ms, median %.4f ms, p99 %.4f "
                "ms, max %.4f ms a line%s\n",
                lines, qPrintable(log.path()), sum / lines, percentile(perLine, 0.5),
                percentile(perLine, 0.99), percentile(perLine, 1.0),
                log.problem().isEmpty() ? ""
                                        : qPrintable(QStringLiteral(" (") + log.problem() + u')'));
    std::printf("  peak resident memory after %d lines: %.1f MB; after %d: %.1f MB\n",
                lines / 10 + 1, double(tenth) / 10, lines, double(end) / 10);
    return log.problem().isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QString mode = arguments.value(1);
    const int count = arguments.value(2, QStringLiteral("1000")).toInt();
    const std::chrono::milliseconds pause(arguments.value(3, QStringLiteral("0")).toInt());
    if (mode == QLatin1String("checks") && count > 0)
        return benchChecks(count);
    if (mode == QLatin1String("log") && count > 0)
        return benchLog(count);
    const bool checked = mode == QLatin1String("engine-checks");
    if (checked)
        mode = QStringLiteral("engine");
    if ((mode != QLatin1String("engine") && mode != QLatin1String("window")) || count < 1) {
        std::fprintf(stderr, "usage: bench_sequence engine|engine-checks|window STEPS [PAUSE_MS]\n"
                             "       bench_sequence checks COUNT\n"
                             "       bench_sequence log LINES\n");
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
    const QList<fiscal::SequenceStep> sequence = checked ? checkedSteps(count) : steps(count);

    Timeline timeline;
    const auto started = [&](const fiscal::SequenceStep &) {
        timeline.starts.push_back(Clock::now());
    };
    const auto done = [&](const fiscal::StepResult &result) {
        timeline.elapsedMs.push_back(result.elapsed ? double(result.elapsed->count()) : 0.0);
        if (result.verdict == fiscal::ReplyVerdict::Correct)
            ++timeline.correct;
    };

    bench::StderrReporter reporter;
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
        // With the options, the log as well: every frame, reply and verdict on disk as it goes.
        QTemporaryDir logs;
        fiscal::TrafficLog log(logs.path(), fiscal::TrafficLog::Naming::Daily);
        if (checked)
            link.setTrafficObserver(&log);
        const auto logged = [&](const fiscal::StepResult &result) {
            if (checked)
                log.stepDone(result);
            done(result);
        };
        fiscal::SequenceRun run({link, serial, {}, {}}, {started, {}, logged, {}});
        run.run(sequence, {});
        timeline.end = Clock::now();
        timeline.report(checked ? "engine with checks, values and the log"
                                : "engine (the command line's road)",
                        count, pause);
    } else {
        ShortPause shortPause(pause, true);
        fiscal::TForm1 form(reporter, shortPause, &QDateTime::currentDateTime);
        form.buildPages();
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
            if (result.verdict == fiscal::ReplyVerdict::Correct)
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
