// Frame layout, checksum text, readable echo, traffic rendering, the end-of-reply test and
// the sequence rule.

#include "link/frame.h"
#include "link/sequencebyte.h"
#include "link/traffic.h"

#include <QTest>

using namespace fiscal;

namespace {
// Builds a byte array from numbers and characters mixed. Taking int lets values above 0x7F be
// listed without a narrowing error, and appending one by one keeps a 0x00, at which a C string
// would end.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}
const QByteArray kReportX = bytes({'9', 0x1C, 'X', 0x1C, 'T'});
} // namespace

// Each private slot is a test. Where a slot has a partner ending in _data, QTest runs the partner
// first and then calls the slot once per row; a QFETCH must repeat the column's name and exact
// type.
class FrameTest : public QObject {
    Q_OBJECT
private slots:
    // A frame is STX, the sequence byte, the payload, ETX and then the sum of those bytes in
    // capital hex, padded to four digits. Report X with sequence 68 gives 2 + 68 + 57 + 28 + 88 +
    // 28 + 84 + 3 = 358 = 0x166, sent as "0166".
    void frame_data()
    {
        QTest::addColumn<int>("sequence");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("echo");

        QTest::newRow("report X, sequence D")
            << 68 << kReportX << 0
            << bytes({0x02, 0x44, 0x39, 0x1C, 0x58, 0x1C, 0x54, 0x03, 0x30, 0x31, 0x36, 0x36})
            << "[STX]D9[FS]X[FS]T[ETX]0166";
        QTest::newRow("report X, sequence 35")
            << 35 << kReportX << 0 << bytes({0x02, 35}) + kReportX + bytes({0x03}) + "0145"
            << "[STX][35]9[FS]X[FS]T[ETX]0145";
        // 0x80 must be summed as 128: 2 + 68 + 128 + 3 = 201 = 0xC9. Added as a signed char it
        // would count as -128.
        QTest::newRow("zero-padded capital checksum")
            << 68 << bytes({0x80}) << 0 << bytes({0x02, 68, 0x80, 0x03}) + "00C9"
            << "[STX]D[128][ETX]00C9";
        // 537 is the fewest 'z' that push this sum past 0xFFFF: 537 * 122 + 75 = 65589 = 0x10035.
        // The fifth digit is kept, so the checksum can be longer than four bytes.
        QTest::newRow("five-digit checksum")
            << 70 << QByteArray(537, 'z') << 0
            << bytes({0x02, 70}) + QByteArray(537, 'z') + bytes({0x03}) + "10035"
            << "[STX]F" + QString(537, QLatin1Char('z')) + "[ETX]10035";
        QTest::newRow("empty payload is a seven-byte frame")
            << 32 << QByteArray() << 0 << bytes({0x02, 32, 0x03}) + "0025"
            << "[STX] [ETX]0025";
        QTest::newRow("STX and ETX inside the payload go out unchanged")
            << 50 << bytes({'A', 0x02, 0x03, 'B'}) << 0
            << bytes({0x02, 50, 'A', 0x02, 0x03, 'B', 0x03}) + "00BF"
            << "[STX]2A[STX][ETX]B[ETX]00BF";
        // The mask counts payload bytes from the end: the last 8 become stars in the echo, while
        // the frame and its sum, 1471 = 0x5BF, still carry the password.
        QTest::newRow("masked password: echo only")
            << 40 << bytes({0xBE, 0x1C}) + "ssid" + bytes({0x1C}) + "secret12" << 8
            << bytes({0x02, 40, 0xBE, 0x1C}) + "ssid" + bytes({0x1C}) + "secret12" + bytes({0x03})
                   + "05BF"
            << "[STX][40][190][FS]ssid[FS]********[ETX]05BF";
        // One star stands for one byte, not for each of the five characters of "[128]".
        QTest::newRow("mask of the whole payload")
            << 68 << bytes({0x80}) << 1 << bytes({0x02, 68, 0x80, 0x03}) + "00C9"
            << "[STX]D*[ETX]00C9";
    }
    void frame()
    {
        QFETCH(int, sequence);
        QFETCH(QByteArray, payload);
        QFETCH(int, mask);
        QFETCH(QByteArray, frame);
        QFETCH(QString, echo);
        const QByteArray built = buildFrame(sequence, payload);
        QCOMPARE(built, frame);
        // The payload length is handed over because an STX or ETX inside the payload has the same
        // value as the frame's own.
        QCOMPARE(renderFrameEcho(built, payload.size(), mask), echo);
    }

    void render_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("readable");
        QTest::newRow("framed reply")
            << bytes({0x02, 0x41, 0x1C, 0x42, 0x03}) << "[STX]A[FS]B[ETX]";
        // 0x2C to 0x7A and the space show as themselves; the neighbours 0x2B and 0x7B already turn
        // into numbers, and so does 0x21.
        QTest::newRow("borders of the readable range")
            << bytes({0x00, 0x7F, 0xFF, 0x21, 0x2B, 0x7B, 0x2C, 0x7A, 0x20})
            << "[0][127][255][33][43][123],z ";
        QTest::newRow("brackets and backslash as themselves")
            << QByteArray("[\\]^_`@") << "[\\]^_`@";
        QTest::newRow("control bytes")
            << bytes({0x01, 0x04, 0x0D, 0x1B, 0x1D, 0x1F}) << "[1][4][13][27][29][31]";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void render()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, readable);
        QCOMPARE(RenderTraffic(input), readable);
    }

    // The first "ETX" must start at position 10 or later, counted from 1. In the first row
    // "[STX]D0[FS]1[" takes 13 characters, so ETX starts at 14. The checksum plays no part: 01AB
    // is not the sum of that row's bytes.
    void replyEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ended");
        QTest::newRow("ETX at 14")
            << RenderTraffic(bytes({0x02, 0x44, 0x30, 0x1C, 0x31, 0x03, 0x30, 0x31, 0x41, 0x42}))
            << true;
        QTest::newRow("ETX at 8 keeps waiting")
            << RenderTraffic(bytes({0x02, 0x44, 0x03, 0x30, 0x31, 0x30, 0x39})) << false;
        // The first ETX starts at 8, and the search does not go on to the one beyond 10.
        QTest::newRow("a later ETX does not count")
            << "[STX]D[ETX]0109[STX]DDDDDDDDDD[ETX]" << false;
        QTest::newRow("exactly position 10") << "123456789ETX" << true;
        QTest::newRow("position 9") << "12345678ETX" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("NAK only") << "[21]" << false;
        QTest::newRow("typed letters count like received ones") << "typed by hand ETX" << true;
        QTest::newRow("lower case does not count") << "abcdefghijklm etx" << false;
    }
    void replyEnd()
    {
        QFETCH(QString, text);
        QFETCH(bool, ended);
        QCOMPARE(replyEnded(text), ended);
    }

    void receivedText_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("arriving");
        QTest::addColumn<qsizetype>("maxLength");
        QTest::addColumn<QString>("text");

        const QString mark = QString::fromUtf16(kReceivedCutMark);
        QTest::newRow("appended while it fits")
            << "[STX]A" << bytes({0x1C, 'B', 0x03}) << qsizetype(20) << "[STX]A[FS]B[ETX]";
        QTest::newRow("exactly the bound")
            << "0123456789" << QByteArray("abcde") << qsizetype(15) << "0123456789abcde";
        QTest::newRow("one more: the start goes behind the mark")
            << "0123456789" << QByteArray("abcdef") << qsizetype(15) << mark + "123456789abcdef";
        QTest::newRow("what came alone is longer than the bound")
            << "old" << QByteArray("abcdefghij") << qsizetype(4) << mark + "ghij";
        QTest::newRow("the mark is not counted and not repeated")
            << mark + "abcd" << QByteArray("ef") << qsizetype(4) << mark + "cdef";
        // "xxxxxxxx[STX]A[ETX]" has 19 characters. The last 10 would be "STX]A[ETX]", so the
        // broken "STX]" is dropped too and 6 remain.
        QTest::newRow("a readable form cut in two goes whole")
            << "xxxxxxxx" << bytes({0x02, 'A', 0x03}) << qsizetype(10) << mark + "A[ETX]";
        // "a[255]bcdef" has 11 characters. The last 8 would begin with "55]", which could be
        // misread as received text, so only 5 remain.
        QTest::newRow("a number cut in two goes whole")
            << "" << bytes({'a', 255, 'b', 'c', 'd', 'e', 'f'}) << qsizetype(8) << mark + "bcdef";
        QTest::newRow("a cut at a readable form's start keeps it")
            << "" << bytes({'a', 0x1C, 'b'}) << qsizetype(5) << mark + "[FS]b";
    }
    // "Recibido" shows a bounded tail once what came since the last send grows long; a reply
    // that fits reads as it always did, so that its end test reads the same.
    void receivedText()
    {
        QFETCH(QString, shown);
        QFETCH(QByteArray, arriving);
        QFETCH(qsizetype, maxLength);
        QFETCH(QString, text);
        QCOMPARE(appendReceivedText(shown, RenderTraffic(arriving), maxLength), text);
    }

    // A printer that talks for an hour without a send: the field never holds more than the
    // bound and the mark, and always ends with what came last.
    void receivedTextStaysBounded()
    {
        QString shown;
        QByteArray last;
        // The ticks together must exceed the bound, or the mark checked after the loop would not
        // appear. Each adds at least the 10 characters of "0[FS][ETX]".
        for (int tick = 0; tick < 20000; ++tick) {
            last = QByteArray::number(tick) + bytes({0x1C, 0x03});
            shown = appendReceivedText(shown, RenderTraffic(last));
            QVERIFY(shown.size() <= kReceivedShownLength + 3);
        }
        QVERIFY(shown.startsWith(QString::fromUtf16(kReceivedCutMark)));
        QVERIFY(shown.endsWith(RenderTraffic(last)));
    }

    void sequenceRule()
    {
        SequenceByte sequence;
        QList<int> series;
        int previous = 0;
        int wraps = 0;
        for (int i = 0; i < 200; ++i) {
            const int value = sequence.advance();
            QVERIFY2(value >= 32 && value <= 70, qPrintable(QString::number(value)));
            QCOMPARE(sequence.value(), value);
            // The first value has no predecessor to compare with. After 70 the next value is held
            // only to the range; otherwise it must be one higher.
            if (i > 0) {
                if (previous == 70)
                    ++wraps;
                else
                    QCOMPARE(value, previous + 1);
            }
            previous = value;
            series.append(value);
        }
        // A run within 32 to 70 has at most 39 values, so 200 values need at least six runs, hence
        // five wraps; two is a loose floor.
        QVERIFY(wraps >= 2);

        // Every run draws the same series.
        SequenceByte again;
        // The second object must start the series afresh although the first has already advanced
        // 200 times, so state shared between objects would fail here.
        for (const int value : series)
            QCOMPARE(again.advance(), value);
    }

    void sequenceSeriesIsFixed()
    {
        // The generator is our own, so the series is the same with every compiler and library.
        SequenceByteGenerator generator;
        QList<quint32> draws;
        for (int i = 0; i < 8; ++i)
            draws.append(generator.drawBelow(80));
        // Changing the generator's starting state or arithmetic changes these numbers.
        QCOMPARE(draws, (QList<quint32>{13, 35, 35, 30, 19, 48, 61, 30}));
    }

    void drawsAreUniform()
    {
        SequenceByteGenerator generator;
        QList<int> counts(80, 0);
        const int n = 80 * 2000;
        for (int i = 0; i < n; ++i)
            ++counts[static_cast<int>(generator.drawBelow(80))];
        // Each value is expected 2000 times with a standard deviation of about 44, so the limits
        // lie more than six deviations away. The fixed series gives the same counts on each run.
        for (const int c : counts)
            QVERIFY2(c > 1700 && c < 2300, qPrintable(QString::number(c)));
    }
};

QTEST_GUILESS_MAIN(FrameTest)
#include "test_frame.moc"
