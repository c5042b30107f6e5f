#pragma once
// The record of a run's traffic, kept in memory from start-up: every frame and unframed write
// with the button that sent it, every reply, the port opening and closing, the messages the
// operator saw and the provisioning service's request and answer status. Bounded: the oldest
// rows go first.

#include "base/trafficobserver.h"
#include "history/replycheck.h"
#include "link/writeoutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace fiscal {

enum class TrafficKind {
    Sent,            // a frame; its secret bytes already replaced
    Written,         // unframed bytes (the reset and the "INT" strings)
    NotSent,         // a frame that did not leave, as Sent; note: why
    NotWritten,      // unframed bytes that did not leave; note: why
    SentInPart,      // a frame cut by the write's time-out, as Sent; left: how many bytes left
    WrittenInPart,   // unframed bytes cut by the write's time-out; left: how many left
    Received,        // the bytes that arrived after a write, up to the next write
    Lost,            // bytes the printer sent that the full input queue dropped; lost: how many
    PortOpened,      // text: the device
    PortClosed,      // text: the device
    PortVanished,    // text: the device, which went away while the port was open
    PortReconnected, // text: the device, opened again by itself once it was back
    Message,         // a fixed message box
    Error,           // an error box
    Service,         // the provisioning service's request or answer status
};

struct TrafficRow {
    qint64 time = 0; // milliseconds since the epoch; a reply's first bytes
    TrafficKind kind = TrafficKind::Message;
    QByteArray bytes;
    // Sent: payload length and how many of its last bytes are masked (stored as "*").
    qsizetype payloadLength = 0;
    qsizetype maskLength = 0;
    // Sent: its sequence byte. Received: the sequence byte of the frame sent before it, if any.
    std::optional<int> sequenceByte;
    // The sending button's caption, or the text of a message, device or service row.
    QString text;
    // NotSent and NotWritten: why the bytes did not leave ("puerto cerrado", ...).
    QString note;
    // Lost: how many bytes one flood dropped, from its first take to its last.
    qint64 lost = 0;
    // SentInPart and WrittenInPart: how many of the bytes left before the time-out.
    qsizetype left = 0;
    // Received: worked out when first asked for after the reply grew.
    mutable std::optional<ReplyVerdict> verdict;

    ReplyVerdict replyVerdict() const;
};

// The oldest rows go first once either bound is passed.
inline constexpr qsizetype kHistoryMaxRows = 10'000;
inline constexpr qsizetype kHistoryMaxBytes = qsizetype(16) * 1024 * 1024;
struct TrafficLimits {
    qsizetype rows = kHistoryMaxRows;
    qsizetype bytes = kHistoryMaxBytes;
};

class TrafficHistory final : public TrafficObserver {
public:
    using Clock = std::function<QDateTime()>;

    using Limits = TrafficLimits;

    // Told of every change, so that a table over the rows can follow them one by one.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void rowsAboutToBeAppended(qsizetype first, qsizetype last) = 0;
        virtual void rowsAppended() = 0;
        virtual void rowsAboutToBeDropped(qsizetype count) = 0; // from the front
        virtual void rowsDropped() = 0;
        virtual void rowGrew(qsizetype row) = 0;
        virtual void aboutToClear() = 0;
        virtual void cleared() = 0;
    };

    // The button whose handler is running, for the rows its sends make. Scopes nest: a
    // button pressed while a flow waits sends under its own caption, and the flow's caption
    // comes back afterwards.
    class SenderScope {
    public:
        SenderScope(TrafficHistory &history, QString caption);
        ~SenderScope();
        SenderScope(const SenderScope &) = delete;
        SenderScope &operator=(const SenderScope &) = delete;

    private:
        TrafficHistory &m_history;
        QString m_previous;
    };

    explicit TrafficHistory(Clock clock, Limits limits = {});

    void setListener(Listener *listener) { m_listener = listener; }
    // Told of each frame sent and each unframed write as its row is recorded, the secret bytes
    // already replaced: the recording of a sequence. None by default.
    void setWriteListener(std::function<void(const TrafficRow &)> listener)
    {
        m_writeListener = std::move(listener);
    }

    // TrafficObserver: the link's frames, replies and port.
    void frameSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                   qsizetype maskLength) override;
    void bytesReceived(const QByteArray &bytes) override;
    // One row per flood: the first loss of a burst ends the reply row (what comes after it does
    // not follow on what came before) and starts a row that the rest of the burst adds to.
    void bytesLost(qint64 count, bool sameBurst) override;
    void portOpened(const QString &device) override;
    void frameNotSent(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                      qsizetype maskLength, const QString &reason) override;
    void frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype payloadLength,
                         qsizetype maskLength, qsizetype left) override;
    void portClosed(const QString &device) override;
    void portVanished(const QString &device) override;
    void portReconnected(const QString &device) override;

    void recordWrite(const QByteArray &bytes);
    // Unframed bytes that did not leave, and why.
    void recordNotWritten(const QByteArray &bytes, const QString &reason);
    // Unframed bytes of which the first `left` left before the write's time-out.
    void recordWrittenInPart(const QByteArray &bytes, qsizetype left);
    // Unframed bytes as the write of them came out: written, written in part or not written.
    void recordUnframed(const QByteArray &bytes, const WriteOutcome &outcome);
    void recordMessage(const QString &text);
    void recordError(const QString &text);
    void recordService(const QString &text);

    // True while some button's handler runs (a flow may be waiting inside it).
    bool handlerRunning() const { return m_handlerDepth > 0; }

    void clear();

    qsizetype size() const { return qsizetype(m_rows.size()); }
    const TrafficRow &row(qsizetype index) const { return m_rows[size_t(index)]; }
    // Rows the bound has dropped since the start (or the last clear).
    qint64 droppedRows() const { return m_dropped; }
    qsizetype heldBytes() const { return m_heldBytes; }
    QDateTime started() const { return m_started; }
    // The device of the last port opened in the run, empty when none was.
    QString lastDevice() const { return m_lastDevice; }

private:
    void append(TrafficRow row);
    void endReply() { m_openReply.reset(); }
    void enforceLimits();
    static qsizetype cost(const TrafficRow &row);
    TrafficRow newRow(TrafficKind kind, QString text = {}) const;
    // A Sent or NotSent row of the frame, its secret bytes replaced.
    TrafficRow frameRow(TrafficKind kind, const QByteArray &frame, qsizetype payloadLength,
                        qsizetype maskLength) const;

    Clock m_clock;
    Limits m_limits;
    QDateTime m_started;
    std::deque<TrafficRow> m_rows;
    // The absolute number of m_rows.front(): rows are counted from the start of the run.
    qint64 m_firstNumber = 0;
    // The reply row that grows, as an absolute number, until the next write.
    std::optional<qint64> m_openReply;
    // The loss row that a burst adds to, as an absolute number.
    std::optional<qint64> m_openLoss;
    std::optional<int> m_lastSequenceByte;
    qsizetype m_heldBytes = 0;
    qint64 m_dropped = 0;
    QString m_sender;
    int m_handlerDepth = 0;
    QString m_lastDevice;
    Listener *m_listener = nullptr;
    std::function<void(const TrafficRow &)> m_writeListener;
};

} // namespace fiscal
