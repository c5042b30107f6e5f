#pragma once
// Frame layout: STX, sequence byte, payload, ETX, checksum text.

#include <QByteArray>
#include <QString>

namespace fiscal {

// The sum of the bytes as at least four capital hexadecimal digits, never cut.
QByteArray checksumText(const QByteArray &bytes);

QByteArray buildFrame(int sequenceByte, const QByteArray &payload);

// The readable echo of a frame built from a payload of payloadLength bytes, with the last
// maskLength payload bytes shown as "*" (clamped to the payload).
QString renderFrameEcho(const QByteArray &frame, qsizetype payloadLength, qsizetype maskLength);

} // namespace fiscal
