// SendCommand, the poll tick and the reply wait against a pseudo-terminal printer.

#include "link/frame.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "link/traffic.h"
#include "support/notation.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QTest>
#include <QTimer>

using namespace fiscal;
using namespace std::chrono_literals;

namespace {
// A text holder that counts how often its text is replaced.
class CountingHolder final : public TextHolder {
public:
    QString text() const override { return m_text; }
    void setText(const QString &text) override
    {
        m_text = text;
        // Goes up with each setText, even one that puts the same text back, so an unchanged count
        // shows a field was left alone where comparing texts could not.
        ++sets;
    }
    int sets = 0;

private:
    QString m_text;
};

// One tick, waited for until its read window has ended and what came is in the field.
void pollAndWait(PrinterLink &link)
{
    // The window opened here ends from the event loop, so the bytes are not in the field when
    // pollOnce returns. The wait below keeps that loop running.
    link.pollOnce();
    if (!QTest::qWaitFor([&link] { return !link.pollInProgress(); }, 5000))
        qWarning("the poll's read window did not end");
}
} // namespace

// The tests share one pseudo-terminal, one port and both fields. init() reopens the port and
// clears messages and pauses, but the fields keep their text and counts from test to test, so a
// test sets the text it starts from and compares counts as differences.
class PrinterLinkTest : public QObject {
    Q_OBJECT
private:
    PseudoTerminal m_pty;
    RecordingReporter m_reporter;
    RecordingPause m_pause;
    // Takes m_reporter when it is built, so m_reporter has to stay declared above it.
    SerialLink m_port{m_reporter};
    CountingHolder m_edenvio;
    CountingHolder m_respuesta;

private slots:
    void init()
    {
        QVERIFY(m_pty.isValid());
        m_port.OpenPort(m_pty.devicePath());
        QVERIFY(m_port.isOpen());
        // Takes off the line what an earlier test wrote and never read back, such as the "Y" of
        // bytesQueuedBeforeASendShowAfterIt. It would otherwise count as output of the next test.
        m_pty.readAll(10);
        m_reporter.messages.clear();
        m_pause.pauses.clear();
    }
    void cleanup() { m_port.ClosePort(); }

    void sendCommandFramesEchoesWritesAndPauses()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QStringLiteral("old reply"));
        const QByteArray payload = wire("9<FS>X<FS>T");
        QVERIFY(link.SendCommand(payload));
        const int seq = link.sequenceByte();
        QVERIFY(seq >= 32 && seq <= 70);
        const QByteArray written = m_pty.readAll();
        QCOMPARE(written.left(2), QByteArray("\x02") + char(seq));
        // STX is at 0 and the sequence byte at 1. The payload's five bytes (9, FS, X, FS, T) and
        // ETX fill 2 to 7, hence six bytes from 2.
        QCOMPARE(written.mid(2, 6), payload + '\x03');
        QCOMPARE(m_edenvio.text(), RenderTraffic(written));
        QCOMPARE(m_respuesta.text(), QString());
        QCOMPARE(m_pause.pauses, (QList<long long>{900}));
        QVERIFY(m_reporter.messages.isEmpty());

        // The 4 is the number of bytes at the payload's end that the echo hides: "pw12" shows as
        // four asterisks, while the line carries it unchanged.
        link.SendCommand(wire("<xBE><FS>net<FS>pw12"), 4);
        QVERIFY(m_edenvio.text().contains(QStringLiteral("[FS]net[FS]****[ETX]")));
        QVERIFY(m_pty.readAll().contains("pw12\x03")); // the real bytes on the wire
        // Below 70 each send moves the byte up by one, 41 to 42 for example. At 70 the value is
        // compared with itself, so this line does not say what follows 70.
        QCOMPARE(link.sequenceByte(), seq == 70 ? link.sequenceByte() : seq + 1);
    }

    // A frame that cannot be written is echoed as pressed but is not sent: the history is
    // told so with the reason before the operator sees the message, and there is no pause.
    void sendThatCannotBeWritten_data()
    {
        // Chooses the case and is also the expected state at the end: a full line must leave the
        // port open.
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no port open") << false << "puerto cerrado";
        QTest::newRow("the line is full") << true << "Unable to write port";
    }
    void sendThatCannotBeWritten()
    {
        QFETCH(bool, portOpen);
        QFETCH(QString, reason);
        PseudoTerminal printer;
        QVERIFY(printer.holdDeviceOpen());
        // init() left the port open on m_pty; opening another device closes that one first.
        m_port.OpenPort(printer.devicePath());
        if (portOpen)
            QVERIFY(printer.fillLine()); // the printer reads nothing
        else
            m_port.ClosePort();
        RecordingObserver observer;
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        link.setTrafficObserver(&observer);
        m_respuesta.setText(QStringLiteral("x"));

        QVERIFY(!link.SendCommand(wire("<x80>")));
        // The operator gets the same line in both rows; only the observer's event tells a closed
        // port from a full line.
        QCOMPARE(m_reporter.messages, QStringList{"Unable to write port"});
        QCOMPARE(observer.events,
                 QStringList{QStringLiteral("not sent %1: ").arg(link.sequenceByte()) + reason});
        QVERIFY(m_edenvio.text().startsWith(QStringLiteral("[STX]")));
        QCOMPARE(m_respuesta.text(), QString());
        QVERIFY(m_pause.pauses.isEmpty());
        QCOMPARE(m_port.isOpen(), portOpen);
    }

    // A frame longer than the line takes in 100 ms while the printer reads nothing: the time-out
    // cuts it after part of it left. That part reaches the printer, exactly, and nothing more
    // ever does; it is told as sent in part, with "Unable to write port" and how much left, and
    // without the pause.
    void sendCutByTheTimeOut()
    {
        PseudoTerminal printer;
        m_port.OpenPort(printer.devicePath());
        QVERIFY(m_port.isOpen());
        RecordingObserver observer;
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        link.setTrafficObserver(&observer);
        // Far more than the line holds while nobody reads. The line starts empty, unlike in the
        // full-line case, so a first part does get out before the time-out.
        const QByteArray payload(256 * 1024, 'P');

        QVERIFY(!link.SendCommand(payload));
        // Every use of this reference comes before the second SendCommand, whose own write may
        // change what it refers to.
        const WriteOutcome &write = m_port.lastWrite();
        QCOMPARE(write.result, WriteResult::Partial);
        const QByteArray frame = buildFrame(link.sequenceByte(), payload);
        const qsizetype total = frame.size();
        QCOMPARE(write.total, total);
        // Both bounds are strict: 0 would mean that nothing left, and the total that the frame
        // went out whole.
        QVERIFY2(write.left > 0 && write.left < total, QByteArray::number(write.left));
        const QString part =
            QStringLiteral("enviado en parte: %1 de %2 bytes").arg(write.left).arg(total);
        QCOMPARE(m_reporter.messages, QStringList{"Unable to write port\n" + part});
        QCOMPARE(observer.events, QStringList{QStringLiteral("sent in part %1: %2 of %3")
                                                  .arg(link.sequenceByte())
                                                  .arg(write.left)
                                                  .arg(total)});
        QVERIFY(m_pause.pauses.isEmpty());
        QVERIFY(m_port.isOpen());

        // What the printer gets is what was told: the frame's first bytes, and no more of it.
        const QByteArray received = printer.read(write.left);
        QCOMPARE(received, frame.left(write.left));
        // Waits a while after the part was read, since a remainder still queued in the port would
        // move up once the line has room.
        QVERIFY(printer.readAll(300).isEmpty());
        // The line is free again: the next frame goes out whole.
        QVERIFY(link.SendCommand("Y"));
        const QByteArray next = buildFrame(link.sequenceByte(), "Y");
        // Any leftover of the cut frame would come first and spoil this comparison.
        QCOMPARE(printer.read(next.size()), next);
    }

    void bytesQueuedBeforeASendShowAfterIt()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_pty.send("EARLY");
        QTest::qWait(20);
        // Empties the reply field but not the port's queue, so the next poll still finds the early
        // bytes.
        link.SendCommand("Y");
        pollAndWait(link);
        QCOMPARE(m_respuesta.text(), QStringLiteral("EARLY"));
    }

    void pollAppendsAndIdleTickLeavesTheFieldAlone()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QStringLiteral("typed "));
        // The literal is split because a hex escape takes every hex digit after it: "\x02A" would
        // be the single byte 0x2A.
        m_pty.send(QByteArray("\x02"
                              "A\x1c"
                              "B\x03",
                              5));
        pollAndWait(link);
        QCOMPARE(m_respuesta.text(), QStringLiteral("typed [STX]A[FS]B[ETX]"));
        const int sets = m_respuesta.sets;
        pollAndWait(link);
        QCOMPARE(m_respuesta.sets, sets);
        m_port.ClosePort();
        pollAndWait(link);
        QCOMPARE(m_respuesta.sets, sets);
    }

    void tickWhileAWindowIsOpenDoesNothing()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QString());
        // Counted after the setText above, which adds one itself.
        const int sets = m_respuesta.sets;
        link.pollOnce();
        QVERIFY(link.pollInProgress());
        // 60 bytes come during the window; a second tick must not take them in a window of
        // its own, nor append them twice.
        QVERIFY(m_pty.send(QByteArray(60, 'a')));
        link.pollOnce();
        QTRY_VERIFY(!link.pollInProgress());
        QCOMPARE(m_respuesta.text(), QString(60, QLatin1Char('a')));
        // One replacement in all: the second tick neither opened a window nor appended anything.
        QCOMPARE(m_respuesta.sets, sets + 1);
    }

    void suspendedPollLeavesThePortAlone()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QString());
        const int sets = m_respuesta.sets;
        QVERIFY(m_pty.send("QUIET"));
        {
            const PrinterLink::PollSuspension quiet(link);
            link.pollOnce();
            QVERIFY(!link.pollInProgress());
            // Longer than a 100 ms read window, so one opened despite the suspension would have
            // ended and changed the field by now.
            QTest::qWait(150);
            QCOMPARE(m_respuesta.sets, sets);
        }
        // The suspension ended with its scope. The bytes were only left waiting, not dropped.
        pollAndWait(link);
        QCOMPARE(m_respuesta.text(), QStringLiteral("QUIET"));
    }

    void nothingIsSentOnceQuitting()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QStringLiteral("kept"));
        const int echoes = m_edenvio.sets;
        link.setIsQuitting([] { return true; });
        // Refused before anything is touched, unlike a failed write, which still echoes the frame
        // and empties the reply field.
        QVERIFY(!link.SendCommand(wire("9<FS>X<FS>T")));
        QCOMPARE(m_pty.readAll(100), QByteArray());
        QCOMPARE(m_edenvio.sets, echoes);
        QCOMPARE(m_respuesta.text(), QStringLiteral("kept"));
        QVERIFY(m_pause.pauses.isEmpty());
    }

    void waitEndsOnAReply()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QString());
        QTimer poll;
        // WaitForReplyEnd only watches the field while events run; this timer does the reading.
        // Ticks that fall into an open window do nothing.
        connect(&poll, &QTimer::timeout, this, [&] { link.pollOnce(); });
        poll.start(20ms);
        QTimer::singleShot(50ms, this, [this] {
            m_pty.send(QByteArray("\x02"
                                  "D0\x1c"
                                  "1\x03"
                                  "01AB",
                                  10));
        });
        QCOMPARE(link.WaitForReplyEnd(5s), WaitResult::Ended);
        QCOMPARE(m_respuesta.text(), QStringLiteral("[STX]D0[FS]1[ETX]01AB"));
    }

    void waitTimesOutWhenTheFirstEtxIsTooEarly()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QString());
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { link.pollOnce(); });
        poll.start(20ms);
        // In the field this becomes "[STX]D[ETX]0109", with its ETX at index 7. The reply that
        // ends the wait in waitEndsOnAReply has it at index 13.
        m_pty.send(QByteArray("\x02"
                              "D\x03"
                              "0109",
                              7));
        QTimer::singleShot(100ms, this, [this] {
            m_pty.send(QByteArray("\x02"
                                  "DDDDDDDDDDD\x03",
                                  13));
        });
        // The second reply's ETX is far enough along, but only the first one in the field counts,
        // so the wait runs out. 400 ms leaves room for the send at 100 ms and the window that
        // reads it.
        QCOMPARE(link.WaitForReplyEnd(400ms), WaitResult::TimedOut);
        QVERIFY(m_respuesta.text().startsWith(QStringLiteral("[STX]D[ETX]0109")));
    }

    void waitTimesOutOnSilence()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        // Text without an ETX does not end the wait.
        m_respuesta.setText(QStringLiteral("[21]"));
        QCOMPARE(link.WaitForReplyEnd(150ms), WaitResult::TimedOut);
    }

    void waitEndsWhenQuitting()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QString());
        bool quitting = false;
        // Fires from the event loop that the wait itself runs, so the quitting test has to be
        // asked again during the wait, not just at its start.
        QTimer::singleShot(30ms, this, [&] { quitting = true; });
        QCOMPARE(link.WaitForReplyEnd(60s, [&] { return quitting; }), WaitResult::Quitting);
    }

    void waitTestsBeforeHandlingEvents()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QStringLiteral("typed text ETX"));
        // With no time at all the result is still Ended, because the field is tested before the
        // time limit. The bare word ETX, at index 11 and without brackets, is enough.
        QCOMPARE(link.WaitForReplyEnd(0ms), WaitResult::Ended);
    }

    void quittingWinsOverAnEndedReply()
    {
        PrinterLink link(m_port, m_edenvio, m_respuesta, m_pause);
        m_respuesta.setText(QStringLiteral("typed text ETX"));
        // The same text ends the wait in the test above, so this result shows that quitting is
        // asked first.
        QCOMPARE(link.WaitForReplyEnd(60s, [] { return true; }), WaitResult::Quitting);
    }
};

// Runs without a GUI application. The .moc include after it is needed because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(PrinterLinkTest)
#include "test_printerlink.moc"
