/*
 * Builds the bytes that go out on the line and the text that echoes them. buildFrame ends the
 * frame with checksumText of everything before it, and renderFrameEcho counts offsets from that
 * same layout, so the two must change together.
 */
#include "link/frame.h"

#include "base/protocol.h"
#include "link/traffic.h"

#include <algorithm>

namespace fiscal {

QByteArray checksumText(const QByteArray &bytes)
{
    std::uint32_t sum = 0;
    // Plain char may be signed: without the cast, bytes from 0x80 up would lower the sum.
    for (const char c : bytes)
        sum += static_cast<unsigned char>(c);
    return QByteArray::number(sum, 16).toUpper().rightJustified(protocol::kChecksumMinDigits, '0');
}

QByteArray buildFrame(int sequenceByte, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 2 + 1 + 8);
    frame.append(protocol::STX);
    frame.append(static_cast<char>(sequenceByte));
    frame.append(payload);
    frame.append(protocol::ETX);
    frame.append(checksumText(frame));
    return frame;
}

QString renderFrameEcho(const QByteArray &frame, qsizetype payloadLength, qsizetype maskLength)
{
    // STX and the sequence byte come first. With 6 payload bytes and a mask of 4, maskStart is 4
    // and clear text resumes at 8, the ETX.
    const qsizetype payloadStart = 2;
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    const qsizetype maskStart = payloadStart + payloadLength - masked;
    QString text = RenderTraffic(frame.left(maskStart));
    text.append(QString(masked, QLatin1Char('*')));
    text.append(RenderTraffic(frame.mid(maskStart + masked)));
    return text;
}

} // namespace fiscal
