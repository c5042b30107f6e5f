#pragma once

#include "link/interfaces.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

// Records the message boxes instead of showing them.
class RecordingReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { errors.append(text); }
    QStringList messages;
    QStringList errors;
};

// Records the pauses instead of holding the thread.
class RecordingPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override { pauses.append(duration.count()); }
    QList<long long> pauses;
};

// A pseudo-terminal: the console opens the device side, the test plays the printer on the
// controlling side.
class PseudoTerminal {
public:
    PseudoTerminal()
    {
        m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_controller >= 0 && ::grantpt(m_controller) == 0 && ::unlockpt(m_controller) == 0)
            m_device = QString::fromLocal8Bit(::ptsname(m_controller));
    }
    ~PseudoTerminal()
    {
        if (m_controller >= 0)
            ::close(m_controller);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return !m_device.isEmpty(); }
    QString devicePath() const { return m_device; }
    bool send(const QByteArray &bytes) const
    {
        return ::write(m_controller, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

private:
    int m_controller = -1;
    QString m_device;
};
