#pragma once
// Readable traffic text and the end-of-reply test.

#include <QByteArray>
#include <QString>

namespace fiscal {

// Each byte becomes its fixed readable form: "[STX]", "[ETX]", "[FS]", the space and the
// characters 0x2C to 0x7A as themselves, every other byte as "[" decimal "]".
QString RenderTraffic(const QByteArray &bytes);

// 1-based position of the first "ETX" in the text, 0 when there is none.
qsizetype firstEtxPosition(const QString &text);

// A reply has ended when the first "ETX" starts at position 10 or later.
bool replyEnded(const QString &text);

} // namespace fiscal
