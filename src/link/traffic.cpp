/*
 * Renders raw bytes as readable text through a table of 256 forms built on first use, and tells
 * from that text whether a reply is complete.
 */
#include "link/traffic.h"

#include "base/protocol.h"

#include <array>

namespace fiscal {

namespace {

struct ReadableForms {
    std::array<QString, 256> forms;
    ReadableForms()
    {
        for (int b = 0; b < 256; ++b) {
            if (b == protocol::STX)
                forms[b] = QStringLiteral("[STX]");
            else if (b == protocol::ETX)
                forms[b] = QStringLiteral("[ETX]");
            else if (b == protocol::FS)
                forms[b] = QStringLiteral("[FS]");
            else if (b == 0x20 || (b >= 0x2C && b <= 0x7A))
                forms[b] = QString(QLatin1Char(static_cast<char>(b)));
            else
                forms[b] = QLatin1Char('[') + QString::number(b) + QLatin1Char(']');
        }
    }
};

const ReadableForms &readableForms()
{
    static const ReadableForms table;
    return table;
}

} // namespace

QString RenderTraffic(const QByteArray &bytes)
{
    const auto &forms = readableForms().forms;
    QString text;
    text.reserve(bytes.size() * 2);
    // char may be signed: without the cast, byte 0xE9 would give a negative index.
    for (const char c : bytes)
        text.append(forms[static_cast<unsigned char>(c)]);
    return text;
}

qsizetype firstEtxPosition(const QString &text)
{
    return text.indexOf(QLatin1String("ETX")) + 1;
}

bool replyEnded(const QString &text)
{
    // The position is that of the E, after the bracket: "[STX]", three one-character forms and
    // "[ETX]" give 10, the least that counts, while "[STX][ETX]" gives 7.
    return firstEtxPosition(text) >= protocol::kReplyEndMinPosition;
}

} // namespace fiscal
