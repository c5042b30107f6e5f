/*
 * Judges a reply by its shape, then its checksum, then its sequence byte, and gives the first
 * failure it meets. The order matters: the checksum can be compared once ETX has been located, and
 * the sequence byte is looked at when the sum has proved right. The verdict's words for the
 * operator come from verdictText.
 */
#include "history/replycheck.h"

#include "base/protocol.h"
#include "link/frame.h"

namespace fiscal {

namespace {

// A 32-bit sum never needs more digits than this.
constexpr qsizetype kChecksumMaxDigits = 8;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

ReplyVerdict checkReply(QByteArrayView reply, std::optional<int> sentSequenceByte)
{
    // Counts digits back from the end, up to 9, one past the limit, so that too long a run is
    // noticed. A frame of 8 bytes with 4 digits has its ETX at index 3.
    qsizetype digits = 0;
    while (digits < reply.size() && digits <= kChecksumMaxDigits
           && isHexDigit(reply[reply.size() - 1 - digits]))
        ++digits;
    // An empty reply gives -1, which the tests below refuse before any byte is read.
    const qsizetype etx = reply.size() - 1 - digits;
    // STX, the sequence byte and ETX come before the checksum text.
    if (digits < protocol::kChecksumMinDigits || digits > kChecksumMaxDigits || etx < 2
        || reply[etx] != protocol::ETX || reply[0] != protocol::STX)
        return ReplyVerdict::NotFramed;
    const QByteArrayView framed = reply.first(etx + 1);
    const QByteArray expected = checksumText(framed.toByteArray());
    if (reply.sliced(etx + 1).compare(expected, Qt::CaseInsensitive) != 0)
        return ReplyVerdict::WrongChecksum;
    // Without the cast, a byte of 0x85 could compare as -123 instead of 133.
    if (!sentSequenceByte || static_cast<unsigned char>(reply[1]) != *sentSequenceByte)
        return ReplyVerdict::OtherSequenceByte;
    return ReplyVerdict::Correct;
}

QString verdictText(ReplyVerdict verdict)
{
    switch (verdict) {
    case ReplyVerdict::Correct:
        return QStringLiteral("correcta");
    case ReplyVerdict::WrongChecksum:
        return QStringLiteral("suma incorrecta");
    case ReplyVerdict::OtherSequenceByte:
        return QStringLiteral("secuencia distinta");
    case ReplyVerdict::NotFramed:
        return QStringLiteral("sin formato de trama");
    case ReplyVerdict::NoReply:
        return QStringLiteral("sin respuesta");
    case ReplyVerdict::SentInPart:
        return QStringLiteral("enviado en parte");
    case ReplyVerdict::CheckFailed:
        return QStringLiteral("respuesta no esperada");
    case ReplyVerdict::Slow:
        return QStringLiteral("lenta");
    case ReplyVerdict::FlowFailed:
        return QStringLiteral("clave no obtenida");
    case ReplyVerdict::NotSent:
    case ReplyVerdict::MissingValue:
        break;
    }
    return QStringLiteral("no enviado");
}

} // namespace fiscal
