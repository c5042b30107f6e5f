// The flashing script's rules without a window: the firmware directories whose paths the
// script cannot quote safely.

#include "firmware/flashscript.h"

#include <QTest>

class TestFlashScript : public QObject {
    Q_OBJECT

private slots:
    void programDirectoryRefused_data();
    void programDirectoryRefused();
};

void TestFlashScript::programDirectoryRefused_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("refused");
    QTest::newRow("spaces") << "/opt/Programa de la consola" << false;
    QTest::newRow("single quote, parentheses and ampersand") << "/opt/it's (v2) & more" << false;
    // The letter is added by its code point, 0xF1, so the row does not depend on the encoding of
    // the source.
    QTest::newRow("letters beyond ASCII")
        << QStringLiteral("/opt/Se") + QChar(0xF1) + QStringLiteral("al") << false;
    // A double quote, a dollar, a backquote and a backslash keep a special meaning inside a
    // shell's double quotes, so a path with one of them is refused; the characters in the rows
    // above are plain text there.
    QTest::newRow("double quote") << "/opt/a\"b" << true;
    QTest::newRow("dollar") << "/opt/$HOME" << true;
    QTest::newRow("backquote") << "/opt/`id`" << true;
    QTest::newRow("backslash") << "/opt/a\\b" << true;
}

void TestFlashScript::programDirectoryRefused()
{
    QFETCH(QString, directory);
    QFETCH(bool, refused);
    QCOMPARE(fiscal::programDirectoryRefused(directory), refused);
}

QTEST_MAIN(TestFlashScript)
#include "test_flash_script.moc"
