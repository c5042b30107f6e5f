// The hidden "Descuento" amount from any text of the percentage edit.

#include "fuzzinput.h"

#include "base/fiscalerror.h"
#include "base/outsidetext.h"
#include "commands/documents.h"

#include <limits>
#include <optional>
#include <variant>

namespace {

using Int = __int128;

struct NotANumber {};

// The percentage read as the currency conversion reads it, in ten-thousandths: spaces, a sign,
// digits with at most one decimal point, spaces; more than four decimals rounded half away from
// zero. Values far outside the 64-bit range are only told apart as "too large".
std::variant<NotANumber, Int> tenThousandths(const QString &text, QChar point)
{
    qsizetype i = 0;
    qsizetype end = text.size();
    while (i < end && text.at(i) == QLatin1Char(' '))
        ++i;
    while (end > i && text.at(end - 1) == QLatin1Char(' '))
        --end;
    bool negative = false;
    if (i < end && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    constexpr Int kLarge = Int(1) << 100;
    Int whole = 0;
    Int fraction = 0;
    int decimals = 0;
    bool roundUp = false;
    bool seenPoint = false;
    bool seenDigit = false;
    for (; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == point && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return NotANumber{};
        seenDigit = true;
        const int digit = c.unicode() - '0';
        if (!seenPoint) {
            whole = std::min(whole * 10 + digit, kLarge);
        } else if (decimals < 4) {
            fraction = fraction * 10 + digit;
            ++decimals;
        } else if (decimals == 4) {
            roundUp = digit >= 5;
            ++decimals;
        }
    }
    if (!seenDigit)
        return NotANumber{};
    for (; decimals < 4; ++decimals)
        fraction *= 10;
    Int value = whole * 10000 + fraction + (roundUp ? 1 : 0);
    return negative ? -value : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    // The regional decimal separator is either of the two in use.
    const QChar point = (in.takeByte() & 1) ? QLatin1Char(',') : QLatin1Char('.');
    const QString text = fuzz::text(in.takeRest());

    std::optional<QByteArray> amount;
    QString error;
    try {
        amount = fiscal::commands::discountAmount(text, point);
    } catch (const fiscal::FiscalError &e) {
        error = e.text();
    }

    const auto parsed = tenThousandths(text, point);
    constexpr Int kMin = std::numeric_limits<qint64>::min();
    constexpr Int kMax = std::numeric_limits<qint64>::max();
    if (std::holds_alternative<NotANumber>(parsed) || std::get<Int>(parsed) < kMin
        || std::get<Int>(parsed) > kMax) {
        // The text as a message quotes it: bounded, control characters shown as "?".
        FUZZ_CHECK(error
                   == QLatin1Char('\'') + fiscal::quoteOutside(text)
                          + QLatin1String("' is not a valid floating point value"));
        return 0;
    }
    // 100 %, in ten-thousandths.
    constexpr Int kHundred = Int(100) * 10000;
    const Int v = std::get<Int>(parsed);
    if (v > kHundred) {
        // Above 100 % nothing is sent.
        FUZZ_CHECK(error.isEmpty() && !amount);
        return 0;
    }
    // (100 - v) x 1,000,000 must fit as a currency, a 64-bit count of ten-thousandths.
    const Int difference = kHundred - v;
    if (difference * 1'000'000 > kMax) {
        FUZZ_CHECK(error == QLatin1String("Invalid floating point operation"));
        return 0;
    }
    FUZZ_CHECK(error.isEmpty() && amount);
    // Plain digits, no sign, no leading zero, and the exact value.
    const Int expected = difference * 100;
    Int shown = 0;
    for (const char c : *amount) {
        FUZZ_CHECK(c >= '0' && c <= '9');
        shown = shown * 10 + (c - '0');
    }
    FUZZ_CHECK(!amount->isEmpty() && (amount->size() == 1 || amount->at(0) != '0'));
    FUZZ_CHECK(shown == expected);
    return 0;
}
