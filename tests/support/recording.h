#pragma once
// Stand-ins for the message boxes and the pauses, so that tests can check what the operator
// would have been told and how long the console would have waited without showing or
// waiting anything; and a record of what the link tells the traffic history.

#include "base/messagereporter.h"
#include "base/trafficobserver.h"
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

// What the link told, one line each: "sent 35", "not sent 35: puerto cerrado", "sent in part 35:
// 120 of 300", "received AB",
// "lost 120", "lost 80 more",
// "opened /dev/pts/3", "closed ...", "vanished ...", "reconnected ...".
class RecordingObserver final : public fiscal::TrafficObserver {
public:
    void frameSent(int sequenceByte, const QByteArray &, qsizetype, qsizetype) override
    {
        events.append(QStringLiteral("sent %1").arg(sequenceByte));
    }
    void frameNotSent(int sequenceByte, const QByteArray &, qsizetype, qsizetype,
                      const QString &reason) override
    {
        events.append(QStringLiteral("not sent %1: %2").arg(sequenceByte).arg(reason));
    }
    void frameSentInPart(int sequenceByte, const QByteArray &frame, qsizetype, qsizetype,
                         qsizetype left) override
    {
        events.append(QStringLiteral("sent in part %1: %2 of %3")
                          .arg(sequenceByte)
                          .arg(left)
                          .arg(frame.size()));
    }
    void bytesReceived(const QByteArray &bytes) override
    {
        events.append(QStringLiteral("received ") + QString::fromLatin1(bytes));
    }
    void bytesLost(qint64 count, bool sameBurst) override
    {
        events.append(QString::fromLatin1(sameBurst ? "lost %1 more" : "lost %1").arg(count));
    }
    void portOpened(const QString &device) override { events.append("opened " + device); }
    void portClosed(const QString &device) override { events.append("closed " + device); }
    void portVanished(const QString &device) override { events.append("vanished " + device); }
    void portReconnected(const QString &device) override { events.append("reconnected " + device); }
    QStringList events;
};
