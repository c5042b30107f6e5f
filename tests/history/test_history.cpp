// The history on its own: the verdict on replies, the bound on what it keeps, the texts of
// its rows.

#include "history/historytext.h"
#include "history/replycheck.h"
#include "history/traffichistory.h"
#include "history/trafficmodel.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <optional>
#include <thread>

using fiscal::ReplyVerdict;
using fiscal::TrafficHistory;

namespace {

// N counts the literal's closing zero, hence N - 1. Taking the length from the type also keeps
// zero bytes inside the literal, where a plain const char pointer would stop.
template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The histories here get this fixed time as their clock, so a row's whole line can be compared,
// its 09:30:00.000 included.
const QDateTime kStart(QDate(2024, 3, 5), QTime(9, 30, 0));

} // namespace

Q_DECLARE_METATYPE(ReplyVerdict)
Q_DECLARE_METATYPE(std::optional<int>)

class TestHistory final : public QObject {
    Q_OBJECT

private slots:
    void replyCheck_data();
    void replyCheck();
    void bound_data();
    void bound();
    void maskedBytesNeverKept();
    void replyGrowsUntilNextWrite();
    void whatDidNotLeave();
    void lossOncePerBurst_data();
    void lossOncePerBurst();
    void aFloodFromThePrinter();
    void unframedOutcomes_data();
    void unframedOutcomes();
    void aFrameSentInPart();
};

void TestHistory::replyCheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<std::optional<int>>("sent");
    QTest::addColumn<ReplyVerdict>("verdict");

    const QByteArray status = bytes("0600\x1c"
                                    "0000");
    const QByteArray good = fiscal::buildFrame(68, status);
    QTest::newRow("built like our frames")
        << good << std::optional<int>(68) << ReplyVerdict::Correct;
    QTest::newRow("empty payload")
        << fiscal::buildFrame(35, {}) << std::optional<int>(35) << ReplyVerdict::Correct;
    QTest::newRow("five-digit checksum") << fiscal::buildFrame(70, QByteArray(537, 'z'))
                                         << std::optional<int>(70) << ReplyVerdict::Correct;
    const QByteArray capital = fiscal::buildFrame(68, bytes("\x80"));
    QTest::newRow("small hexadecimal letters add up too")
        << capital.chopped(4) + capital.right(4).toLower() << std::optional<int>(68)
        << ReplyVerdict::Correct;
    QByteArray wrongSum = good;
    wrongSum[wrongSum.size() - 1] = wrongSum.back() == '0' ? '1' : '0';
    QTest::newRow("last digit off")
        << wrongSum << std::optional<int>(68) << ReplyVerdict::WrongChecksum;
    QByteArray changedPayload = good;
    changedPayload[3] = '7';
    QTest::newRow("a payload byte changed")
        << changedPayload << std::optional<int>(68) << ReplyVerdict::WrongChecksum;
    QTest::newRow("wrong sum and another sequence")
        << wrongSum << std::optional<int>(40) << ReplyVerdict::WrongChecksum;
    QTest::newRow("another sequence")
        << good << std::optional<int>(69) << ReplyVerdict::OtherSequenceByte;
    QTest::newRow("no frame sent before")
        << good << std::optional<int>() << ReplyVerdict::OtherSequenceByte;
    QTest::newRow("ACK alone") << bytes("\x06") << std::optional<int>(68)
                               << ReplyVerdict::NotFramed;
    QTest::newRow("ACK before the frame")
        << bytes("\x06") + good << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("three checksum digits")
        << good.chopped(1) << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("nine checksum digits")
        << good + "00000" << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("bytes after the checksum")
        << good + "\r" << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("STX and ETX only") << bytes("\x02\x03"
                                               "0005")
                                      << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("cut before its checksum")
        << good.chopped(4) << std::optional<int>(68) << ReplyVerdict::NotFramed;
    QTest::newRow("nothing") << QByteArray() << std::optional<int>(68) << ReplyVerdict::NotFramed;
}

void TestHistory::replyCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(std::optional<int>, sent);
    QFETCH(ReplyVerdict, verdict);
    QCOMPARE(fiscal::checkReply(reply, sent), verdict);
}

void TestHistory::bound_data()
{
    QTest::addColumn<qsizetype>("maxRows");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("writeSize");
    QTest::addColumn<int>("held");

    // What a row takes besides its data; the bound two lines down is set so that two rows of 4000
    // bytes fit exactly.
    const auto row = qsizetype(sizeof(fiscal::TrafficRow));
    QTest::newRow("three rows at most") << qsizetype(3) << fiscal::kHistoryMaxBytes << 5 << 1 << 3;
    QTest::newRow("two rows' worth of bytes")
        << fiscal::kHistoryMaxRows << 2 * (row + 4000) << 5 << 4000 << 2;
    // One row takes more than the whole bound, so even the newest is dropped and the history ends
    // up empty.
    QTest::newRow("a row bigger than the bound goes too")
        << fiscal::kHistoryMaxRows << qsizetype(1000) << 2 << 2000 << 0;
    QTest::newRow("the console's own bound of 10,000 rows")
        << fiscal::kHistoryMaxRows << fiscal::kHistoryMaxBytes << 10'003 << 1 << 10'000;
    // Fifteen and not sixteen: the data of sixteen such rows fills 16 MiB before anything else a
    // row takes is counted.
    QTest::newRow("the console's own bound of 16 MB")
        << fiscal::kHistoryMaxRows << fiscal::kHistoryMaxBytes << 20 << 1024 * 1024 << 15;
}

// The oldest rows go; the table follows row by row and the count of dropped rows adds up.
void TestHistory::bound()
{
    QFETCH(qsizetype, maxRows);
    QFETCH(qsizetype, maxBytes);
    QFETCH(int, written);
    QFETCH(int, writeSize);
    QFETCH(int, held);

    // The model is declared after the history it is built on, so it is destroyed first.
    TrafficHistory history([] { return kStart; }, {maxRows, maxBytes});
    fiscal::TrafficModel model(history);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < written; ++i) {
        QByteArray data(writeSize, 'x');
        // Each write starts with its number padded to 8 characters, so the rows can be told apart
        // later; a one-byte write keeps only the first digit.
        data.replace(0, std::min(writeSize, 8),
                     QByteArray::number(i).leftJustified(8, ' ').left(writeSize));
        history.recordWrite(data);
    }
    QCOMPARE(history.size(), held);
    QCOMPARE(model.rowCount(), held);
    QCOMPARE(history.droppedRows(), written - held);
    // One signal for each dropped row: rows removed in batches would give a smaller count.
    QCOMPARE(removed.size(), written - held);
    QVERIFY(history.heldBytes() <= maxBytes);
    // An empty history has no row 0 to look at. With 5 written and 2 held, row 0 must start with
    // "3 "; the space keeps 3 from matching 30. Writes under 8 bytes may have no room for it and
    // pass unchecked.
    if (held > 0) {
        // The first row held is the oldest not dropped.
        QVERIFY(history.row(0).bytes.startsWith(QByteArray::number(written - held) + ' ')
                || writeSize < 8);
    }
}

// What the echo masks is never held: the history keeps only "*" in its place.
void TestHistory::maskedBytesNeverKept()
{
    TrafficHistory history([] { return kStart; });
    const QByteArray payload = bytes("\xbe\x1c"
                                     "casa\x1c"
                                     "clave123");
    const QByteArray frame = fiscal::buildFrame(40, payload);
    // The last argument counts masked bytes back from the end of the payload: 8 covers clave123.
    history.frameSent(40, frame, payload.size(), 8);
    const fiscal::TrafficRow &row = history.row(0);
    QVERIFY(!row.bytes.contains("clave"));
    // The row holds stars already, yet must read the same as the echo made from the real frame.
    QCOMPARE(fiscal::dataText(row, fiscal::DataForm::Readable),
             fiscal::renderFrameEcho(frame, payload.size(), 8));
    // 1C is the separator before the secret and 03 the ETX after it, so exactly the eight bytes
    // between them are starred.
    QVERIFY(fiscal::dataText(row, fiscal::DataForm::Hex).contains("1C ** ** ** ** ** ** ** ** 03"));
}

// Bytes between two writes make one reply row, whatever else is recorded meanwhile; a write
// or a port change ends it.
void TestHistory::replyGrowsUntilNextWrite()
{
    TrafficHistory history([] { return kStart; });
    fiscal::TrafficModel model(history);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    history.frameSent('2', fiscal::buildFrame('2', "9"), 1, 0);
    history.bytesReceived("\x02"
                          "2");
    history.recordMessage(QStringLiteral("Sin respuesta de la impresora"));
    // The reply in row 1 grows although the message has taken row 2: new bytes go to the open
    // reply, not to the last row.
    history.bytesReceived("0\x03");
    QCOMPARE(history.size(), 3);
    // Only the growth of a row counts here; the first bytes of the reply came in as a new row.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(history.row(1).bytes, QByteArray("\x02"
                                              "20\x03"));
    QCOMPARE(fiscal::checkText(history.row(1)), QStringLiteral("sin formato de trama"));
    // The sum 2 + 50 + 48 + 3 is 103, so 0067 arrives. The verdict follows the bytes held so far
    // and turns to correct, as '2' is also the sequence of the frame sent.
    history.bytesReceived(fiscal::checksumText("\x02"
                                               "20\x03"));
    QCOMPARE(fiscal::checkText(history.row(1)), QStringLiteral("correcta"));
    history.recordWrite("SS");
    history.bytesReceived("x");
    history.portClosed(QStringLiteral("/dev/x"));
    history.bytesReceived("y");
    // After the first three rows come the write, x, the port closing and y.
    QCOMPARE(history.size(), 7);
    QCOMPARE(history.row(4).bytes, QByteArray("x"));
    QCOMPARE(history.row(6).bytes, QByteArray("y"));
}

// A frame or unframed bytes that did not leave get rows of their own with the reason; a secret
// stays out as in a frame sent, and the reply that follows is checked against the frame that
// was sent before, the only one it can answer. A device that went away is told apart from a
// port closed.
void TestHistory::whatDidNotLeave()
{
    TrafficHistory history([] { return kStart; });
    history.frameSent(40, fiscal::buildFrame(40, "9"), 1, 0);
    const QByteArray payload = bytes("\xbe\x1c"
                                     "casa\x1c"
                                     "clave123");
    const QByteArray frame = fiscal::buildFrame(41, payload);
    {
        // Rows recorded while this object lives carry its name; the braces end it before the next
        // sender begins.
        const TrafficHistory::SenderScope sender(history, QStringLiteral("SET WIFI"));
        history.frameNotSent(41, frame, payload.size(), 8, QStringLiteral("Unable to write port"));
    }
    {
        const TrafficHistory::SenderScope sender(history, QStringLiteral("INT S"));
        history.recordNotWritten("SS", QStringLiteral("puerto cerrado"));
    }
    // Sequence 40 is that of row 0. The reply is judged correct below only if the unsent frame 41
    // did not take its place as the one to answer.
    const QByteArray reply = fiscal::buildFrame(40, bytes("0600\x1c"
                                                          "0000"));
    history.bytesReceived(reply);
    history.portVanished(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(history.size(), 5);

    const fiscal::TrafficRow &notSent = history.row(1);
    QCOMPARE(fiscal::directionText(notSent), QStringLiteral("No enviado (SET WIFI)"));
    QVERIFY(!notSent.bytes.contains("clave"));
    QCOMPARE(fiscal::dataText(notSent, fiscal::DataForm::Readable),
             fiscal::renderFrameEcho(frame, payload.size(), 8));
    QVERIFY(
        fiscal::dataText(notSent, fiscal::DataForm::Hex).contains("1C ** ** ** ** ** ** ** ** 03"));
    QCOMPARE(fiscal::checkText(notSent), QStringLiteral("Unable to write port"));

    const fiscal::TrafficRow &notWritten = history.row(2);
    // Four fields parted by tabs: time, direction with the sender, data, and the check, where a
    // row that did not leave shows its reason.
    QCOMPARE(fiscal::rowLine(notWritten, fiscal::DataForm::Readable),
             QStringLiteral("09:30:00.000\tNo enviado sin trama (INT S)\tSS\tpuerto cerrado"));
    QCOMPARE(fiscal::rowLine(notWritten, fiscal::DataForm::Hex),
             QStringLiteral("09:30:00.000\tNo enviado sin trama (INT S)\t53 53\tpuerto cerrado"));

    QCOMPARE(history.row(3).kind, fiscal::TrafficKind::Received);
    QCOMPARE(fiscal::checkText(history.row(3)), QStringLiteral("correcta"));
    // A port row has no check, so its line ends in a tab and an empty field.
    QCOMPARE(fiscal::rowLine(history.row(4), fiscal::DataForm::Readable),
             QStringLiteral("09:30:00.000\tPuerto\tdesconectado: /dev/ttyUSB0\t"));
}

void TestHistory::lossOncePerBurst_data()
{
    // Each event: "r<bytes>" received, "l<n>" the first loss of a burst, "m<n>" a loss that goes
    // on with the burst, "w" an unframed write. Each row: its direction and data as a line shows
    // them (without the time).
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("rows");
    const QString tail =
        QStringLiteral(": la impresora envió más de lo que la consola alcanza a leer");
    QTest::newRow("one burst, one row that adds up")
        << QStringList{"rAB", "l100", "rCD", "m50", "rEF", "m25"}
        << QStringList{"Recibido\tAB\tsin formato de trama",
                       "Recibido\tse perdieron 175 bytes" + tail + "\t",
                       "Recibido\tCDEF\tsin formato de trama"};
    QTest::newRow("two bursts, two rows")
        << QStringList{"rAB", "l10", "rCD", "l20"}
        << QStringList{"Recibido\tAB\tsin formato de trama",
                       "Recibido\tse perdieron 10 bytes" + tail + "\t",
                       "Recibido\tCD\tsin formato de trama",
                       "Recibido\tse perdieron 20 bytes" + tail + "\t"};
    QTest::newRow("one byte") << QStringList{"l1"}
                              << QStringList{"Recibido\tse perdió 1 byte" + tail + "\t"};
    QTest::newRow("a write between")
        << QStringList{"l5", "w", "m5"}
        << QStringList{"Recibido\tse perdieron 10 bytes" + tail + "\t", "Enviado sin trama\tSS\t"};
}

// The bytes a full input queue dropped are one row per flood, where they were lost: after the
// bytes taken before them. Bytes taken after the loss start a reply row of their own, since
// they do not follow on what came before it.
void TestHistory::lossOncePerBurst()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, rows);
    TrafficHistory history([] { return kStart; });
    fiscal::TrafficModel model(history);
    for (const QString &event : std::as_const(events)) {
        const QString rest = event.mid(1);
        switch (event.at(0).toLatin1()) {
        case 'r':
            history.bytesReceived(rest.toLatin1());
            break;
        case 'l':
            history.bytesLost(rest.toLongLong(), false);
            break;
        case 'm':
            history.bytesLost(rest.toLongLong(), true);
            break;
        case 'w':
            history.recordWrite("SS");
            break;
        }
    }
    QStringList shown;
    for (qsizetype i = 0; i < history.size(); ++i)
        shown.append(fiscal::rowLine(history.row(i), fiscal::DataForm::Readable).section('\t', 1));
    QCOMPARE(shown, rows);
    QCOMPARE(model.rowCount(), int(rows.size()));
}

// A printer on a pseudo-terminal floods the line while the poll ticks: the history keeps what
// the port's queue held and one row that says how much was dropped, and every byte the printer
// sent is either in a reply row or counted in that row.
void TestHistory::aFloodFromThePrinter()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    RecordingReporter reporter;
    RecordingPause pause;
    fiscal::StringHolder edenvio;
    fiscal::StringHolder respuesta;
    fiscal::SerialLink serial(reporter);
    fiscal::PrinterLink link(serial, edenvio, respuesta, pause);
    TrafficHistory history([] { return kStart; });
    serial.setTrafficObserver(&history);
    link.setTrafficObserver(&history);
    serial.OpenPort(printer.devicePath());
    QVERIFY(serial.isOpen());
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&link] { link.pollOnce(); });
    poll.start(200);

    constexpr qint64 kSent = qint64(8) * 1024 * 1024;
    std::atomic<bool> written{false};
    std::thread flood([&] {
        printer.send(QByteArray(kSent, 'F'));
        written = true;
    });
    qint64 received = 0;
    qint64 lost = 0;
    qsizetype lossRows = 0;
    const auto count = [&] {
        received = 0;
        lost = 0;
        lossRows = 0;
        for (qsizetype i = 0; i < history.size(); ++i) {
            received += history.row(i).kind == fiscal::TrafficKind::Received
                            ? history.row(i).bytes.size()
                            : 0;
            if (history.row(i).kind == fiscal::TrafficKind::Lost) {
                lost += history.row(i).lost;
                ++lossRows;
            }
        }
        return written && received + lost == kSent;
    };
    QTRY_VERIFY_WITH_TIMEOUT(count(), 30000);
    flood.join();
    QVERIFY2(lost > 0, QByteArray::number(received));
    // A flood of a few tenths of a second is one burst, one row however many takes it lost in
    // (lossOncePerBurst): a second row only if the flood itself paused for a whole tick.
    QVERIFY(lossRows >= 1);
    qint64 shown = 0;
    for (qsizetype row = 0; row < history.size(); ++row) {
        if (history.row(row).kind != fiscal::TrafficKind::Lost)
            continue;
        QCOMPARE(fiscal::rowLine(history.row(row), fiscal::DataForm::Readable),
                 QStringLiteral("09:30:00.000\tRecibido\tse perdieron %1 bytes: la impresora "
                                "envió más de lo que la consola alcanza a leer\t")
                     .arg(history.row(row).lost));
        shown += history.row(row).lost;
    }
    QCOMPARE(shown, lost);
    QVERIFY(reporter.messages.isEmpty());
    QVERIFY(serial.isOpen());
}

Q_DECLARE_METATYPE(fiscal::WriteResult)

void TestHistory::unframedOutcomes_data()
{
    QTest::addColumn<fiscal::WriteResult>("result");
    QTest::addColumn<qsizetype>("left");
    QTest::addColumn<QString>("line");
    using fiscal::WriteResult;
    QTest::newRow("written") << WriteResult::Written << qsizetype(4)
                             << "Enviado sin trama (INT S)\tSSSS\t";
    QTest::newRow("no port") << WriteResult::NoPort << qsizetype(0)
                             << "No enviado sin trama (INT S)\tSSSS\tpuerto cerrado";
    QTest::newRow("nothing left") << WriteResult::Failed << qsizetype(0)
                                  << "No enviado sin trama (INT S)\tSSSS\tUnable to write port";
    QTest::newRow("part of it left")
        << WriteResult::Partial << qsizetype(3)
        << "Enviado en parte sin trama (INT S)\tSSSS\tenviado en parte: 3 de 4 bytes";
}

// Unframed bytes are recorded as their write came out; what left in part is never "No enviado".
void TestHistory::unframedOutcomes()
{
    QFETCH(fiscal::WriteResult, result);
    QFETCH(qsizetype, left);
    QFETCH(QString, line);
    TrafficHistory history([] { return kStart; });
    const TrafficHistory::SenderScope sender(history, QStringLiteral("INT S"));
    history.recordUnframed("SSSS", {result, left, 4});
    QCOMPARE(history.size(), 1);
    QCOMPARE(fiscal::rowLine(history.row(0), fiscal::DataForm::Readable).section('\t', 1), line);
}

// A frame cut by the write's time-out: a row of its own that says how much left, its secret
// masked as in any frame; the printer got no whole frame, so a reply that follows is checked
// against the frame sent before.
void TestHistory::aFrameSentInPart()
{
    TrafficHistory history([] { return kStart; });
    history.frameSent(40, fiscal::buildFrame(40, "9"), 1, 0);
    const QByteArray payload = bytes("\xbe\x1c"
                                     "casa\x1c"
                                     "clave123");
    const QByteArray frame = fiscal::buildFrame(41, payload);
    {
        const TrafficHistory::SenderScope sender(history, QStringLiteral("SET WIFI"));
        history.frameSentInPart(41, frame, payload.size(), 8, 10);
    }
    history.bytesReceived(fiscal::buildFrame(40, bytes("0600\x1c"
                                                       "0000")));
    QCOMPARE(history.size(), 3);
    const fiscal::TrafficRow &part = history.row(1);
    QCOMPARE(fiscal::directionText(part), QStringLiteral("Enviado en parte (SET WIFI)"));
    QVERIFY(!part.bytes.contains("clave"));
    QCOMPARE(fiscal::dataText(part, fiscal::DataForm::Readable),
             fiscal::renderFrameEcho(frame, payload.size(), 8));
    QCOMPARE(fiscal::checkText(part),
             QStringLiteral("enviado en parte: 10 de %1 bytes").arg(frame.size()));
    QCOMPARE(fiscal::checkText(history.row(2)), QStringLiteral("correcta"));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
