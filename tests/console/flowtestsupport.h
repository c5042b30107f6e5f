#pragma once
// The printer's end of a pseudo-terminal for the flow tests: it keeps every byte the console
// sends and answers each frame with the next reply it was given.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <unistd.h>

using namespace std::chrono_literals;

class PrinterSide final : public QObject {
public:
    PrinterSide()
    {
        m_controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_controller >= 0 && ::grantpt(m_controller) == 0 && ::unlockpt(m_controller) == 0)
            m_device = QString::fromLocal8Bit(::ptsname(m_controller));
        // The controlling side reports a hang-up whenever the console has the port closed,
        // which a socket notifier would report without end: look for bytes on a short beat.
        connect(&m_beat, &QTimer::timeout, this, &PrinterSide::readAvailable);
        m_beat.start(5ms);
    }
    ~PrinterSide() override
    {
        if (m_controller >= 0)
            ::close(m_controller);
    }
    PrinterSide(const PrinterSide &) = delete;
    PrinterSide &operator=(const PrinterSide &) = delete;

    bool isValid() const { return !m_device.isEmpty(); }
    QString devicePath() const { return m_device; }

    // Replies for the next frames, one per frame, in order. A frame without a reply left is
    // met with silence.
    void answerWith(QList<QByteArray> replies) { m_replies = std::move(replies); }
    // Called once the console has sent a frame, after its reply (if any) is on the line.
    void onFrame(std::function<void()> callback) { m_onFrame = std::move(callback); }

    // Everything the console has written so far.
    QByteArray received()
    {
        readAvailable();
        return m_received;
    }
    int frameCount() const { return m_frames; }

private:
    void readAvailable()
    {
        char buffer[512];
        for (;;) {
            const ssize_t count = ::read(m_controller, buffer, sizeof buffer);
            if (count <= 0)
                return;
            const QByteArray bytes(buffer, count);
            m_received += bytes;
            if (!bytes.contains('\x03'))
                continue;
            ++m_frames;
            if (!m_replies.isEmpty()) {
                const QByteArray reply = m_replies.takeFirst();
                if (::write(m_controller, reply.constData(), size_t(reply.size())) != reply.size())
                    qWarning("the printer's reply could not be written in full");
            }
            if (m_onFrame)
                m_onFrame();
        }
    }

    int m_controller = -1;
    QString m_device;
    QTimer m_beat;
    QByteArray m_received;
    QList<QByteArray> m_replies;
    std::function<void()> m_onFrame;
    int m_frames = 0;
};

// A reply frame as the printer sends it: STX, a sequence byte, the fields joined by FS, ETX
// and a checksum text (the console never checks it).
inline QByteArray printerReply(const QList<QByteArray> &fields)
{
    return '\x02' + QByteArray("5") + fields.join('\x1c') + '\x03' + QByteArray("0A1B");
}
