// The end-of-reply test on any text of the "Recibido" field: typed, received or both.

#include "fuzzinput.h"

#include "link/traffic.h"

namespace {

bool etxAt(const QString &text, qsizetype index)
{
    return index + 3 <= text.size() && text.at(index) == QLatin1Char('E')
           && text.at(index + 1) == QLatin1Char('T') && text.at(index + 2) == QLatin1Char('X');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.takeByte();
    // Either a typed text or the rendering of received bytes, then a later piece of either kind.
    const QByteArray first = in.takeUntil(0xFF);
    const QByteArray later = in.takeRest();
    const QString text = (mode & 1) ? fiscal::RenderTraffic(first) : fuzz::text(first);
    const QString appended = (mode & 2) ? fiscal::RenderTraffic(later) : fuzz::text(later);

    const qsizetype position = fiscal::firstEtxPosition(text);
    FUZZ_CHECK(position >= 0 && position <= text.size());
    if (position == 0) {
        for (qsizetype i = 0; i < text.size(); ++i)
            FUZZ_CHECK(!etxAt(text, i));
    } else {
        FUZZ_CHECK(etxAt(text, position - 1));
        for (qsizetype i = 0; i < position - 1; ++i)
            FUZZ_CHECK(!etxAt(text, i));
    }
    FUZZ_CHECK(fiscal::replyEnded(text) == (position >= 10));

    // Only the first "ETX" counts: once there is one, text appended later changes nothing,
    // neither a wait that goes on nor one that has ended.
    const QString longer = text + appended;
    if (position > 0) {
        FUZZ_CHECK(fiscal::firstEtxPosition(longer) == position);
        FUZZ_CHECK(fiscal::replyEnded(longer) == fiscal::replyEnded(text));
    } else {
        FUZZ_CHECK(fiscal::firstEtxPosition(longer) == 0
                   || fiscal::firstEtxPosition(longer) >= text.size() - 1);
    }
    return 0;
}
