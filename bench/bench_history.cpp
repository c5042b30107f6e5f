// Run: build/bin/bench_history   (offscreen; no display needed)
//
// The traffic history with its window open: recording and growing rows must cost the same
// with 10 rows held as with 10,000, and the window's repaint after each change stays short.

#include "base/messagereporter.h"
#include "history/traffichistory.h"
#include "link/frame.h"
#include "widgets/trafficwindow.h"

#include <QApplication>
#include <QTableView>

#include <benchmark/benchmark.h>

using namespace fiscal;

namespace {

class QuietReporter final : public MessageReporter {
public:
    void showMessage(const QString &) override {}
    void showError(const QString &) override {}
};

const QByteArray kPayload("9\x1cX\x1cT");
// A reply like the printer's to "Reporte X", about 70 bytes.
const QByteArray kReply = buildFrame(35, QByteArray("0600\x1c"
                                                    "0000\x1cX\x1c"
                                                    "0127\x1c"
                                                    "00002489\x1c"
                                                    "00000036\x1c"
                                                    "261216\x1c"
                                                    "0044"));

struct OpenWindow {
    QuietReporter reporter;
    TrafficHistory history{&QDateTime::currentDateTime};
    TrafficWindow window{history, reporter, [] { return HistoryFileHeader{}; }};
    OpenWindow()
    {
        window.show();
        QCoreApplication::processEvents();
    }
    void recordPair(int i)
    {
        const int sequence = 32 + i % 39;
        history.frameSent(sequence, buildFrame(sequence, kPayload), kPayload.size(), 0);
        history.bytesReceived(kReply);
    }
    void fill(qsizetype rows)
    {
        for (qsizetype i = 0; i < rows / 2; ++i)
            recordPair(int(i));
        QCoreApplication::processEvents();
    }
};

// 10,000 sends and their replies recorded one after the other, the window following them;
// then the window brings itself up to date once.
void BM_Record10000SendsAndReplies(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<OpenWindow>();
        state.ResumeTiming();
        for (int i = 0; i < 10'000; ++i)
            open->recordPair(i);
        QCoreApplication::processEvents();
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Record10000SendsAndReplies)->Unit(benchmark::kMillisecond)->Iterations(5);

// One reply grows by 100 bytes (a poll tick's worth), then the window repaints: with 10 and
// with 10,000 rows held (the bound).
void BM_GrowReplyBy100Bytes(benchmark::State &state)
{
    OpenWindow open;
    open.fill(state.range(0));
    const QByteArray piece(100, 'A');
    for (auto _ : state) {
        open.history.bytesReceived(piece);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_GrowReplyBy100Bytes)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// One send and its reply recorded, then the window repaints: with 10 rows held, and with
// 10,000 held, where each new row drops the oldest.
void BM_RecordSendAndReply(benchmark::State &state)
{
    OpenWindow open;
    open.fill(state.range(0));
    int i = 0;
    for (auto _ : state) {
        open.recordPair(i++);
        QCoreApplication::processEvents();
        if (state.range(0) < 100 && open.history.size() > 100) {
            state.PauseTiming();
            open.history.clear();
            open.fill(state.range(0));
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_RecordSendAndReply)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

} // namespace
