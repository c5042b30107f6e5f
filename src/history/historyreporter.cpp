#include "history/historyreporter.h"

#include "history/traffichistory.h"

namespace fiscal {

HistoryReporter::HistoryReporter(MessageReporter &shown, TrafficHistory &history)
    : m_shown(shown), m_history(history)
{
}

// Recorded first: a message box runs its own loop, and replies arriving meanwhile come after.
void HistoryReporter::showMessage(const QString &text)
{
    m_history.recordMessage(text);
    m_shown.showMessage(text);
}

void HistoryReporter::showInformation(const QString &text)
{
    m_history.recordMessage(text);
    m_shown.showInformation(text);
}

void HistoryReporter::showError(const QString &text)
{
    m_history.recordError(text);
    m_shown.showError(text);
}

} // namespace fiscal
