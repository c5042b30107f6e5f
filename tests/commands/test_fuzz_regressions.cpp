// Inputs found by the fuzz targets that once broke a property of the field encodings.

#include "commands/encoding.h"

#include <QtTest>

using namespace fiscal::commands;

class FuzzRegressionsTest : public QObject {
    Q_OBJECT
private slots:
    // A zero-width no-break space (U+FEFF) that ends up first in the result, as when a text
    // pasted from a file keeps the file's byte order mark, is a character like any other: it
    // stays where it stands and travels as "?".
    void formatFixedKeepsLeadingFeff_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("expected");

        QTest::newRow("before the digits")
            << QStringLiteral("\uFEFF12,5") << 2 << QStringLiteral("\uFEFF1250");
        QTest::newRow("after a leading comma")
            << QStringLiteral(",\uFEFF5") << 2 << QStringLiteral("\uFEFF5");
        QTest::newRow("alone") << QStringLiteral("\uFEFF") << 3 << QStringLiteral("\uFEFF000");
    }
    void formatFixedKeepsLeadingFeff()
    {
        QFETCH(QString, text);
        QFETCH(int, places);
        QFETCH(QString, expected);
        QCOMPARE(FormatFixed(text, places), expected);
        QCOMPARE(toWindows1252(FormatFixed(text, places)).left(1), QByteArray("?"));
    }
};

QTEST_MAIN(FuzzRegressionsTest)
#include "test_fuzz_regressions.moc"
