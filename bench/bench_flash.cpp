// Run: build/bin/bench_flash   (offscreen; no display needed)
//
// The flashing dialog fed a tool's output the way the pipe delivers it, in 64 KB pieces:
// megabytes without a line end (a tool that never prints a newline), and megabytes of short
// lines. Each piece is decoded and split into lines as FlashRun does, then laid out and painted
// by the dialog a slice at a time; "longest stall" is the longest the window stood still.

#include "firmware/flashoutput.h"
#include "widgets/flashdialog.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace fiscal;

namespace {

constexpr qsizetype kPiece = 64 * 1024;

double threadMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}
constexpr qsizetype kMegabyte = 1024 * 1024;

// The longest a piece's arrival, or one turn of the event loop after it, held the window: the
// thread's own CPU time, so that the other work of a busy machine does not count.
class Stall {
public:
    template <typename F>
    void measure(F &&work)
    {
        const double start = threadMilliseconds();
        work();
        m_longest = std::max(m_longest, threadMilliseconds() - start);
    }
    double longest() const { return m_longest; }

private:
    double m_longest = 0;
};

void feed(benchmark::State &state, const QByteArray &piece)
{
    const qsizetype total = state.range(0) * kMegabyte;
    Stall stall;
    qsizetype kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FlashDialog dialog;
        dialog.show();
        QCoreApplication::processEvents();
        FlashOutput output;
        QStringDecoder decoder(QStringDecoder::Utf8);
        state.ResumeTiming();
        for (qsizetype fed = 0; fed < total; fed += piece.size()) {
            stall.measure([&] {
                const QString text = decoder.decode(piece);
                dialog.appendOutput(output.take(text));
            });
            // The slices laid out and painted meanwhile, one turn of the loop each.
            stall.measure([] { QCoreApplication::processEvents(); });
        }
        dialog.appendOutput(output.finish());
        while (dialog.hasPendingOutput())
            stall.measure([] { QCoreApplication::processEvents(); });
        kept = dialog.findChild<QPlainTextEdit *>(QStringLiteral("salida"))
                   ->document()
                   ->characterCount();
    }
    state.SetBytesProcessed(state.iterations() * total);
    state.counters["longest stall ms (CPU)"] = stall.longest();
    state.counters["characters kept"] = double(kept);
}

void BM_FlashOutputWithoutLineEnd(benchmark::State &state)
{
    feed(state, QByteArray(kPiece, 'x'));
}
BENCHMARK(BM_FlashOutputWithoutLineEnd)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FlashOutputInLines(benchmark::State &state)
{
    // 64-byte lines, as a tool's chatty output.
    QByteArray piece;
    while (piece.size() < kPiece)
        piece += QByteArray(63, 'y') + '\n';
    feed(state, piece.left(kPiece));
}
BENCHMARK(BM_FlashOutputInLines)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
