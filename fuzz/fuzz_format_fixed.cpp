// FormatFixed on any text the quantity and amount edits may hold.

#include "fuzzinput.h"

#include "commands/encoding.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace {

bool isDigit(uint c)
{
    return c >= '0' && c <= '9';
}

bool isSeparator(uint c)
{
    return c == '.' || c == ',';
}

// For a plain decimal text (digits with at most one separator, at most 18 digits) the value
// with `places` decimals, truncated: the number FormatFixed must encode.
std::optional<unsigned __int128> truncatedValue(const QList<uint> &chars, int places)
{
    unsigned __int128 digits = 0;
    int count = 0;
    int decimals = 0;
    bool seenSeparator = false;
    for (const uint c : chars) {
        if (isSeparator(c) && !seenSeparator) {
            seenSeparator = true;
        } else if (isDigit(c)) {
            if (++count > 18)
                return std::nullopt;
            digits = digits * 10 + (c - '0');
            if (seenSeparator)
                ++decimals;
        } else {
            return std::nullopt;
        }
    }
    for (int i = 0; i < places; ++i)
        digits *= 10;
    for (int i = 0; i < decimals; ++i)
        digits /= 10;
    return digits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    // 2 and 3 are the counts in use; a few more, and a negative one, cost nothing.
    const int places = static_cast<int>(in.takeByte() % 8) - 1;
    const QString text = fuzz::text(in.takeRest());
    const int wanted = std::max(places, 0);

    const QList<uint> chars = text.toUcs4();
    const QList<uint> result = fiscal::commands::FormatFixed(text, places).toUcs4();
    FUZZ_CHECK(!result.contains(uint(',')));

    // Everything before the first separator stays as it is; exactly `wanted` characters follow
    // it, taken from after the separator (commas read as points) and filled up with zeros.
    const auto sep = std::find_if(chars.begin(), chars.end(), isSeparator);
    const qsizetype whole = sep - chars.begin();
    FUZZ_CHECK(result.size() == whole + wanted);
    FUZZ_CHECK(std::equal(chars.begin(), sep, result.begin()));
    for (int i = 0; i < wanted; ++i) {
        const qsizetype from = whole + 1 + i;
        uint expected = '0';
        if (from < chars.size())
            expected = chars.at(from) == ',' ? uint('.') : chars.at(from);
        FUZZ_CHECK(result.at(whole + i) == expected);
    }

    // Truncation: one more place only adds a character at the end.
    if (places >= 0) {
        const QList<uint> more = fiscal::commands::FormatFixed(text, places + 1).toUcs4();
        FUZZ_CHECK(more.size() == result.size() + 1
                   && std::equal(result.begin(), result.end(), more.begin()));
    }

    // A plain decimal number travels as its value in units of 10^-places, never rounded up.
    if (const auto value = truncatedValue(chars, wanted);
        value && !chars.isEmpty() && std::any_of(chars.begin(), chars.end(), isDigit)) {
        unsigned __int128 encoded = 0;
        for (const uint c : result) {
            FUZZ_CHECK(isDigit(c));
            encoded = encoded * 10 + (c - '0');
        }
        FUZZ_CHECK(encoded == *value);
    }
    return 0;
}
