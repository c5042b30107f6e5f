#include "flows/waitcountdown.h"

#include "flows/flowcontrols.h"

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// Rounded up: 11001 ms and 12000 ms both show as 12 s.
qint64 secondsShown(std::chrono::milliseconds left)
{
    return left <= 0ms ? 0 : (left.count() + 999) / 1000;
}

} // namespace

QString countdownText(const QString &what, std::chrono::milliseconds left)
{
    return QStringLiteral("%1: %2 s").arg(what).arg(secondsShown(left));
}

QString printerReplyWaitText(const QString &flow)
{
    return QStringLiteral("Esperando la respuesta de la impresora (%1)").arg(flow);
}

WaitCountdown::WaitCountdown(WaitingNotice *notice, QString what, std::chrono::milliseconds timeout)
    : m_notice(notice), m_what(std::move(what)), m_deadline(timeout, Qt::PreciseTimer)
{
    if (!m_notice)
        return;
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, &m_tick, [this] { show(); });
    show();
}

WaitCountdown::~WaitCountdown()
{
    if (m_notice)
        m_notice->clear();
}

void WaitCountdown::show()
{
    const auto left = std::chrono::milliseconds(m_deadline.remainingTime());
    m_notice->show(countdownText(m_what, left));
    // The next renewal just after the shown number of seconds has gone by.
    const qint64 seconds = secondsShown(left);
    if (seconds > 0)
        m_tick.start(left - std::chrono::seconds(seconds - 1) + 1ms);
}

} // namespace fiscal
