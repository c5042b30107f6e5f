#pragma once
// The stand-in printer's protocol side: splits the bytes the console writes
// into frames and service strings, and builds the replies. No I/O here, so it
// can be driven byte for byte without a terminal.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace fiscal::sim {

inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kFs = 0x1C;
inline constexpr int kSequenceMin = 32;
inline constexpr int kSequenceMax = 70;

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, no reflection, no final XOR.
quint16 crc16CcittFalse(QByteArrayView bytes);

// The guard code the printer expects at the end of a rate change: the CRC over
// the digit values of the year and month (as the console's "aa" and "mm" fields
// show them) followed by the first four bytes of each rate text, a missing byte
// counting as 0x00; four upper-case hexadecimal digits.
QByteArray rateGuardCode(QDate date, QByteArrayView t1, QByteArrayView t2, QByteArrayView t3);

// Sum of the bytes from STX through ETX as at least four upper-case hex digits.
QByteArray checksumText(QByteArrayView throughEtx);

// STX, the sequence byte, the payload, ETX and the checksum text.
QByteArray buildFrame(char sequence, QByteArrayView payload);

// The readable form the console shows: "[STX]", "[ETX]", "[FS]", the space and
// 0x2C..0x7A as themselves, any other byte as its decimal value in brackets.
QString renderBytes(QByteArrayView bytes);

// Faults the stand-in can put into its replies, so that a console's checks of them can be seen
// and tested. In order of precedence: when several fall on the same frame only the first
// applies, as it would hide the others anyway (no reply at all hides everything, bytes that are
// no frame have no checksum or sequence byte, and the checksum is checked before the sequence
// byte).
enum class ReplyFault {
    None,
    Silent,   // no reply at all
    Garbage,  // kGarbage instead of the reply
    Checksum, // the reply with a checksum text that does not add up
    Sequence, // the reply with a sequence byte other than the frame's
};

// What the garbage fault sends: no STX and no checksum text, but an ETX far enough in for a
// console that waits for one to stop waiting.
inline constexpr QByteArrayView kGarbage("\xFF\xFE ruido en la linea \x03");

// Every n-th frame received gets the fault; 0: never.
struct FaultPlan {
    int silent = 0;
    int garbage = 0;
    int checksum = 0;
    int sequence = 0;

    bool any() const { return silent > 0 || garbage > 0 || checksum > 0 || sequence > 0; }
};

// The fault frame number `frame` (1-based, counting every frame answered) gets.
ReplyFault faultFor(const FaultPlan &plan, qint64 frame);

// "silent", "garbage", "checksum", "sequence", as the options and the log name them.
QString faultName(ReplyFault fault);

struct PrinterOutput {
    QByteArray reply; // bytes to send back, possibly several reply frames
    QStringList log;  // one readable line per thing received or sent
};

class PrinterCore {
public:
    using Clock = std::function<QDateTime()>;

    explicit PrinterCore(
        QByteArray serial, Clock clock = [] { return QDateTime::currentDateTime(); });

    // Takes the next bytes from the line and answers every frame they complete.
    PrinterOutput feed(QByteArrayView in);

    // The line has gone quiet: what is left cannot grow into a good frame any
    // more. A frame shape with a wrong checksum still gets its error reply; the
    // rest is dropped.
    PrinterOutput flush();

    bool hasPending() const { return !m_buffer.isEmpty(); }

    // From the next frame on. A faulted reply only goes wrong on the line: the printer still
    // carries the command out.
    void setFaults(const FaultPlan &plan) { m_faults = plan; }

private:
    enum class Fault { None, BadChecksum, BadSequence, UnknownCommand, BadField };

    void process(PrinterOutput &out);
    void answer(QByteArrayView frame, QByteArrayView payload, Fault frameFault, PrinterOutput &out);
    QByteArray replyPayload(QByteArrayView payload, Fault &fault, QString &note);
    void skip(qsizetype count, const QString &why, PrinterOutput &out);

    QByteArray m_buffer;
    QByteArray m_serial;
    Clock m_clock;
    int m_nextZ = 127;
    int m_lastInvoice = 2489;
    int m_lastCreditNote = 36;
    FaultPlan m_faults;
    qint64 m_framesAnswered = 0;
};

} // namespace fiscal::sim
