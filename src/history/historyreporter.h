#pragma once

#include "base/messagereporter.h"

namespace fiscal {

class TrafficHistory;

// Puts every message and error the operator is shown into the history, then shows it
// through the reporter it wraps.
class HistoryReporter final : public MessageReporter {
public:
    HistoryReporter(MessageReporter &shown, TrafficHistory &history);

    void showMessage(const QString &text) override;
    void showInformation(const QString &text) override;
    void showError(const QString &text) override;

private:
    MessageReporter &m_shown;
    TrafficHistory &m_history;
};

} // namespace fiscal
