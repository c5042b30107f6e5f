#pragma once
// What the printer sent that nobody has taken yet, with a fixed bound: beyond it bytes are
// dropped and counted, so that a printer (or anything else on the line) that sends faster than
// the console takes bytes out can never grow the console's memory. The serial link moves what
// the port reads into it as it comes, and each poll tick takes everything it holds.

#include "base/protocol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <utility>

namespace fiscal {

class InputQueue {
public:
    explicit InputQueue(qsizetype capacity = protocol::kInputQueueBytes);

    qsizetype capacity() const { return m_capacity; }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    // Keeps as many of the bytes as there is room for, in their order, and drops the rest
    // (the newest), counting them. Returns how many were dropped.
    qsizetype append(QByteArrayView bytes);

    // Everything held, in order, in an array of its own size; the queue is empty afterwards
    // and holds no memory.
    QByteArray takeAll();

    // Bytes dropped since the last takeLost() (or clear()); they came after everything held.
    qint64 lost() const { return m_lost; }
    qint64 takeLost() { return std::exchange(m_lost, 0); }

    // Forgets what is held and what was lost: the port closed.
    void clear();

private:
    qsizetype m_capacity;
    QByteArray m_bytes;
    qint64 m_lost = 0;
};

// What one take from the port gives: the bytes, and how many were dropped after them because
// the queue was full.
struct Taken {
    QByteArray bytes;
    qint64 lost = 0;
    // The take before this one lost bytes too: one flood, whose loss this one adds to.
    bool lossContinues = false;
};

} // namespace fiscal
