/*
 * Keeps the traffic rows in a bounded queue and tells a listener before and after the rows change.
 * A write, framed or not, ends the open reply and adds its own row; the bytes received next start
 * a new reply row, which grows until something ends it. Rows that can still grow are remembered by
 * absolute number, which stays valid while old rows are dropped from the front. New rows go in
 * through append, which also enforces the bounds.
 */
#include "history/traffichistory.h"

#include <algorithm>

namespace fiscal {

ReplyVerdict TrafficRow::replyVerdict() const
{
    // Kept until bytesReceived adds to the reply and resets it: a reply that arrives in pieces may
    // be unframed at first and correct once the rest is in.
    if (!verdict)
        verdict = checkReply(bytes, sequenceByte);
    return *verdict;
}

// Takes the caption's place and keeps the one before, which the destructor puts back. Scopes must
// therefore end in the reverse order of their start.
TrafficHistory::SenderScope::SenderScope(TrafficHistory &history, QString caption)
    : m_history(history), m_previous(std::exchange(history.m_sender, std::move(caption)))
{
    ++m_history.m_handlerDepth;
}

TrafficHistory::SenderScope::~SenderScope()
{
    m_history.m_sender = std::move(m_previous);
    --m_history.m_handlerDepth;
}

// The start time is read through m_clock, as the parameter has been moved from by then. This
// relies on m_clock being declared before m_started.
TrafficHistory::TrafficHistory(Clock clock, Limits limits)
    : m_clock(std::move(clock)), m_limits(limits), m_started(m_clock())
{
}

TrafficRow TrafficHistory::newRow(TrafficKind kind, QString text) const
{
    TrafficRow row;
    row.time = m_clock().toMSecsSinceEpoch();
    row.kind = kind;
    row.text = std::move(text);
    return row;
}

TrafficRow TrafficHistory::frameRow(TrafficKind kind, const QByteArray &frame,
                                    qsizetype payloadLength, qsizetype maskLength) const
{
    const qsizetype payloadStart = 2;
    // Keeps the mask inside the payload; payloadLength itself must not be negative, since clamp
    // needs its lower bound not to exceed the upper one.
    const qsizetype masked = std::clamp<qsizetype>(maskLength, 0, payloadLength);
    TrafficRow row = newRow(kind, m_sender);
    row.bytes = frame;
    row.payloadLength = payloadLength;
    row.maskLength = masked;
    // The secret bytes never reach the record, only their count.
    const qsizetype maskStart = std::min(payloadStart + payloadLength - masked, row.bytes.size());
    // With a payload of 10 and 4 masked, indexes 8 to 11 are overwritten. Both minimums keep the
    // fill inside a frame shorter than its lengths say. The row's array detaches from the caller's
    // here, so the caller's frame is unchanged.
    std::fill_n(row.bytes.begin() + maskStart, std::min(masked, row.bytes.size() - maskStart), '*');
    return row;
}

void TrafficHistory::frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                               qsizetype maskLength)
{
    endReply();
    TrafficRow row = frameRow(TrafficKind::Sent, frame, payloadLength, maskLength);
    row.sequenceByte = sequenceByte;
    // Set here and nowhere else, so later replies are checked against the last frame that was sent
    // whole.
    m_lastSequenceByte = sequenceByte;
    // Called before append, which takes the row away and may drop it at once.
    if (m_writeListener)
        m_writeListener(row);
    append(std::move(row));
}

void TrafficHistory::frameNotSent(int sequenceByte, const QByteArray &frame,
                                  qsizetype payloadLength, qsizetype maskLength,
                                  const QString &reason)
{
    // No reply can answer it: the replies that follow are checked against the frame sent
    // before.
    endReply();
    TrafficRow row = frameRow(TrafficKind::NotSent, frame, payloadLength, maskLength);
    row.sequenceByte = sequenceByte;
    row.note = reason;
    append(std::move(row));
}

void TrafficHistory::frameSentInPart(int sequenceByte, const QByteArray &frame,
                                     qsizetype payloadLength, qsizetype maskLength, qsizetype left)
{
    // The printer got a piece of a frame: whatever it answers, it answers no frame of the
    // console's, so the replies that follow are checked against the frame sent before.
    endReply();
    TrafficRow row = frameRow(TrafficKind::SentInPart, frame, payloadLength, maskLength);
    row.sequenceByte = sequenceByte;
    row.left = left;
    append(std::move(row));
}

void TrafficHistory::recordWrittenInPart(const QByteArray &bytes, qsizetype left)
{
    endReply();
    TrafficRow row = newRow(TrafficKind::WrittenInPart, m_sender);
    row.bytes = bytes;
    row.left = left;
    append(std::move(row));
}

void TrafficHistory::recordUnframed(const QByteArray &bytes, const WriteOutcome &outcome)
{
    switch (outcome.result) {
    case WriteResult::Written:
        recordWrite(bytes);
        return;
    case WriteResult::Partial:
        recordWrittenInPart(bytes, outcome.left);
        return;
    case WriteResult::NoPort:
    case WriteResult::Failed:
        break;
    }
    recordNotWritten(bytes, notWrittenReason(outcome));
}

// m_lastSequenceByte stays as it was, so a reply to unframed bytes is still compared with the last
// frame sent.
void TrafficHistory::recordWrite(const QByteArray &bytes)
{
    endReply();
    TrafficRow row = newRow(TrafficKind::Written, m_sender);
    row.bytes = bytes;
    if (m_writeListener)
        m_writeListener(row);
    append(std::move(row));
}

void TrafficHistory::recordNotWritten(const QByteArray &bytes, const QString &reason)
{
    endReply();
    TrafficRow row = newRow(TrafficKind::NotWritten, m_sender);
    row.bytes = bytes;
    row.note = reason;
    append(std::move(row));
}

void TrafficHistory::bytesReceived(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // An absolute number less m_firstNumber is the index in the queue: reply 12 with 5 as the
    // first number is at index 7.
    if (m_openReply && *m_openReply >= m_firstNumber) {
        const auto index = qsizetype(*m_openReply - m_firstNumber);
        TrafficRow &reply = m_rows[size_t(index)];
        reply.bytes.append(bytes);
        reply.verdict.reset();
        // Grows by what cost will count for these bytes when the row is dropped; the two must
        // agree or the total drifts.
        m_heldBytes += bytes.size();
        if (m_listener)
            m_listener->rowGrew(index);
        enforceLimits();
        return;
    }
    TrafficRow row = newRow(TrafficKind::Received);
    row.bytes = bytes;
    row.sequenceByte = m_lastSequenceByte;
    append(std::move(row));
    // Worked out after append, which may have dropped rows. If row 5 was itself dropped, the first
    // number is 6 and the size 0, which gives 5 again, below the first number.
    m_openReply = m_firstNumber + size() - 1;
    // The bound may have dropped the new row itself when it alone is too big.
    if (*m_openReply < m_firstNumber)
        endReply();
}

void TrafficHistory::bytesLost(qint64 count, bool sameBurst)
{
    if (count <= 0)
        return;
    // Falls through to a new row when the burst's loss row has been dropped. Adding to the count
    // leaves m_heldBytes alone, since cost does not depend on it.
    if (sameBurst && m_openLoss && *m_openLoss >= m_firstNumber) {
        const auto index = qsizetype(*m_openLoss - m_firstNumber);
        m_rows[size_t(index)].lost += count;
        if (m_listener)
            m_listener->rowGrew(index);
        return;
    }
    endReply();
    TrafficRow row = newRow(TrafficKind::Lost);
    row.lost = count;
    append(std::move(row));
    m_openLoss = m_firstNumber + size() - 1;
}

void TrafficHistory::portOpened(const QString &device)
{
    endReply();
    m_lastDevice = device;
    append(newRow(TrafficKind::PortOpened, device));
}

void TrafficHistory::portClosed(const QString &device)
{
    endReply();
    append(newRow(TrafficKind::PortClosed, device));
}

void TrafficHistory::portVanished(const QString &device)
{
    endReply();
    append(newRow(TrafficKind::PortVanished, device));
}

void TrafficHistory::portReconnected(const QString &device)
{
    endReply();
    m_lastDevice = device;
    append(newRow(TrafficKind::PortReconnected, device));
}

// Does not end the reply: bytes that arrive after a message still join the reply row above it.
void TrafficHistory::recordMessage(const QString &text)
{
    append(newRow(TrafficKind::Message, text));
}

void TrafficHistory::recordError(const QString &text)
{
    append(newRow(TrafficKind::Error, text));
}

void TrafficHistory::recordService(const QString &text)
{
    append(newRow(TrafficKind::Service, text));
}

void TrafficHistory::clear()
{
    if (m_listener)
        m_listener->aboutToClear();
    // Moves on past the removed rows, so that their numbers are not given out again. The last
    // sequence byte and the caption are kept.
    m_firstNumber += size();
    m_rows.clear();
    m_heldBytes = 0;
    m_dropped = 0;
    endReply();
    m_openLoss.reset();
    if (m_listener)
        m_listener->cleared();
}

void TrafficHistory::append(TrafficRow row)
{
    const qsizetype index = size();
    if (m_listener)
        m_listener->rowsAboutToBeAppended(index, index);
    // Must come before the move, which empties the row.
    m_heldBytes += cost(row);
    m_rows.push_back(std::move(row));
    if (m_listener)
        m_listener->rowsAppended();
    enforceLimits();
}

void TrafficHistory::enforceLimits()
{
    // Drops one row at a time, each between its two listener calls. A row that alone passes the
    // byte bound empties the whole queue, itself included.
    while (!m_rows.empty() && (size() > m_limits.rows || m_heldBytes > m_limits.bytes)) {
        if (m_listener)
            m_listener->rowsAboutToBeDropped(1);
        m_heldBytes -= cost(m_rows.front());
        m_rows.pop_front();
        ++m_firstNumber;
        ++m_dropped;
        if (m_listener)
            m_listener->rowsDropped();
    }
    if (m_openReply && *m_openReply < m_firstNumber)
        endReply();
}

qsizetype TrafficHistory::cost(const TrafficRow &row)
{
    // An estimate: the row's fixed size, its bytes, and two bytes for each UTF-16 unit of text and
    // note.
    return qsizetype(sizeof(TrafficRow)) + row.bytes.size()
           + (row.text.size() + row.note.size()) * 2;
}

} // namespace fiscal
