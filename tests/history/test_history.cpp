// The history on its own: the verdict on replies, the bound on what it keeps, the texts of
// its rows.

#include "history/historytext.h"
#include "history/replycheck.h"
#include "history/traffichistory.h"
#include "history/trafficmodel.h"
#include "link/frame.h"

#include <QSignalSpy>
#include <QTest>
#include <optional>

using fiscal::ReplyVerdict;
using fiscal::TrafficHistory;

namespace {

template <qsizetype N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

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

    const auto row = qsizetype(sizeof(fiscal::TrafficRow));
    QTest::newRow("three rows at most") << qsizetype(3) << fiscal::kHistoryMaxBytes << 5 << 1 << 3;
    QTest::newRow("two rows' worth of bytes")
        << fiscal::kHistoryMaxRows << 2 * (row + 4000) << 5 << 4000 << 2;
    QTest::newRow("a row bigger than the bound goes too")
        << fiscal::kHistoryMaxRows << qsizetype(1000) << 2 << 2000 << 0;
    QTest::newRow("the console's own bound of 10,000 rows")
        << fiscal::kHistoryMaxRows << fiscal::kHistoryMaxBytes << 10'003 << 1 << 10'000;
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

    TrafficHistory history([] { return kStart; }, {maxRows, maxBytes});
    fiscal::TrafficModel model(history);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < written; ++i) {
        QByteArray data(writeSize, 'x');
        data.replace(0, std::min(writeSize, 8),
                     QByteArray::number(i).leftJustified(8, ' ').left(writeSize));
        history.recordWrite(data);
    }
    QCOMPARE(history.size(), held);
    QCOMPARE(model.rowCount(), held);
    QCOMPARE(history.droppedRows(), written - held);
    QCOMPARE(removed.size(), written - held);
    QVERIFY(history.heldBytes() <= maxBytes);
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
    history.frameSent(40, frame, payload.size(), 8);
    const fiscal::TrafficRow &row = history.row(0);
    QVERIFY(!row.bytes.contains("clave"));
    QCOMPARE(fiscal::dataText(row, fiscal::DataForm::Readable),
             fiscal::renderFrameEcho(frame, payload.size(), 8));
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
    history.bytesReceived("0\x03");
    QCOMPARE(history.size(), 3);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(history.row(1).bytes, QByteArray("\x02"
                                              "20\x03"));
    QCOMPARE(fiscal::checkText(history.row(1)), QStringLiteral("sin formato de trama"));
    history.bytesReceived(fiscal::checksumText("\x02"
                                               "20\x03"));
    QCOMPARE(fiscal::checkText(history.row(1)), QStringLiteral("correcta"));
    history.recordWrite("SS");
    history.bytesReceived("x");
    history.portClosed(QStringLiteral("/dev/x"));
    history.bytesReceived("y");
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
        const TrafficHistory::SenderScope sender(history, QStringLiteral("SET WIFI"));
        history.frameNotSent(41, frame, payload.size(), 8, QStringLiteral("Unable to write port"));
    }
    {
        const TrafficHistory::SenderScope sender(history, QStringLiteral("INT S"));
        history.recordNotWritten("SS", QStringLiteral("puerto cerrado"));
    }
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
    QCOMPARE(fiscal::rowLine(notWritten, fiscal::DataForm::Readable),
             QStringLiteral("09:30:00.000\tNo enviado sin trama (INT S)\tSS\tpuerto cerrado"));
    QCOMPARE(fiscal::rowLine(notWritten, fiscal::DataForm::Hex),
             QStringLiteral("09:30:00.000\tNo enviado sin trama (INT S)\t53 53\tpuerto cerrado"));

    QCOMPARE(history.row(3).kind, fiscal::TrafficKind::Received);
    QCOMPARE(fiscal::checkText(history.row(3)), QStringLiteral("correcta"));
    QCOMPARE(fiscal::rowLine(history.row(4), fiscal::DataForm::Readable),
             QStringLiteral("09:30:00.000\tPuerto\tdesconectado: /dev/ttyUSB0\t"));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
