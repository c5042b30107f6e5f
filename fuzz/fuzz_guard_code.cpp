// The "Cambia tasa" guard code on any texts of the date and rate edits.

#include "fuzzinput.h"

#include "base/fiscalerror.h"
#include "commands/configuration.h"
#include "commands/encoding.h"

#include <optional>

namespace {

std::optional<QString> guard(const QString &aa, const QString &mm, const QString &dd,
                             const QString &t1, const QString &t2, const QString &t3)
{
    try {
        return fiscal::commands::guardCode(aa, mm, dd, t1, t2, t3);
    } catch (const fiscal::FiscalError &error) {
        // The error box shows the offending character in quotes.
        FUZZ_CHECK(error.text().startsWith(QLatin1Char('\''))
                   && error.text().endsWith(QLatin1String("' is not a valid integer value")));
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The CRC in use is CRC-16/CCITT-FALSE; its published check value pins it down.
    FUZZ_CHECK(fiscal::commands::crc16CcittFalse("123456789") == 0x29B1);

    fuzz::Input in(data, size);
    const QString aa = fuzz::text(in.takeUntil(0xFF));
    const QString mm = fuzz::text(in.takeUntil(0xFF));
    const QString dd = fuzz::text(in.takeUntil(0xFF));
    const QString t1 = fuzz::text(in.takeUntil(0xFF));
    const QString t2 = fuzz::text(in.takeUntil(0xFF));
    const QString t3 = fuzz::text(in.takeUntil(0xFF));
    const QString extra = fuzz::text(in.takeRest());

    const QString date = aa + mm + dd;
    bool digits = date.size() >= 4;
    for (qsizetype i = 0; digits && i < 4; ++i)
        digits = date.at(i) >= QLatin1Char('0') && date.at(i) <= QLatin1Char('9');

    const std::optional<QString> code = guard(aa, mm, dd, t1, t2, t3);
    // Fails exactly when one of the first four date characters is missing or not a digit.
    FUZZ_CHECK(code.has_value() == digits);
    if (!code)
        return 0;

    FUZZ_CHECK(code->size() == 4);
    for (const QChar c : *code)
        FUZZ_CHECK((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                   || (c >= QLatin1Char('A') && c <= QLatin1Char('F')));

    // Only the first four date digits count, however they are spread over the three edits.
    FUZZ_CHECK(guard(date.left(4), QString(), QString(), t1, t2, t3) == code);
    FUZZ_CHECK(guard(aa, mm, dd + extra, t1, t2, t3) == code || aa.size() + mm.size() < 4);

    // Only the first four characters of each rate text count, and a missing one counts as 0x00.
    const auto rateBytes = [](const QString &t) {
        return fiscal::commands::toWindows1252(t).size();
    };
    if (rateBytes(t1) >= 4)
        FUZZ_CHECK(guard(aa, mm, dd, t1 + extra, t2, t3) == code);
    if (rateBytes(t2) < 4)
        FUZZ_CHECK(guard(aa, mm, dd, t1, t2 + QString(4 - rateBytes(t2), QChar(0)), t3) == code);
    if (rateBytes(t3) >= 4)
        FUZZ_CHECK(guard(aa, mm, dd, t1, t2, t3 + extra) == code);
    return 0;
}
