// The stand-in printer's frame splitting and replies, driven byte for byte.

#include "printercore.h"

#include <QRegularExpression>
#include <QTest>

using fiscal::sim::FaultPlan;
using fiscal::sim::PrinterCore;
using fiscal::sim::PrinterOutput;

// Checks the simulated printer without a port or an event loop: bytes go straight into a core, and
// the reply bytes and log lines it returns are judged. Frames are built, replies taken apart and
// verdicts reached by helpers with their own byte sum, so a mistake in the simulator's framing
// cannot hide itself. Tests that need a printer create their own core with a fixed clock, so they
// depend neither on each other nor on today's date. Within one test the core keeps its state, such
// as unfinished input, the frame count and the report number, so the order of feeds matters there.
// Declaring the fault plan as a metatype lets it be a column of a data table.
Q_DECLARE_METATYPE(FaultPlan)

namespace {

const QByteArray kSerial = "XQZ4302718";

// Frames are built here with a plain byte sum, not with the code under test.
QByteArray frame(char sequence, const QByteArray &payload)
{
    // The sum covers everything from STX to ETX, both included, so the checksum text can only be
    // added once these bytes are complete.
    QByteArray bytes = '\x02' + QByteArray(1, sequence) + payload + '\x03';
    uint sum = 0;
    // The cast matters where char is signed: a byte such as 0x80 or 0xBB would otherwise lower the
    // sum instead of adding 128 or 187.
    for (const char c : bytes)
        sum += uchar(c);
    // Padding fills up to four digits but does not cut longer sums. For sequence D and payload 9,
    // FS, X, FS, T the sum is 2+68+57+28+88+28+84+3 = 358, written "0166".
    return bytes + QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

// Joins with FS between the parts only, so a single part carries no separator and an empty last
// part leaves a trailing one.
QByteArray fields(const QByteArrayList &parts)
{
    return parts.join('\x1C');
}

// One frame of a reply stream. A default one counts as malformed, which is what parseReplies()
// hands back for bytes it cannot take apart.
struct Reply {
    char sequence = 0;
    QList<QByteArray> fields;
    bool wellFormed = false;
};

// Splits a reply stream into frames; a frame is well formed when its checksum
// text is the byte sum as at least four upper-case hex digits.
QList<Reply> parseReplies(QByteArray stream)
{
    QList<Reply> replies;
    while (!stream.isEmpty()) {
        Reply r;
        const qsizetype etx = stream.indexOf('\x03');
        // An ETX before index 2 leaves no room for STX and a sequence byte; a missing ETX gives -1
        // and ends here too. The default Reply is added so that the caller sees a failed frame
        // instead of a shorter, seemingly good list.
        if (stream[0] != '\x02' || etx < 2)
            return replies << r;
        // Rebuilds the whole frame from the sequence byte and payload found and compares it with
        // the stream, which checks digits, letter case and padding at once. The payload ends at
        // the first ETX, so a reply with an ETX inside its payload would count as malformed.
        const QByteArray expected = frame(stream[1], stream.mid(2, etx - 2));
        r.wellFormed = stream.startsWith(expected);
        r.sequence = stream[1];
        r.fields = stream.mid(2, etx - 2).split('\x1C');
        replies << r;
        // After a bad checksum the end of the frame is unknown, so the rest of the stream is
        // dropped. This also guarantees that the loop ends.
        stream.remove(0, r.wellFormed ? expected.size() : stream.size());
    }
    return replies;
}

QDateTime fixedNow(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(10, 30, 5));
}

// The clock is a callback that holds its own copy of the time, so the core sees the same moment
// however often it asks. The month-bound guard codes rely on this.
PrinterCore coreAt(QDateTime now)
{
    return PrinterCore(kSerial, [now] { return now; });
}

// The verdict a console gives a reply to the frame sent with sequence byte `sent`, worked out
// here on its own: STX, a sequence byte, a payload, ETX and the byte sum of all of them as four
// or more hexadecimal digits.
QString verdict(const QByteArray &reply, char sent)
{
    // The checks run from coarse to fine and the first failure names the verdict. A reply with a
    // wrong sequence byte is therefore reported as such only if its checksum fits that wrong byte.
    if (reply.isEmpty())
        return QStringLiteral("sin respuesta");
    // The last ETX is taken, so control bytes inside the payload do not end the frame early;
    // whatever follows it must be the checksum text alone.
    const qsizetype etx = reply.lastIndexOf('\x03');
    const QByteArray digits = reply.mid(etx + 1);
    bool hex = digits.size() >= 4;
    // The conversion writes its success back into hex, so four characters that are not hexadecimal
    // fail the format check below and not the sum check.
    const uint written = hex ? digits.toUInt(&hex, 16) : 0;
    if (reply[0] != '\x02' || etx < 2 || !hex)
        return QStringLiteral("sin formato de trama");
    uint sum = 0;
    for (const char c : reply.first(etx + 1))
        sum += uchar(c);
    if (written != sum)
        return QStringLiteral("suma incorrecta");
    if (reply[1] != sent)
        return QStringLiteral("secuencia distinta");
    return QStringLiteral("correcta");
}

// Payload of a rate change: the code r, three rates and the guard code. The code is passed in as
// it is, so a test can pair rates with a code that does not belong to them.
QByteArray rateChange(const QByteArray &t1, const QByteArray &t2, const QByteArray &t3,
                      const QByteArray &code)
{
    return fields({"r", t1, t2, t3, code});
}

} // namespace

// QTest runs each private slot as a test, and a slot whose name ends in _data fills the table for
// the slot without that ending. Column names must match the QFETCH variable names.
class TestPrinterCore : public QObject {
    Q_OBJECT

private slots:
    // 0x29B1 is the published check value of this CRC variant for the text "123456789"; the guard
    // code rows below have their own expected values.
    void crcCheckValue() { QCOMPARE(fiscal::sim::crc16CcittFalse("123456789"), quint16(0x29B1)); }

    void rendering_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The literals are split because a hexadecimal escape takes in every hex digit that
        // follows: "\x02A" would be one character, not STX and the letter A.
        QTest::newRow("frame marks") << QByteArray("\x02"
                                                   "A\x1C"
                                                   "B\x03")
                                     << QStringLiteral("[STX]A[FS]B[ETX]");
        // The length is given because the first byte is zero and would otherwise end the string at
        // once. The values sit on both sides of the plain range: 0x2B and 0x7B come out as
        // numbers, 0x2C and 0x7A as themselves, and the blank stays plain although it lies below
        // the range.
        QTest::newRow("range edges") << QByteArray("\x00\x7F\xFF\x21\x2B\x7B\x2C\x7A\x20", 9)
                                     << QStringLiteral("[0][127][255][33][43][123],z ");
    }

    void rendering()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(fiscal::sim::renderBytes(bytes), text);
    }

    void guardCode_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QByteArray>("t1");
        QTest::addColumn<QByteArray>("code");
        // Values worked out by hand with an independent CRC routine.
        QTest::newRow("default rates")
            << QDate(2026, 12, 15) << QByteArray("1600") << QByteArray("D9F8");
        // Same code as the row above for another day of the month; only the month and year may
        // enter the calculation.
        QTest::newRow("day does not count")
            << QDate(2026, 12, 1) << QByteArray("1600") << QByteArray("D9F8");
        QTest::newRow("other month")
            << QDate(2026, 11, 30) << QByteArray("1600") << QByteArray("165D");
        // "16" must not be treated as "1600" or as "0016": the missing places are filled with zero
        // bytes, which gives a code of its own.
        QTest::newRow("short rate padded with zero bytes")
            << QDate(2026, 12, 15) << QByteArray("16") << QByteArray("8061");
        QTest::newRow("three-digit year field")
            << QDate(2100, 1, 9) << QByteArray("1600") << QByteArray("1679");
    }

    void guardCode()
    {
        QFETCH(QDate, date);
        QFETCH(QByteArray, t1);
        QFETCH(QByteArray, code);
        // The second and third rates are the same in all rows, so the expected codes differ only
        // through the date and the first rate.
        QCOMPARE(fiscal::sim::rateGuardCode(date, t1, "0800", "3100"), code);
    }

    // Every frame gets exactly one well-formed reply carrying its sequence
    // byte, with the fiscal status word telling good from refused.
    void replies_data()
    {
        // The sequences column holds one byte per expected reply, in the same order as the status
        // words; both are empty when no reply may come.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("sequences");
        QTest::addColumn<QByteArrayList>("statusWords");

        const QByteArray x = fields({"9", "X", "T"});
        // The right checksum of this frame is 0166; 0167 is well-formed text that is wrong by one.
        QByteArray badChecksum = frame('D', x);
        badChecksum.chop(4);
        badChecksum += "0167";

        QTest::newRow("good frame") << frame('D', x) << QByteArray("D") << QByteArrayList{"0000"};
        // 32 and 70 are the ends of the accepted sequence range. The rows for 31 and 71 show that
        // a frame just outside is still answered, with its own byte and status 8002.
        QTest::newRow("lowest sequence byte")
            << frame(32, x) << QByteArray(1, 32) << QByteArrayList{"0000"};
        QTest::newRow("highest sequence byte")
            << frame(70, x) << QByteArray(1, 70) << QByteArrayList{"0000"};
        QTest::newRow("sequence byte below range")
            << frame(31, x) << QByteArray(1, 31) << QByteArrayList{"8002"};
        QTest::newRow("sequence byte above range")
            << frame(71, x) << QByteArray(1, 71) << QByteArrayList{"8002"};
        QTest::newRow("unknown code")
            << frame('D', "Z") << QByteArray("D") << QByteArrayList{"8004"};
        QTest::newRow("unknown high code")
            << frame('D', "\xFF") << QByteArray("D") << QByteArrayList{"8004"};
        QTest::newRow("empty payload")
            << frame('D', "") << QByteArray("D") << QByteArrayList{"8004"};
        QTest::newRow("report of unknown kind")
            << frame('D', fields({"9", "W", "T"})) << QByteArray("D") << QByteArrayList{"8008"};
        // The first ETX is not the end of this frame, so the splitter has to go by a matching
        // checksum and not by the first ETX it meets.
        QTest::newRow("payload holds STX and ETX") << frame('E', fields({"I", QByteArray("a\x02"
                                                                                         "b\x03"
                                                                                         "c")}))
                                                   << QByteArray("E") << QByteArrayList{"0000"};
        // Here the inner ETX is even followed by four hex digits. The bytes up to it add up to
        // 2+69+73+28+3 = 175, or 00AF, which is not 01AB, so the frame must go on to its real end.
        QTest::newRow("payload holds ETX and hex digits")
            << frame('E', fields({"I", QByteArray("\x03"
                                                  "01AB")}))
            << QByteArray("E") << QByteArrayList{"0000"};
        // 540 times 122 plus 176 for the other bytes is 66056, or 10208 in hexadecimal. Taking a
        // fixed four digits would read 1020 and refuse a good frame.
        QTest::newRow("five-digit checksum") << frame(70, fields({"I", QByteArray(540, 'z')}))
                                             << QByteArray(1, 70) << QByteArrayList{"0000"};
        QTest::newRow("two frames in one chunk")
            << frame('D', x) + frame('E', "\x80") << QByteArray("DE")
            << QByteArrayList{"0000", "0000"};
        // No flush happens in this test, so the good frame that follows must be enough to settle
        // the bad one. The replies keep the order of the frames.
        QTest::newRow("bad checksum before a good frame")
            << badChecksum + frame('E', x) << QByteArray("DE") << QByteArrayList{"8001", "0000"};
        // Bytes outside a frame are skipped without a reply of their own and must not spoil the
        // frame after them.
        QTest::newRow("noise before a frame") << QByteArray("\x01zz\xFF") + frame('D', x)
                                              << QByteArray("D") << QByteArrayList{"0000"};
        QTest::newRow("service strings between frames")
            << frame('D', x)
                   + QByteArray("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"
                                "SSRRQQ")
                   + frame('E', x)
            << QByteArray("DE") << QByteArrayList{"0000", "0000"};
        QTest::newRow("service strings alone") << QByteArray("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"
                                                             "SSRRQQ")
                                               << QByteArray() << QByteArrayList{};
    }

    void replies()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, sequences);
        QFETCH(QByteArrayList, statusWords);

        // Whole, and again one byte at a time: the split must not depend on chunking.
        for (const bool byteByByte : {false, true}) {
            // A new core for each pass, so that nothing left from the whole input can help or
            // disturb the pass byte by byte.
            PrinterCore core = coreAt(fixedNow(2026, 12, 15));
            QByteArray stream;
            if (byteByByte) {
                for (const char c : input)
                    stream += core.feed(QByteArrayView(&c, 1)).reply;
            } else {
                stream = core.feed(input).reply;
            }
            // All the input must have been used up: a leftover would mean that the splitter is
            // still waiting although the last frame is complete.
            QVERIFY(!core.hasPending());
            const QList<Reply> replies = parseReplies(stream);
            // The counts are compared first because QCOMPARE leaves the test on a mismatch; the
            // loop can then index the expected values without running past them.
            QCOMPARE(replies.size(), statusWords.size());
            for (qsizetype i = 0; i < replies.size(); ++i) {
                QVERIFY(replies[i].wellFormed);
                QCOMPARE(replies[i].sequence, sequences[i]);
                // Field 1 is the fiscal status word. value() gives an empty array when the reply
                // has fewer fields, so a short reply fails the comparison instead of stopping the
                // program.
                QCOMPARE(replies[i].fields.value(1), statusWords[i]);
            }
        }
    }

    void splitFrameWaitsForItsEnd()
    {
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        const QByteArray whole = frame('D', fields({"9", "X", "T"}));
        // Cut inside the checksum text: the part seen so far is a valid prefix.
        QVERIFY(core.feed(whole.first(whole.size() - 2)).reply.isEmpty());
        // The checksum text 0166 was cut after 01, so the core must keep the bytes and say so; the
        // next feed brings only the missing 66.
        QVERIFY(core.hasPending());
        QCOMPARE(parseReplies(core.feed(whole.sliced(whole.size() - 2)).reply).size(), 1);
    }

    void badChecksumAnsweredWhenLineGoesIdle()
    {
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        QByteArray bad = frame('D', fields({"9", "X", "T"}));
        // Swaps the last digit for one that surely differs: 0166 becomes 0160.
        bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
        // Feeding alone gives no answer, because an ETX with digits that do not match might still
        // be payload of a longer frame. Only the idle line, signalled by flush(), decides that no
        // more is coming.
        QVERIFY(core.feed(bad).reply.isEmpty());
        const QList<Reply> replies = parseReplies(core.flush().reply);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies[0].sequence, 'D');
        QCOMPARE(replies[0].fields.value(1), QByteArray("8001"));
        QVERIFY(!core.hasPending());
    }

    void idleLineDropsFragments_data()
    {
        QTest::addColumn<QByteArray>("fragment");
        QTest::newRow("lone STX") << QByteArray("\x02");
        // Only two of the four checksum digits are there, so this is an unfinished frame and gets
        // no reply, unlike a complete frame with wrong digits, which is answered with 8001. The
        // literal is split so that the escapes do not swallow the digits after them.
        QTest::newRow("frame without checksum") << QByteArray("\x02"
                                                              "D9\x1C"
                                                              "X\x03"
                                                              "01");
        QTest::newRow("half a service string") << QByteArray("S");
    }

    void idleLineDropsFragments()
    {
        QFETCH(QByteArray, fragment);
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        QVERIFY(core.feed(fragment).reply.isEmpty());
        const PrinterOutput out = core.flush();
        QVERIFY(out.reply.isEmpty());
        // Dropped bytes get no reply but must leave a trace in the log.
        QVERIFY(!out.log.isEmpty());
        QVERIFY(!core.hasPending());
        // The next frame is served normally.
        QCOMPARE(parseReplies(core.feed(frame('E', "Y")).reply).size(), 1);
    }

    void serialReplyAsTheConsoleReadsIt()
    {
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        const QByteArray reply = core.feed(frame('D', "\x80")).reply;
        // The console's reading: "[FS]" becomes "|", the text from the first
        // "|" on is split at "|" and at blanks, element 3 is the serial.
        QString text = fiscal::sim::renderBytes(reply);
        // indexOf() counts from 0 and the console from 1, hence the added one. After "[STX]" and a
        // one-character sequence byte, an empty payload would put ETX at position 8, so such a
        // reply needs at least two characters of payload text.
        QVERIFY(text.indexOf(QLatin1String("ETX")) + 1 >= 10);
        text.replace(QLatin1String("[FS]"), QLatin1String("|"));
        const QStringList elements =
            text.mid(text.indexOf(QLatin1Char('|'))).split(QLatin1Char('|'));
        // The text kept starts with a separator, so element 0 is empty, and elements 1 to 3 are
        // the fields of the same number.
        QVERIFY(elements.size() > 4); // a separator follows the serial
        QCOMPARE(elements[3], QString::fromLatin1(kSerial));
        // The console also splits at blanks, while this test splits at the bar alone. A blank in
        // front of the serial would shift its index, so the elements before it must have none.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(!elements[i].contains(QLatin1Char(' ')), qPrintable(elements[i]));
    }

    // Every reply the console waits for must show "ETX" at position 10 or later.
    void replyEndVisibleToTheConsole_data()
    {
        // Sequence byte 35 is rendered as the four characters "[35]", while D takes one, so the
        // text position of ETX depends on the sequence byte as well as on the payload.
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("X report") << frame('D', fields({"9", "X", "T"}));
        QTest::newRow("Z report") << frame(35, fields({"9", "Z", "T"}));
        QTest::newRow("serial") << frame(35, "\x80");
        QTest::newRow("status only") << frame(35, "K");
        QTest::newRow("refused") << frame(35, "Z");
        QTest::newRow("bad sequence") << frame(2, "K");
    }

    void replyEndVisibleToTheConsole()
    {
        QFETCH(QByteArray, input);
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        const QString text = fiscal::sim::renderBytes(core.feed(input).reply);
        QVERIFY2(text.indexOf(QLatin1String("ETX")) + 1 >= 10, qPrintable(text));
    }

    void rateChangeGuard_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("statusWord");

        const QDateTime december = fixedNow(2026, 12, 15);
        QTest::newRow("good code")
            << december << rateChange("1600", "0800", "3100", "D9F8") << QByteArray("0000");
        // D9F8 belongs to December 2026. January 2027 must still take it, so the step back to the
        // previous month has to cross the year.
        QTest::newRow("previous month's code")
            << fixedNow(2027, 1, 1) << rateChange("1600", "0800", "3100", "D9F8")
            << QByteArray("0000");
        QTest::newRow("next month's code")
            << fixedNow(2026, 11, 30) << rateChange("1600", "0800", "3100", "D9F8")
            << QByteArray("0000");
        // The tolerance is one month either way: November, December and January accept the code,
        // October does not.
        QTest::newRow("two months off")
            << fixedNow(2026, 10, 15) << rateChange("1600", "0800", "3100", "D9F8")
            << QByteArray("8008");
        // The code was made for a third rate of 3100; with 3200 it no longer fits, so a code
        // guards the rates as well as the month.
        QTest::newRow("rates changed after coding")
            << december << rateChange("1600", "0800", "3200", "D9F8") << QByteArray("8008");
        QTest::newRow("short rate")
            << december << rateChange("16", "0800", "3100", "8061") << QByteArray("0000");
        // The code is compared as text, so the same hexadecimal value in lower case is refused.
        QTest::newRow("lower-case code")
            << december << rateChange("1600", "0800", "3100", "d9f8") << QByteArray("8008");
        // A payload that is too short gets the same refusal as a wrong code, and still gets a
        // reply.
        QTest::newRow("missing code")
            << december << fields({"r", "1600", "0800", "3100"}) << QByteArray("8008");
        QTest::newRow("no fields") << december << QByteArray("r") << QByteArray("8008");
    }

    void rateChangeGuard()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, statusWord);
        PrinterCore core = coreAt(now);
        const QList<Reply> replies = parseReplies(core.feed(frame('D', payload)).reply);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies[0].fields.value(1), statusWord);
    }

    // Each frame fed on its own, so that each reply can be judged by itself. Frames are counted
    // whatever they ask, a refused one included.
    void faults_data()
    {
        QTest::addColumn<FaultPlan>("plan");
        QTest::addColumn<QStringList>("verdicts");

        const QString ok = QStringLiteral("correcta");
        const QString checksum = QStringLiteral("suma incorrecta");
        const QString sequence = QStringLiteral("secuencia distinta");
        const QString garbage = QStringLiteral("sin formato de trama");
        const QString silent = QStringLiteral("sin respuesta");

        QTest::newRow("none") << FaultPlan{} << QStringList{ok, ok, ok, ok};
        QTest::newRow("checksum every 2nd")
            << FaultPlan{.checksum = 2} << QStringList{ok, checksum, ok, checksum};
        QTest::newRow("sequence every 3rd")
            << FaultPlan{.sequence = 3} << QStringList{ok, ok, sequence, ok};
        // A value of 1 hits every frame and a value left at 0 switches that fault off, as the row
        // without faults shows.
        QTest::newRow("silent every frame")
            << FaultPlan{.silent = 1} << QStringList{silent, silent, silent};
        QTest::newRow("garbage every 2nd")
            << FaultPlan{.garbage = 2} << QStringList{ok, garbage, ok, garbage};
        // Frame 4 falls on checksum and silent, 6 on checksum and sequence, 10 on checksum and
        // garbage, 12 on checksum, sequence and silent.
        QTest::newRow("all four, each from its own frame on")
            << FaultPlan{.silent = 4, .garbage = 5, .checksum = 2, .sequence = 3}
            << QStringList{ok, checksum, sequence, silent,  garbage, checksum,
                           ok, silent,   sequence, garbage, ok,      silent};
    }

    void faults()
    {
        QFETCH(FaultPlan, plan);
        QFETCH(QStringList, verdicts);
        // One core serves all frames of a row because the fault count lives in it; a new core for
        // each frame would start again at frame 1.
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        core.setFaults(plan);
        const QRegularExpression faultNote(QStringLiteral("  fault: (\\w+), frame (\\d+)$"));
        for (qsizetype i = 0; i < verdicts.size(); ++i) {
            // The highest sequence byte once: the other byte must still differ from it.
            const char sequence = char(i == 2 ? 70 : 'A' + i);
            // A frame that is refused is answered, and counted, like any other.
            const QByteArray payload = i == 0 ? QByteArray("Z") : fields({"9", "X", "T"});
            const PrinterOutput out = core.feed(frame(sequence, payload));
            // From the seventh frame on the sequence byte lies above 70 and the frame is refused
            // with a status word. The verdict judges only the form of the reply, so that does not
            // change what is expected.
            QCOMPARE(verdict(out.reply, sequence), verdicts[i]);

            // One log line for the frame received and one for its answer. The second is there even
            // when the reply is withheld, and it carries the fault note.
            QCOMPARE(out.log.size(), 2);
            const auto note = faultNote.match(out.log.last());
            // A note must be present exactly when the verdict is not the good one, so neither a
            // silent change nor a false note gets through.
            QCOMPARE(note.hasMatch(), verdicts[i] != QLatin1String("correcta"));
            if (note.hasMatch()) {
                // Frames are counted from 1 and i from 0. The first frame, refused for its unknown
                // code, takes number 1 like a good one would.
                QCOMPARE(note.captured(2).toInt(), i + 1);
                const QString name = note.captured(1);
                // Ties the fault named in the log to the effect seen in the reply. An unknown name
                // gives an empty string, which matches no verdict.
                const QHash<QString, QString> verdictOf{
                    {QStringLiteral("silent"), QStringLiteral("sin respuesta")},
                    {QStringLiteral("garbage"), QStringLiteral("sin formato de trama")},
                    {QStringLiteral("checksum"), QStringLiteral("suma incorrecta")},
                    {QStringLiteral("sequence"), QStringLiteral("secuencia distinta")},
                };
                QCOMPARE(verdictOf.value(name), verdicts[i]);
                // The reply the frame would have got stays readable in the log.
                QVERIFY(out.log.last().startsWith(name == QLatin1String("silent") ? "drop [STX]"
                                                                                  : "send "));
            }
        }
    }

    void faultedCommandStillCarriedOut()
    {
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        core.setFaults({.silent = 1});
        QVERIFY(core.feed(frame('D', fields({"9", "Z", "T"}))).reply.isEmpty());
        // Faults are switched off on the same core, so that the second reply can be read while the
        // effect of the first report is kept.
        core.setFaults({});
        const QList<Reply> replies =
            parseReplies(core.feed(frame('E', fields({"9", "Z", "T"}))).reply);
        QCOMPARE(replies.size(), 1);
        // The number has to take in the first Z report too: a silent fault withholds the answer,
        // not the command.
        QCOMPARE(replies[0].fields.value(3), QByteArray("0128"));
    }

    void garbageEndsAWaitForETX()
    {
        // The console waits until "ETX" shows at position 10 or later of what it received.
        const QString text = fiscal::sim::renderBytes(fiscal::sim::kGarbage);
        QVERIFY2(text.indexOf(QLatin1String("ETX")) + 1 >= 10, qPrintable(text));
        // The garbage must end the console's wait and yet not pass for a frame; failing the first
        // would make it look like silence.
        QCOMPARE(verdict(fiscal::sim::kGarbage.toByteArray(), 'D'),
                 QStringLiteral("sin formato de trama"));
    }

    void passwordMaskedInLog()
    {
        PrinterCore core = coreAt(fixedNow(2026, 12, 15));
        const PrinterOutput out = core.feed(frame('D', fields({"\xBB", "secretpw"})));
        QCOMPARE(parseReplies(out.reply).size(), 1);
        const QString log = out.log.join(QLatin1Char('\n'));
        // The password must be absent from all log lines together, not just from the one that
        // shows the frame.
        QVERIFY(!log.contains(QLatin1String("secretpw")));
        // The command byte 0xBB appears as its decimal value 187 and stays readable; only the
        // field after it is masked.
        QVERIFY(log.contains(QLatin1String("[187][FS]********[ETX]")));
    }
};

// Runs the tests with a QCoreApplication and no display. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPrinterCore)
#include "test_printercore.moc"
