// The one conversion of control text to wire bytes, and its inverse.

#include "fuzzinput.h"

#include "commands/encoding.h"

#include <QStringDecoder>

namespace {

// The five bytes Windows-1252 leaves undefined; the platform's decoder may treat them in its
// own way, so the comparison with it leaves them out.
bool undefinedByte(std::uint8_t b)
{
    return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
}

void checkBytes(const QByteArray &bytes)
{
    const QString text = fiscal::commands::fromWindows1252(bytes);
    FUZZ_CHECK(text.size() == bytes.size());
    // Every byte survives the way back.
    FUZZ_CHECK(fiscal::commands::toWindows1252(text) == bytes);

    // Compared with the platform's own decoder, where it has one.
    QByteArray defined;
    for (const char c : bytes) {
        if (!undefinedByte(static_cast<std::uint8_t>(c)))
            defined.append(c);
    }
    QStringDecoder decoder("windows-1252");
    if (decoder.isValid()) {
        const QString platform = decoder.decode(defined);
        FUZZ_CHECK(!decoder.hasError());
        FUZZ_CHECK(platform == fiscal::commands::fromWindows1252(defined));
    }
}

void checkText(const QString &text)
{
    const QByteArray bytes = fiscal::commands::toWindows1252(text);
    // One byte per character, a surrogate pair being one character.
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++characters;
    }
    FUZZ_CHECK(bytes.size() == characters);

    // Re-encoding the decoded bytes gives the same bytes.
    const QString decoded = fiscal::commands::fromWindows1252(bytes);
    FUZZ_CHECK(fiscal::commands::toWindows1252(decoded) == bytes);

    // A character either comes back as itself or was replaced by "?"; Latin-1 characters outside
    // 0x80 to 0x9F keep their code as their byte.
    qsizetype j = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++j) {
        const QChar c = text.at(i);
        const bool pair =
            c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            FUZZ_CHECK(bytes.at(j) == '?');
            ++i;
            continue;
        }
        if (bytes.at(j) != '?')
            FUZZ_CHECK(decoded.at(j) == c);
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            FUZZ_CHECK(static_cast<std::uint8_t>(bytes.at(j)) == u);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::uint8_t mode = in.takeByte();
    const QByteArray rest = in.takeRest();
    if (mode & 1)
        checkBytes(rest);
    else
        checkText(fuzz::text(rest));
    return 0;
}
