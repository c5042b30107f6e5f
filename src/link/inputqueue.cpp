#include "link/inputqueue.h"

#include <algorithm>
#include <utility>

namespace fiscal {

InputQueue::InputQueue(qsizetype capacity) : m_capacity(std::max<qsizetype>(capacity, 0)) {}

qsizetype InputQueue::append(QByteArrayView bytes)
{
    const qsizetype kept = std::min(bytes.size(), m_capacity - m_bytes.size());
    const qsizetype dropped = bytes.size() - kept;
    if (kept > 0) {
        // Grown in steps, never past the bound: the queue's memory is bounded as well.
        const qsizetype needed = m_bytes.size() + kept;
        if (m_bytes.capacity() < needed)
            m_bytes.reserve(std::min(m_capacity, std::max(needed, 2 * m_bytes.capacity())));
        m_bytes.append(bytes.first(kept));
    }
    m_lost += dropped;
    return dropped;
}

QByteArray InputQueue::takeAll()
{
    QByteArray taken = std::exchange(m_bytes, QByteArray());
    // Whoever keeps what was taken (the traffic history keeps every reply) must not keep the
    // queue's spare room with it.
    taken.squeeze();
    return taken;
}

void InputQueue::clear()
{
    m_bytes = QByteArray();
    m_lost = 0;
}

} // namespace fiscal
