/*
 * Test doubles for the link's message boxes and pauses: each call is appended to a public list, in
 * order, for the test to compare or clear.
 */
#pragma once

#include "link/interfaces.h"

#include <QStringList>

// Records the message boxes instead of showing them.
class RecordingReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { errors.append(text); }
    QStringList messages;
    QStringList errors;
};

class RecordingPause final : public fiscal::Pause {
public:
    // Returns at once, so no real time passes.
    void pause(std::chrono::milliseconds duration) override { pauses.append(duration.count()); }
    QList<long long> pauses;
};
