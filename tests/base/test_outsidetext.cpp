// How a message quotes text from outside the console, and the bound on a whole message.

#include "base/outsidetext.h"

#include <QTest>

using namespace fiscal;

// Two data-driven tests: each _data slot fills a table of inputs with the exact string expected
// back, and Qt Test runs the slot of the same name once per row. In the rows where text is cut,
// one ellipsis character follows what is kept, so a result can be one unit longer than the bound.
class TestOutsideText : public QObject {
    Q_OBJECT

private slots:
    void quote_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("maxLength");
        QTest::addColumn<QString>("quoted");

        // The rows built on a200 hold while kQuotedLength is 200; another value there needs other
        // rows here.
        const QString a200(200, QLatin1Char('a'));
        const QString ellipsis(QChar(0x2026));
        QTest::newRow("empty") << QString() << kQuotedLength << QString();
        QTest::newRow("short, as it is")
            << QStringLiteral("/dev/ttyUSB0") << kQuotedLength << QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("exactly 200") << a200 << kQuotedLength << a200;
        QTest::newRow("201: 200 and the mark") << a200 + "b" << kQuotedLength << a200 + ellipsis;
        QTest::newRow("a megabyte")
            << QString(1024 * 1024, QLatin1Char('a')) << kQuotedLength << a200 + ellipsis;
        // Each control character becomes one ?: the line feed after a gives a?b, and the carriage
        // return, 0, 0x7F and 0x85 after c give the four at the end.
        QTest::newRow("control characters shown as ?, the tab kept")
            << QStringLiteral("a\nb\tc\r") + QChar(0) + QChar(0x7F) + QChar(0x85) << kQuotedLength
            << QStringLiteral("a?b\tc????");
        QTest::newRow("letters of every language kept")
            << QStringLiteral("Configuración ñ €") << kQuotedLength
            << QStringLiteral("Configuración ñ €");
        // U+1F5A8 (a printer) is two UTF-16 units: never cut in half.
        const QString printer = QString::fromUcs4(U"\U0001F5A8");
        // Three x and the two units of the printer make five, so a cut at 4 would split the pair;
        // the cut moves back to 3.
        QTest::newRow("a pair of units at the bound is left out whole")
            << QString(3, QLatin1Char('x')) + printer + "y" << qsizetype(4)
            << QStringLiteral("xxx") + ellipsis;
        // Here the pair is units 3 and 4, so the cut at 4 falls right after it and drops just the
        // y.
        QTest::newRow("a pair of units within the bound is kept")
            << QString(2, QLatin1Char('x')) + printer + "y" << qsizetype(4)
            << QStringLiteral("xx") + printer + ellipsis;
        QTest::newRow("a shorter bound")
            << QStringLiteral("abcdef") << qsizetype(3) << QStringLiteral("abc") + ellipsis;
    }
    void quote()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, maxLength);
        QFETCH(QString, quoted);
        QCOMPARE(quoteOutside(text, maxLength), quoted);
    }

    void boundedMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("bounded");

        const QString ellipsis(QChar(0x2026));
        QString fullLines;
        for (int i = 0; i < kMessageMaxLines; ++i)
            fullLines += QStringLiteral("línea %1\n").arg(i);
        // Without the chop the text would end in a break; now kMessageMaxLines lines have one
        // break fewer between them.
        fullLines.chop(1);
        QTest::newRow("a short message as it is")
            << QStringLiteral("Unable to write port") << QStringLiteral("Unable to write port");
        QTest::newRow("as many lines as a box holds, as they are") << fullLines << fullLines;
        QTest::newRow("one line more goes")
            << fullLines + QStringLiteral("\nmás") << fullLines + ellipsis;
        QTest::newRow("longer than the bound")
            << QString(kMessageMaxLength + 1, QLatin1Char('m'))
            << QString(kMessageMaxLength, QLatin1Char('m')) + ellipsis;
        // The message's own line breaks are kept; only a quote's are turned into "?".
        QTest::newRow("line breaks kept") << QStringLiteral("Unable to write port\nenviado")
                                          << QStringLiteral("Unable to write port\nenviado");
    }
    void boundedMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, bounded);
        // The qualifier is needed: inside the class the bare name finds this slot, which takes no
        // argument.
        QCOMPARE(fiscal::boundedMessage(text), bounded);
    }
};

QTEST_GUILESS_MAIN(TestOutsideText)
#include "test_outsidetext.moc"
