// A printer that talks more than the console reads, and one that talks for long: what the
// console's memory, its event loop and "Recibido" do meanwhile. The printer is a pseudo-terminal
// written from a thread of its own.
//
//   bench_flood window|engine flood [MEGABYTES]   a flood as fast as the line takes it (100 MB)
//   bench_flood window|engine line [SECONDS]      960 bytes a second, one byte at a time as a
//                                                 UART hands them over (600 s: ten minutes)
//
// window: the console's window (offscreen) with its own poll, the port opened by "Abrir Puerto".
// engine: the command line's road (QtCore only): the link, its 200 ms poll and a sequence step
// waiting for its reply, as fiscal-console --sequence runs it.
//
// At line rate the printer sends numbered records of 16 bytes ("00000042,ABCDEF "), so that each
// change of "Recibido" tells which records it shows: a record's lag is the time from its last
// byte leaving the printer to the first text of "Recibido" that shows it.

#include "base/messagereporter.h"
#include "history/historytext.h"
#include "history/traffichistory.h"
#include "link/eventwait.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/sequencerun.h"
#include "stallprobe.h"
#include "stderrreporter.h"
#include "support/pseudoterminal.h"
#include "widgets/inputholdingpause.h"
#include "widgets/tform1.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::msOf;
using bench::StallProbe;
using namespace std::chrono_literals;

constexpr int kRecordLength = 16;
constexpr double kLineBytesPerSecond = 960.0;

// The command line's pause: the event loop runs through it.
class EventLoopPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override { fiscal::waitUntil(duration, {}); }
};

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1
               ? double(fields[1].toLongLong()) * double(::sysconf(_SC_PAGESIZE)) / (1024 * 1024)
               : 0;
}

// The peak of the resident memory, sampled every 10 ms from a thread of its own.
class MemorySampler {
public:
    MemorySampler()
        : m_thread([this] {
              while (!m_stop) {
                  const double now = residentMegabytes();
                  double peak = m_peak;
                  while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
                  }
                  std::this_thread::sleep_for(10ms);
              }
          })
    {
    }
    ~MemorySampler()
    {
        m_stop = true;
        m_thread.join();
    }
    double peak() const { return m_peak; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_peak{0};
    std::thread m_thread;
};

// The printer: a flood, or numbered records at the line's pace.
class Printer {
public:
    explicit Printer(PseudoTerminal &line) : m_line(line) {}
    ~Printer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    void flood(qint64 bytes)
    {
        m_thread = std::thread([this, bytes] {
            const QByteArray chunk(64 * 1024, 'F');
            m_started = Clock::now();
            qint64 sent = 0;
            while (sent < bytes) {
                const QByteArray piece = chunk.first(std::min<qint64>(chunk.size(), bytes - sent));
                if (!m_line.send(piece))
                    break;
                sent += piece.size();
            }
            m_sent = sent;
            m_ended = Clock::now();
            m_done = true;
        });
    }

    void talk(std::chrono::seconds duration)
    {
        const auto records =
            qsizetype(double(duration.count()) * kLineBytesPerSecond / kRecordLength);
        m_written.assign(size_t(records), Clock::time_point{});
        m_thread = std::thread([this, records] {
            const auto byteTime = std::chrono::nanoseconds(qint64(1e9 / kLineBytesPerSecond));
            timespec next{};
            ::clock_gettime(CLOCK_MONOTONIC, &next);
            m_started = Clock::now();
            for (qsizetype record = 0; record < records; ++record) {
                const QByteArray bytes =
                    QByteArray::number(record).rightJustified(8, '0') + ",ABCDEF ";
                for (qsizetype i = 0; i < bytes.size(); ++i) {
                    next.tv_nsec += long(byteTime.count());
                    while (next.tv_nsec >= 1'000'000'000L) {
                        next.tv_nsec -= 1'000'000'000L;
                        ++next.tv_sec;
                    }
                    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                    // The record's time is taken as its last byte leaves, before the console
                    // can have shown it.
                    if (i + 1 == bytes.size()) {
                        m_written[size_t(record)] = Clock::now();
                        m_recordsWritten = record + 1;
                    }
                    m_line.send(bytes.sliced(i, 1));
                }
            }
            m_sent = records * kRecordLength;
            m_ended = Clock::now();
            m_done = true;
        });
    }

    bool done() const { return m_done; }
    qint64 sent() const { return m_sent; }
    Clock::duration took() const { return m_ended - m_started; }
    Clock::time_point ended() const { return m_ended; }
    // When the record's last byte was written; a record not yet written has none.
    Clock::time_point written(qsizetype record) const
    {
        return record < m_recordsWritten ? m_written[size_t(record)] : Clock::time_point{};
    }
    qsizetype records() const { return qsizetype(m_written.size()); }

private:
    PseudoTerminal &m_line;
    std::thread m_thread;
    std::vector<Clock::time_point> m_written;
    std::atomic<qsizetype> m_recordsWritten{0};
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_sent{0};
    Clock::time_point m_started;
    Clock::time_point m_ended;
};

// How far "Recibido" is behind the printer: each text it takes shows records up to the last
// whole one at its end.
class LagMeter {
public:
    explicit LagMeter(const Printer &printer) : m_printer(printer) {}

    void shown(const QString &text)
    {
        const Clock::time_point now = Clock::now();
        const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
        if (space < kRecordLength - 1)
            return;
        bool number = false;
        const qsizetype record = text.mid(space - (kRecordLength - 1), 8).toLongLong(&number);
        if (!number || record < m_shown)
            return;
        for (qsizetype r = m_shown; r <= record; ++r) {
            const Clock::time_point written = m_printer.written(r);
            if (written != Clock::time_point{})
                m_lags.push_back(msOf(now - written));
        }
        m_shown = record + 1;
    }

    void print() const
    {
        std::vector<double> sorted = m_lags;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double fraction) {
            return sorted.empty() ? 0.0 : sorted[size_t(fraction * double(sorted.size() - 1))];
        };
        std::printf("  \"Recibido\" behind the line, %zu of %lld records: median %.0f ms, 99th "
                    "percentile %.0f ms, max %.0f ms; the last record on screen %.0f ms after "
                    "its last byte\n",
                    sorted.size(), static_cast<long long>(m_printer.records()), at(0.5), at(0.99),
                    at(1.0), m_lags.empty() ? 0.0 : m_lags.back());
    }

private:
    const Printer &m_printer;
    qsizetype m_shown = 0;
    std::vector<double> m_lags;
};

// "Recibido" of the command line's road, a plain text whose changes are measured.
class MeasuredHolder final : public fiscal::TextHolder {
public:
    QString text() const override { return m_text; }
    void setText(const QString &text) override
    {
        m_text = text;
        if (m_shown)
            m_shown(m_text);
    }
    std::function<void(const QString &)> m_shown;

private:
    QString m_text;
};

// What the command line's road keeps of the traffic is nothing but a step's capture: this only
// counts what came and what was lost.
class CountingObserver final : public fiscal::TrafficObserver {
public:
    void frameSent(int, const QByteArray &, qsizetype, qsizetype) override {}
    void frameNotSent(int, const QByteArray &, qsizetype, qsizetype, const QString &) override {}
    void frameSentInPart(int, const QByteArray &, qsizetype, qsizetype, qsizetype) override {}
    void bytesReceived(const QByteArray &bytes) override { received += bytes.size(); }
    void bytesLost(qint64 count, bool sameBurst) override
    {
        lost += count;
        bursts += sameBurst ? 0 : 1;
    }
    void portOpened(const QString &) override {}
    void portClosed(const QString &) override {}
    void portVanished(const QString &) override {}
    void portReconnected(const QString &) override {}
    qint64 received = 0;
    qint64 lost = 0;
    int bursts = 0;
};

struct Run {
    bool window = false;
    bool flood = false;
    qint64 floodBytes = 0;
    std::chrono::seconds duration{};
};

void printHistory(const fiscal::TrafficHistory &history)
{
    qint64 received = 0;
    int lossRows = 0;
    QString lossText;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const fiscal::TrafficRow &row = history.row(i);
        if (row.kind == fiscal::TrafficKind::Received)
            received += row.bytes.size();
        if (row.kind == fiscal::TrafficKind::Lost) {
            ++lossRows;
            lossText = fiscal::dataText(row, fiscal::DataForm::Readable);
        }
    }
    std::printf("  history: %lld rows, %lld bytes received, %d loss rows%s%s\n",
                static_cast<long long>(history.size()), static_cast<long long>(received), lossRows,
                lossRows > 0 ? ", the last: " : "", qPrintable(lossText));
}

int measure(const Run &run)
{
    QTemporaryDir ports;
    PseudoTerminal line;
    if (!ports.isValid() || !line.isValid()
        || !QFile::link(line.devicePath(), ports.filePath(QStringLiteral("COM1")))) {
        std::fprintf(stderr, "bench_flood: no pseudo-terminal\n");
        return 1;
    }
    qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(ports.path()));
    bench::StderrReporter reporter;
    Printer printer(line);
    LagMeter lag(printer);
    MemorySampler memory;

    std::unique_ptr<fiscal::InputHoldingPause> windowPause;
    std::unique_ptr<fiscal::TForm1> form;
    std::unique_ptr<fiscal::SerialLink> serial;
    std::unique_ptr<fiscal::StringHolder> edenvio;
    std::unique_ptr<MeasuredHolder> respuesta;
    std::unique_ptr<EventLoopPause> pause;
    std::unique_ptr<fiscal::PrinterLink> link;
    std::unique_ptr<QTimer> poll;
    CountingObserver counted;
    const auto measureText = [&](const QString &text) {
        if (!run.flood)
            lag.shown(text);
    };
    if (run.window) {
        windowPause = std::make_unique<fiscal::InputHoldingPause>();
        form =
            std::make_unique<fiscal::TForm1>(reporter, *windowPause, &QDateTime::currentDateTime);
        form->show();
        form->findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
        form->abrepuertoClick();
        if (!form->serialLink().isOpen())
            return 1;
        QObject::connect(form->findChild<QLineEdit *>(QStringLiteral("respuesta")),
                         &QLineEdit::textChanged, measureText);
    } else {
        serial = std::make_unique<fiscal::SerialLink>(reporter);
        serial->OpenPort(QStringLiteral("\\\\.\\COM1"));
        if (!serial->isOpen())
            return 1;
        edenvio = std::make_unique<fiscal::StringHolder>();
        respuesta = std::make_unique<MeasuredHolder>();
        respuesta->m_shown = measureText;
        pause = std::make_unique<EventLoopPause>();
        link = std::make_unique<fiscal::PrinterLink>(*serial, *edenvio, *respuesta, *pause);
        link->setTrafficObserver(&counted);
        poll = std::make_unique<QTimer>();
        poll->setInterval(200ms);
        QObject::connect(poll.get(), &QTimer::timeout, [&link] { link->pollOnce(); });
        poll->start();
    }
    // Painted and settled before anything is measured.
    fiscal::waitUntil(2s, {});
    const double before = residentMegabytes();

    StallProbe probe;
    probe.start();
    const auto startPrinter = [&] {
        if (run.flood)
            printer.flood(run.floodBytes);
        else
            printer.talk(run.duration);
    };
    // Over once the printer has stopped and "Recibido" has had a second to show the rest.
    const auto over = [&] { return printer.done() && Clock::now() - printer.ended() > 1s; };
    const std::chrono::milliseconds longest =
        std::chrono::duration_cast<std::chrono::milliseconds>(run.duration) + 3600s;
    if (run.window) {
        startPrinter();
        fiscal::waitUntil(longest, over);
    } else {
        // The printer answers a step's frame, and the step waits for the end of a reply that
        // never ends, as long as the printer talks.
        fiscal::SequenceStep step;
        step.caption = QStringLiteral("Lee Reloj");
        step.payload = "Y";
        step.timeout = longest;
        bool started = false;
        fiscal::SequenceRun sequence({*link, *serial, {}, over},
                                     {[&](const fiscal::SequenceStep &) {},
                                      {},
                                      [](const fiscal::StepResult &result) {
                                          std::printf("  %s\n", qPrintable(stepLine(result)));
                                      },
                                      {}});
        QTimer::singleShot(0, [&] {
            started = true;
            startPrinter();
        });
        sequence.run({step}, {});
        if (!started)
            return 1;
    }
    probe.stop();
    const double peak = memory.peak();
    fiscal::waitUntil(2s, {});
    const double after = residentMegabytes();

    const char *where = run.window ? "window (offscreen)" : "engine (the command line's road)";
    if (run.flood) {
        std::printf("%s, a flood of %lld MB: the printer's write took %.1f s\n", where,
                    static_cast<long long>(printer.sent() / (1024 * 1024)),
                    msOf(printer.took()) / 1000);
    } else {
        std::printf("%s, %lld s at 960 bytes a second, one byte at a time (%lld bytes)\n", where,
                    static_cast<long long>(run.duration.count()),
                    static_cast<long long>(printer.sent()));
        lag.print();
    }
    std::printf("  resident memory: %.1f MB before, peak %.1f MB (+%.1f MB), %.1f MB 2 s after\n",
                before, peak, peak - before, after);
    probe.print();
    if (run.window)
        printHistory(form->trafficHistory());
    else
        std::printf("  taken: %lld bytes; lost at the port: %lld bytes in %d bursts\n",
                    static_cast<long long>(counted.received), static_cast<long long>(counted.lost),
                    counted.bursts);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Run run;
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const QByteArray kind = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    run.window = mode == "window";
    run.flood = kind == "flood";
    bool number = true;
    const qint64 amount = argc > 3 ? QByteArray(argv[3]).toLongLong(&number) : 0;
    if ((mode != "window" && mode != "engine") || (kind != "flood" && kind != "line") || !number
        || amount < 0) {
        std::fprintf(stderr, "usage: bench_flood window|engine flood [MEGABYTES]\n"
                             "       bench_flood window|engine line [SECONDS]\n");
        return 2;
    }
    run.floodBytes = (amount > 0 ? amount : 100) * 1024 * 1024;
    run.duration = std::chrono::seconds(amount > 0 ? amount : 600);
    if (run.window) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return measure(run);
    }
    QCoreApplication application(argc, argv);
    return measure(run);
}
