#pragma once
// Text that comes from outside the console (a setting's value, a device name, a printer's
// reply, a tool's output, a server's answer) as a message quotes it: bounded, so that a
// megabyte of it can neither freeze the window nor fill a message box, and with no control
// character that could break the message's lines or cut it short.

#include <QChar>
#include <QString>
#include <QStringView>
#include <algorithm>

namespace fiscal {

// A message quotes at most this many characters of any one outside text.
inline constexpr qsizetype kQuotedLength = 200;

// The text as a message quotes it: whole when it has at most maxLength characters, else its
// first maxLength characters followed by "…" (a character of two UTF-16 units is never cut in
// half). Every control character but the tab (NUL, a line break, DEL, ...) is shown as "?", so
// that a quote can neither break a message's lines nor end it early. Costs only the characters
// kept, however long the text.
inline QString quoteOutside(QStringView text, qsizetype maxLength = kQuotedLength)
{
    qsizetype kept = std::min(text.size(), std::max<qsizetype>(maxLength, 0));
    if (kept > 0 && kept < text.size() && text[kept - 1].isHighSurrogate())
        --kept;
    QString quoted = text.first(kept).toString();
    for (QChar &c : quoted) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\t'))
            c = QLatin1Char('?');
    }
    if (kept < text.size())
        quoted += QChar(0x2026);
    return quoted;
}

// A whole message box's text, bounded once more in case a message joins many quotes (a list of
// every serial port of a machine): at most this many lines and characters, the rest dropped
// behind "…". A box costs about 5 µs a character to lay out and paint, so that one of this
// size is on screen within 16 ms; the messages the console builds stay below.
inline constexpr qsizetype kMessageMaxLines = 25;
inline constexpr qsizetype kMessageMaxLength = 2000;

inline QString boundedMessage(const QString &text)
{
    qsizetype end = std::min(text.size(), kMessageMaxLength);
    qsizetype lines = 1;
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == QLatin1Char('\n') && ++lines > kMessageMaxLines) {
            end = i;
            break;
        }
    }
    if (end == text.size())
        return text;
    if (end > 0 && text[end - 1].isHighSurrogate())
        --end;
    return text.first(end) + QChar(0x2026);
}

} // namespace fiscal
