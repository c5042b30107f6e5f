#pragma once
// Stand-ins for the message boxes and the pauses, so that tests can check what the operator
// would have been told and how long the console would have waited without showing or
// waiting anything.

#include "base/messagereporter.h"
#include "link/pause.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

class RecordingReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { errors.append(text); }
    QStringList messages;
    QStringList errors;
};

class RecordingPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override { pauses.append(duration.count()); }
    QList<long long> pauses;
};
