#pragma once
// What the two flow tests share: the printer's end of a pseudo-terminal, which keeps every byte
// the console sends and answers each frame with the next reply it was given, and the closing
// of the window during a flow's reply wait.

#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "widgets/tform1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace std::chrono_literals;

class PrinterSide final : public QObject {
public:
    PrinterSide()
    {
        // The beat below reads until the line is empty, which must not block.
        if (m_terminal.isValid()) {
            const int controller = m_terminal.controller();
            ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
        }
        // The controlling side reports a hang-up whenever the console has the port closed,
        // which a socket notifier would report without end: look for bytes on a short beat.
        connect(&m_beat, &QTimer::timeout, this, &PrinterSide::readAvailable);
        m_beat.start(5ms);
    }
    PrinterSide(const PrinterSide &) = delete;
    PrinterSide &operator=(const PrinterSide &) = delete;

    bool isValid() const { return m_terminal.isValid(); }
    QString devicePath() const { return m_terminal.devicePath(); }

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
    // Bytes from the printer, unasked.
    bool send(const QByteArray &bytes) const { return m_terminal.send(bytes); }
    // The printer goes away, as when its adapter is pulled.
    void hangUp() { m_terminal.closeController(); }

private:
    void readAvailable()
    {
        char buffer[512];
        for (;;) {
            const ssize_t count = ::read(m_terminal.controller(), buffer, sizeof buffer);
            if (count <= 0)
                return;
            const QByteArray bytes(buffer, count);
            m_received += bytes;
            if (!bytes.contains('\x03'))
                continue;
            ++m_frames;
            if (!m_replies.isEmpty()) {
                if (!m_terminal.send(m_replies.takeFirst()))
                    qWarning("the printer's reply could not be written in full");
            }
            if (m_onFrame)
                m_onFrame();
        }
    }

    PseudoTerminal m_terminal;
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

// A reply wait that only the window's closing can end within the test.
inline constexpr std::chrono::milliseconds kLongWait = 60s;

// The printer stays silent and the operator closes the window as soon as the flow's command is
// out: the press returns long before its wait (set to kLongWait) would have, with one frame
// sent and nothing told. The caller checks what its flow left behind.
inline void closeDuringTheReplyWait(fiscal::TForm1 &window, PrinterSide &printer,
                                    const RecordingReporter &reporter,
                                    const std::function<void()> &press)
{
    window.show();
    printer.onFrame([&window] { QTimer::singleShot(0, &window, &QWidget::close); });

    QElapsedTimer elapsed;
    elapsed.start();
    press();
    QVERIFY(elapsed.elapsed() < kLongWait.count());

    QVERIFY(window.isClosing());
    QCoreApplication::processEvents();
    QCOMPARE(printer.frameCount(), 1);
    QCOMPARE(reporter.messages, QStringList());
    QCOMPARE(reporter.errors, QStringList());
}
