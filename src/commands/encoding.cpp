/*
 * Turns window text and list selections into payload bytes. Texts go through toWindows1252,
 * quantities and amounts first through FormatFixed, and joinFields puts each field behind an FS.
 * The conversion yields one byte per character, which the functions that pick a character by
 * position rely on. Unusable input is not reported: a character without a byte becomes "?", and a
 * position outside the text gives an empty field.
 */
#include "commands/encoding.h"

#include "base/protocol.h"

#include <QList>

#include <algorithm>
#include <array>

namespace fiscal::commands {

namespace {

// Code points of the bytes 0x80 to 0x9F. The five bytes Windows-1252 leaves undefined stand
// for the C1 control of the same value, as in the platform's code page.
constexpr std::array<char16_t, 32> kCodePoints80To9F = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98
};

constexpr char kNoByte = '?';

// ASCII and 0xA0 to 0xFF keep their value; the rest is looked up, and its index gives the byte:
// 0x20AC at index 0 becomes 0x80. A control such as 0x0080, absent from the table, becomes "?".
char byteForCodeUnit(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    const auto *found = std::find(kCodePoints80To9F.begin(), kCodePoints80To9F.end(), unit);
    if (found != kCodePoints80To9F.end())
        return static_cast<char>(0x80 + (found - kCodePoints80To9F.begin()));
    return kNoByte;
}

} // namespace

QByteArray toWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Every character outside the basic plane lacks a Windows-1252 byte.
            bytes.append(kNoByte);
            // Skips the low half, which would otherwise add a second "?" and shift the positions
            // after it.
            ++i;
        } else if (c.isSurrogate()) {
            bytes.append(kNoByte);
        } else {
            bytes.append(byteForCodeUnit(c.unicode()));
        }
    }
    return bytes;
}

// Each byte value has its own character, so toWindows1252 on the result gives the same bytes back.
// The opposite trip loses whatever became "?".
QString fromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and would miss the range test and
        // the table offset.
        const auto byte = static_cast<quint8>(b);
        if (byte >= 0x80 && byte <= 0x9F)
            text.append(QChar(kCodePoints80To9F[byte - 0x80]));
        else
            text.append(QChar(byte));
    }
    return text;
}

// Drops the separator and keeps a fixed number of decimals, cut and not rounded: with two places
// "7" gives "700", "12,5" gives "1250" and "1.239" gives "123". The text is not checked for being
// a number.
QString FormatFixed(const QString &text, int places)
{
    // Code points, so that a character outside the basic plane counts as one place.
    QList<uint> chars = text.toUcs4();
    std::replace(chars.begin(), chars.end(), uint(','), uint('.'));
    if (!chars.contains(uint('.')))
        chars.append({uint('.'), uint('0'), uint('0'), uint('0')});
    const qsizetype point = chars.indexOf(uint('.'));
    const qsizetype wanted = std::max(places, 0);
    // sliced() below needs this many characters after the point; without the padding, "12.5" with
    // two places would read past the end.
    while (chars.size() - point - 1 < wanted)
        chars.append(uint('0'));

    QList<uint> result = chars.first(point);
    result.append(chars.sliced(point + 1, wanted));
    // Not QString::fromUcs4: it takes a leading U+FEFF for a byte order mark and drops it.
    QString encoded;
    encoded.reserve(result.size());
    for (const uint c : result) {
        if (QChar::requiresSurrogates(c)) {
            encoded.append(QChar(QChar::highSurrogate(c)));
            encoded.append(QChar(QChar::lowSurrogate(c)));
        } else {
            encoded.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return encoded;
}

QByteArray joinFields(quint8 code, std::initializer_list<QByteArray> fields)
{
    return appendFields(QByteArray(1, static_cast<char>(code)), fields);
}

// Takes its own copy of the payload, so a finished one can be extended without changing the
// caller's.
QByteArray appendFields(QByteArray payload, std::initializer_list<QByteArray> fields)
{
    // An empty field still adds its FS, so the fields after it keep their positions.
    for (const QByteArray &field : fields) {
        payload.append(protocol::FS);
        payload.append(field);
    }
    return payload;
}

QByteArray delField()
{
    return QByteArray(1, protocol::DEL);
}

QByteArray itemLinePayload(const QString &description, const QString &quantity,
                           const QString &amount, const QString &rate, ItemMark mark)
{
    // Sale and void differ only in the case of the mark letter.
    return joinFields('B', {
                               toWindows1252(description),
                               toWindows1252(FormatFixed(quantity, kQuantityPlaces)),
                               toWindows1252(FormatFixed(amount, kAmountPlaces)),
                               toWindows1252(rate),
                               mark == ItemMark::Sale ? QByteArray("M") : QByteArray("m"),
                               delField(),
                               delField(),
                               delField(),
                           });
}

QString applyEmptyFieldRule(const QString &text)
{
    // Applying the rule twice changes nothing, so text already written back to the edit can pass
    // through again. A single space is not empty and stays.
    return text.isEmpty() ? QString(QChar(protocol::DEL)) : text;
}

QByteArray characterAt(const QString &text, int position)
{
    // Converted first so that a surrogate pair counts as one position; position starts at 1.
    const QByteArray bytes = toWindows1252(text);
    if (position < 1 || position > bytes.size())
        return {};
    return bytes.sliced(position - 1, 1);
}

QByteArray statusOptionLetter(int pickedIndex, const QString &pickedEntryText)
{
    // Without a pick the text is ignored, even if it is long enough to have a second character.
    if (pickedIndex < 0)
        return {};
    return characterAt(pickedEntryText, 2);
}

QByteArray endorsementTypeLetter(const QString &shownText)
{
    return characterAt(shownText, 2);
}

QByteArray memoryReportMode(const QString &shownText)
{
    return characterAt(shownText, 1);
}

QByteArray auditDocumentType(int pickedIndex)
{
    // Entries count from 1: index 0 gives "1", index 11 gives "12", and no pick gives "0".
    return QByteArray::number(pickedIndex < 0 ? 0 : pickedIndex + 1);
}

QByteArray registerLetter(int pickedIndex)
{
    // "A" is 65; no entry picked gives 64, "@".
    constexpr int kFirstRegister = 'A';
    // Index 2, for example, gives 67, "C".
    const int code = pickedIndex < 0 ? kFirstRegister - 1 : kFirstRegister + pickedIndex;
    return QByteArray(1, static_cast<char>(static_cast<quint8>(code)));
}

} // namespace fiscal::commands
