// Readable traffic text from arbitrary received bytes.

#include "fuzzinput.h"

#include "link/traffic.h"

namespace {

// The name inside the brackets of a control byte's form, for the three bytes that have one.
QString controlName(std::uint8_t byte)
{
    switch (byte) {
    case 0x02:
        return QStringLiteral("STX");
    case 0x03:
        return QStringLiteral("ETX");
    case 0x1C:
        return QStringLiteral("FS");
    default:
        return QString::number(byte);
    }
}

bool shownAsItself(std::uint8_t byte)
{
    return byte == 0x20 || (byte >= 0x2C && byte <= 0x7A);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint16_t cut = in.takeWord();
    const QByteArray bytes = in.takeRest();
    const QString text = fiscal::RenderTraffic(bytes);

    // Only the space and 0x2C to 0x7A: no line break or other character an edit would alter.
    for (const QChar c : text)
        FUZZ_CHECK(c == QLatin1Char(' ') || (c.unicode() >= 0x2C && c.unicode() <= 0x7A));
    FUZZ_CHECK(text.size() >= bytes.size() && text.size() <= 5 * bytes.size());

    // A byte's form does not depend on its neighbours, so the poll may render each piece on its
    // own and append it.
    const qsizetype at = cut % (bytes.size() + 1);
    FUZZ_CHECK(fiscal::RenderTraffic(bytes.left(at)) + fiscal::RenderTraffic(bytes.mid(at))
               == text);

    // Knowing the bytes, the text reads back to them form by form.
    qsizetype pos = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (shownAsItself(byte)) {
            FUZZ_CHECK(pos < text.size() && text.at(pos).unicode() == byte);
            ++pos;
        } else {
            const QString form = QLatin1Char('[') + controlName(byte) + QLatin1Char(']');
            FUZZ_CHECK(text.mid(pos, form.size()) == form);
            pos += form.size();
        }
    }
    FUZZ_CHECK(pos == text.size());
    return 0;
}
