#pragma once
// Readable traffic text and the end-of-reply test.

#include <QByteArray>
#include <QString>

namespace fiscal {

// Each byte becomes its fixed readable form: "[STX]", "[ETX]", "[FS]", the space and the
// characters 0x2C to 0x7A as themselves, every other byte as "[" decimal "]".
QString RenderTraffic(const QByteArray &bytes);

// "Recibido" shows at most this many characters of what came since the last send: a printer
// that talks for long (an hour at 9600 baud is 3.4 MB) must not make every tick lay out and
// paint a longer text. The traffic history keeps every byte.
inline constexpr qsizetype kReceivedShownLength = qsizetype(8) * 1024;
// What stands before the characters shown once the start has been left out.
inline constexpr char16_t kReceivedCutMark[] = u"[…]";

// The text of "Recibido" once the readable form of newly received bytes is appended to what it
// shows: the whole while it fits in maxLength characters, else its last maxLength characters
// (from the start of a readable form, as far as one can tell) behind kReceivedCutMark. Costs
// what is kept, not what came before.
QString appendReceivedText(const QString &shown, const QString &rendered,
                           qsizetype maxLength = kReceivedShownLength);

// 1-based position of the first "ETX" in the text, 0 when there is none.
qsizetype firstEtxPosition(const QString &text);

// A reply has ended when the first "ETX" starts at position 10 or later.
bool replyEnded(const QString &text);

} // namespace fiscal
