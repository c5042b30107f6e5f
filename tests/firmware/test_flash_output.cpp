// The flashing script's output as the console shows and keeps it, fed in pieces cut anywhere:
// lines, progress redrawn with carriage returns, sh's trace of each script line, lines too long
// to show whole, and the last lines kept for the failure message.

#include "firmware/flashoutput.h"

#include <QStringList>
#include <QTest>

using fiscal::FlashOutput;

namespace {

// The mark that stands where text was cut, converted once for the expected strings.
const QString kCut = QString::fromUtf16(fiscal::kCutMark);

// One traced script line as it arrives in the output: the marker, the command and a line end.
QString trace(const QString &command)
{
    return QLatin1String(fiscal::kTraceMarker) + command + QLatin1Char('\n');
}

QString repeated(char c, qsizetype count)
{
    return QString(count, QLatin1Char(c));
}

} // namespace

// The tests feed a FlashOutput through take(), gather the text it returns, and end with finish(),
// which gives out what was still held back. They then compare the shown text, the number of the
// script line reached and the lines kept for the failure message. Results must not depend on where
// the input is cut, because a pipe can split it anywhere, even inside a trace marker.
class TestFlashOutput : public QObject {
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void everyCutGivesTheSameText();
    void longLineIsCutAndTheRestDropped();
    void banner_data();
    void banner();
};

// "shown" is the text of all take() calls and finish() together, "line" is how many script lines
// were traced, and "lastLines" is what remains for the message.
void TestFlashOutput::pieces_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("lastLines");

    // "do" and "s" join into one line across the cut. "tres" has no line end, and the result still
    // gives it one and keeps it.
    QTest::newRow("lines") << QStringList{"uno\ndo", "s\ntres"} << "uno\ndos\ntres\n"
                           << 0 << QStringList{"uno", "dos", "tres"};
    // The second trace raises the number to 2 and drops "hecho", so just "falla" is left.
    QTest::newRow("each trace is a line of the script")
        << QStringList{trace("dfu-util -a 0"), "hecho\n", trace("dfu-util -a 1"), "falla\n"}
        << "Línea 1: dfu-util -a 0\nhecho\nLínea 2: dfu-util -a 1\nfalla\n"
        << 2 << QStringList{"falla"};
    const QString marker = QLatin1String(fiscal::kTraceMarker);
    // The marker is cut after 5 and after 14 characters, and the command's line end comes in yet
    // another piece. It must still be recognised as one trace.
    QTest::newRow("a trace split between pieces")
        << QStringList{"a\n" + marker.left(5), marker.mid(5, 9), marker.mid(14) + "cmd", "\nb\n"}
        << "a\nLínea 1: cmd\nb\n"
        << 1 << QStringList{"b"};
    // The trace has to start on its own line, so a line end is added after "sin fin". That line is
    // then forgotten, as output from before the trace.
    QTest::newRow("a trace after output without a line end")
        << QStringList{"sin fin", trace("cmd")} << "sin fin\nLínea 1: cmd\n"
        << 1 << QStringList{};
    QTest::newRow("a plus sign that starts no trace")
        << QStringList{"1 +", " 1 = 2\n+f", "in\n"} << "1 + 1 = 2\n+fin\n"
        << 0 << QStringList{"1 + 1 = 2", "+fin"};
    // No more input comes to settle what the plus sign belongs to, so it must be given out as
    // plain text by the end.
    QTest::newRow("a plus sign at the very end") << QStringList{"total +"} << "total +\n"
                                                 << 0 << QStringList{"total +"};
    // The shown text keeps each carriage return, but a redrawn line replaces the one before it in
    // the kept lines, so just the state at 100% remains.
    QTest::newRow("progress redrawn in place")
        << QStringList{"\r[=  ] 10%", "\r[== ] 50%\r[===] 100%\n"}
        << "\r[=  ] 10%\r[== ] 50%\r[===] 100%\n"
        << 0 << QStringList{"[===] 100%"};
    // A carriage return followed directly by the line end must not wipe the line: "100%" is kept,
    // not an empty line. Here the two even come in separate pieces.
    QTest::newRow("progress ending in a carriage return keeps its last state")
        << QStringList{"\r50%\r100%\r", "\n"} << "\r50%\r100%\r\n"
        << 0 << QStringList{"100%"};
    // The blank lines are left out of the kept lines too, so one line remains of the whole text.
    QTest::newRow("the banner is shown but not kept")
        << QStringList{"dfu-util 0.11\n\nCopyright 2010-2021 Alguien\nThis program is Free "
                       "software and has ABSOLUTELY NO WARRANTY\nPlease report bugs to alguien\n"
                       "\nNo DFU capable USB device available\n"}
        << "dfu-util 0.11\n\nCopyright 2010-2021 Alguien\nThis program is Free software and has "
           "ABSOLUTELY NO WARRANTY\nPlease report bugs to alguien\n\nNo DFU capable USB device "
           "available\n"
        << 0 << QStringList{"No DFU capable USB device available"};
    // Eight lines come in and six are kept, so "1" and "2" are dropped.
    QTest::newRow("the last six lines")
        << QStringList{"1\n2\n3\n4\n5\n6\n7\n8\n"} << "1\n2\n3\n4\n5\n6\n7\n8\n"
        << 0 << QStringList{"3", "4", "5", "6", "7", "8"};
    QTest::newRow("a new script line forgets the last one's output")
        << QStringList{"a\n", trace("x"), "b\n", trace("y")} << "a\nLínea 1: x\nb\nLínea 2: y\n"
        << 2 << QStringList{};
    // There are two separate limits: the 300 characters are shown whole, while the copy for the
    // message is cut to 200 plus the mark.
    QTest::newRow("a long line is kept short for the message")
        << QStringList{repeated('y', 300) + "\n"} << repeated('y', 300) + "\n"
        << 0 << QStringList{repeated('y', 200) + kCut};
}

void TestFlashOutput::pieces()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, shown);
    QFETCH(int, line);
    QFETCH(QStringList, lastLines);

    FlashOutput output;
    QString text;
    for (const QString &piece : pieces)
        text += output.take(piece);
    // Must come before lastLines() is read, since a last line without a line end is still open
    // until then.
    text += output.finish();
    QCOMPARE(text, shown);
    QCOMPARE(output.line(), line);
    QCOMPARE(output.lastLines(), lastLines);
}

void TestFlashOutput::everyCutGivesTheSameText()
{
    // Mixes the hard cases: a banner line, two traces, redrawn progress, a trace straight after
    // "Done!" without a line end, and a plus sign that starts no trace.
    const QString all = "dfu-util 0.11\n" + trace("dfu-util -D \"a b.bin\"") + "\r10%\r100%\n"
                        + "Done!" + trace("dfu-util -s 0x1") + "+ uno\n";
    FlashOutput whole;
    QString expected = whole.take(all);
    expected += whole.finish();
    // Both ends are included, so the first and last rounds have an empty piece.
    for (qsizetype cut = 0; cut <= all.size(); ++cut) {
        FlashOutput output;
        // In this order: the operands of + may be evaluated in any.
        QString text = output.take(all.left(cut));
        text += output.take(all.mid(cut));
        text += output.finish();
        QCOMPARE(text, expected);
        QCOMPARE(output.line(), 2);
        // The second trace drops "Done!", so what follows it is all that is kept.
        QCOMPARE(output.lastLines(), QStringList{"+ uno"});
    }
}

void TestFlashOutput::longLineIsCutAndTheRestDropped()
{
    // Megabytes without a line end, in pieces as a pipe delivers them, and the next script
    // line's trace right after them.
    FlashOutput output;
    QString text;
    const QString piece = repeated('x', 65536);
    // 32 pieces of 65536 characters make 2097152 without a line end. The mark must appear once,
    // not once for each piece.
    for (int i = 0; i < 32; ++i)
        text += output.take(piece);
    // The trace must be recognised although the text before it is being dropped and has no line
    // end.
    text += output.take(trace("dfu-util -s 0x2") + "hecho\n");
    text += output.finish();
    QCOMPARE(text, repeated('x', fiscal::kMaxOutputLineLength) + kCut
                       + "\nLínea 1: dfu-util -s 0x2\nhecho\n");
    QCOMPARE(output.line(), 1);
    QCOMPARE(output.lastLines(), QStringList{"hecho"});

    // The output ends inside the long line: what is kept of it is short.
    FlashOutput unfinished;
    QString shown;
    for (int i = 0; i < 4; ++i)
        shown += unfinished.take(piece);
    shown += unfinished.finish();
    QCOMPARE(shown, repeated('x', fiscal::kMaxOutputLineLength) + kCut + "\n");
    // The line is shown up to kMaxOutputLineLength, but kept for the message at 200 characters and
    // the mark.
    QCOMPARE(unfinished.lastLines(), QStringList{repeated('x', 200) + kCut});

    // A carriage return starts a new line to show, with room of its own.
    FlashOutput redrawn;
    // The 5000 characters go over the limit and are cut. After the carriage return the count
    // starts again, so "listo" is shown whole.
    QCOMPARE(redrawn.take(repeated('x', 5000) + "\rlisto\n"),
             repeated('x', fiscal::kMaxOutputLineLength) + kCut + "\rlisto\n");
    QCOMPARE(redrawn.lastLines(), QStringList{"listo"});
}

void TestFlashOutput::banner_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("banner");
    QTest::newRow("name and version") << "dfu-util 0.11" << true;
    QTest::newRow("copyright") << "Copyright 2005-2009 Alguien y Otros" << true;
    QTest::newRow("warranty") << "This program is Free software and has ABSOLUTELY NO WARRANTY"
                              << true;
    QTest::newRow("bug reports") << "Please report bugs to http://example.invalid/" << true;
    // Errors begin with the tool's name as well, here followed by a colon and not a version.
    // Taking this for the banner would drop the real cause from the failure message.
    QTest::newRow("an error") << "dfu-util: No DFU capable USB device available" << false;
    QTest::newRow("a device line") << "Opening DFU capable USB device..." << false;
    QTest::newRow("progress") << "Download\t[=========================] 100%" << false;
}

void TestFlashOutput::banner()
{
    QFETCH(QString, line);
    QFETCH(bool, banner);
    QCOMPARE(fiscal::isFlashToolBanner(line), banner);
}

// Creates the application object that fits the Qt modules the test is built with, then runs the
// slots.
QTEST_MAIN(TestFlashOutput)
#include "test_flash_output.moc"
