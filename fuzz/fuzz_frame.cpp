// The frame builder and the "Enviado" echo with arbitrary payloads, sequence bytes and masks.

#include "fuzzinput.h"

#include "link/frame.h"
#include "link/traffic.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t sequence = in.takeByte();
    // Signed, so that negative masks are tried as well as masks longer than the payload.
    const auto maskLength = static_cast<std::int16_t>(in.takeWord());
    const QByteArray payload = in.takeRest();
    const qsizetype n = payload.size();

    const QByteArray frame = fiscal::buildFrame(sequence, payload);

    // STX, the sequence byte, the payload unchanged, ETX, then only the checksum text.
    FUZZ_CHECK(frame.size() >= n + 3 + 4);
    FUZZ_CHECK(frame.at(0) == 0x02);
    FUZZ_CHECK(static_cast<std::uint8_t>(frame.at(1)) == sequence);
    FUZZ_CHECK(frame.mid(2, n) == payload);
    FUZZ_CHECK(frame.at(2 + n) == 0x03);

    // The checksum text is the byte sum of STX through ETX in capital hexadecimal, at least four
    // digits, and never cut.
    const QByteArray checksum = frame.mid(3 + n);
    for (const char c : checksum)
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(checksum.size() == 4 || checksum.at(0) != '0');
    std::uint64_t sum = 0;
    for (qsizetype i = 0; i <= 2 + n; ++i)
        sum += static_cast<std::uint8_t>(frame.at(i));
    bool ok = false;
    FUZZ_CHECK(checksum.toULongLong(&ok, 16) == sum && ok);
    FUZZ_CHECK(fiscal::checksumText(frame.left(3 + n)) == checksum);

    // The echo shows exactly the masked payload bytes as "*" (no other form contains one), in one
    // run at the end of the payload; everything else is the plain rendering of the frame.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, n);
    const QString echo = fiscal::renderFrameEcho(frame, n, maskLength);
    const QString stars(masked, QLatin1Char('*'));
    const QString before = fiscal::RenderTraffic(frame.left(2 + n - masked));
    const QString after = fiscal::RenderTraffic(frame.mid(2 + n));
    FUZZ_CHECK(echo.count(QLatin1Char('*')) == masked);
    FUZZ_CHECK(echo == before + stars + after);
    FUZZ_CHECK(after.startsWith(QLatin1String("[ETX]")));
    if (masked == 0)
        FUZZ_CHECK(echo == fiscal::RenderTraffic(frame));
    return 0;
}
