#include "link/traffic.h"

#include "base/protocol.h"

#include <algorithm>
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

QString appendReceivedText(const QString &shown, const QString &rendered, qsizetype maxLength)
{
    const QStringView mark(kReceivedCutMark);
    QStringView before(shown);
    if (before.startsWith(mark))
        before = before.sliced(mark.size());
    if (before.size() + rendered.size() <= maxLength)
        return shown + rendered;

    // The last maxLength characters of before + rendered, without building the whole.
    const qsizetype fromRendered = std::min(rendered.size(), maxLength);
    const qsizetype fromBefore = maxLength - fromRendered;
    QString kept;
    kept.reserve(mark.size() + maxLength);
    kept.append(before.last(fromBefore));
    kept.append(QStringView(rendered).last(fromRendered));
    // A readable form such as "[ETX]" or "[255]" cut in two would read as other bytes: the
    // piece left of it goes too. Within the first five characters a "]" with no "[" before it
    // ends such a piece (a "]" received as itself may take a few characters more with it).
    for (qsizetype i = 0; i < std::min<qsizetype>(kept.size(), 5); ++i) {
        if (kept[i] == QLatin1Char('['))
            break;
        if (kept[i] == QLatin1Char(']')) {
            kept.remove(0, i + 1);
            break;
        }
    }
    kept.prepend(mark);
    return kept;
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
