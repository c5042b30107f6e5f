#pragma once
// Shared pieces of the fuzz targets: a reader that takes values off the front of the input,
// and a property check that stops the run so that libFuzzer records the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A violated property is a finding like a crash: print what failed and abort, so that
// libFuzzer writes the input out as a crash artifact.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "property violated: %s (%s:%d)\n", #condition, __FILE__,          \
                         __LINE__);                                                                \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_size == 0; }

    std::uint8_t takeByte()
    {
        if (m_size == 0)
            return 0;
        const std::uint8_t b = *m_data;
        ++m_data;
        --m_size;
        return b;
    }

    // Two bytes, little-endian: enough range for lengths and counts without wasting input.
    std::uint16_t takeWord()
    {
        const std::uint16_t low = takeByte();
        return static_cast<std::uint16_t>(low | (takeByte() << 8));
    }

    // Bytes up to (not including) the next `separator`, which is consumed; the rest when
    // there is none.
    QByteArray takeUntil(std::uint8_t separator)
    {
        std::size_t n = 0;
        while (n < m_size && m_data[n] != separator)
            ++n;
        QByteArray out(reinterpret_cast<const char *>(m_data), static_cast<qsizetype>(n));
        const std::size_t consumed = n < m_size ? n + 1 : n;
        m_data += consumed;
        m_size -= consumed;
        return out;
    }

    QByteArray takeRest()
    {
        QByteArray out(reinterpret_cast<const char *>(m_data), static_cast<qsizetype>(m_size));
        m_data += m_size;
        m_size = 0;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
};

// Pairs of bytes as UTF-16 code units, little-endian, so that the fuzzer reaches every code
// unit, lone surrogates included; an odd last byte is dropped.
inline QString utf16Text(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<std::uint8_t>(bytes.at(i));
        const auto high = static_cast<std::uint8_t>(bytes.at(i + 1));
        text.append(QChar(static_cast<char16_t>(low | (high << 8))));
    }
    return text;
}

// The text of a control from fuzz bytes: UTF-8, so that seeds stay readable, except that a
// leading 0x01 switches to UTF-16 for the rest, the one way to reach lone surrogates.
inline QString text(const QByteArray &bytes)
{
    if (bytes.startsWith('\x01'))
        return utf16Text(bytes.mid(1));
    return QString::fromUtf8(bytes);
}

} // namespace fuzz
