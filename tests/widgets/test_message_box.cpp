// The console's message box: the first paragraph as its text, the rest as the informative text
// below it, long lines broken at spaces only so that paths and commands stay whole, and the
// icon of its kind.

#include "widgets/messagebox.h"

#include <QLabel>
#include <QTest>
#include <algorithm>

using fiscal::breakLongLines;
using fiscal::joinBrokenLines;

// Checks the line breaking twice: as plain text functions run over a table of rows, then in a box
// that is really shown, where the label's font and width decide whether a line fits. Both parts
// lean on breaking being reversible, so that joining the broken text gives back the original.
class TestMessageBox : public QObject {
    Q_OBJECT

private slots:
    void linesBreakAtSpacesOnly_data();
    void linesBreakAtSpacesOnly();
    void aShownBoxKeepsEveryLineWhole();
};

void TestMessageBox::linesBreakAtSpacesOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("broken");

    QTest::newRow("short lines stay") << "uno dos\ntres" << 10 << "uno dos\ntres";
    // With 10 columns, "uno dos " takes 8 and "tres" would make 12, so the break comes before it;
    // "tres cuatro" is 11 and breaks again. The space stays ahead of the inserted newline, which
    // sets it apart from the text's own line ends.
    QTest::newRow("at the last space that fits")
        << "uno dos tres cuatro" << 10 << "uno dos \ntres \ncuatro";
    QTest::newRow("a path is never cut")
        << "en /etc/udev/rules.d/70-fiscal-console-serial.rules hay" << 12
        << "en \n/etc/udev/rules.d/70-fiscal-console-serial.rules \nhay";
    QTest::newRow("nor a word with a hyphen")
        << "paquete fiscal-console instalado" << 10 << "paquete \nfiscal-console \ninstalado";
    QTest::newRow("an indented line is kept whole")
        << "Cree el enlace:\n  ln -sf /dev/ttyUSB0 /home/operador/puertos/COM2" << 20
        << "Cree el enlace:\n  ln -sf /dev/ttyUSB0 /home/operador/puertos/COM2";
    QTest::newRow("the text's own line ends stay")
        << "[provisioning]\nurl=https://servidor.ejemplo" << 10
        << "[provisioning]\nurl=https://servidor.ejemplo";
    QTest::newRow("accented letters count once")
        << "dirección única sí" << 10 << "dirección \núnica sí";
}

void TestMessageBox::linesBreakAtSpacesOnly()
{
    QFETCH(QString, text);
    QFETCH(int, columns);
    QFETCH(QString, broken);
    QCOMPARE(breakLongLines(text, columns), broken);
    // Joins the expected text rather than the actual result, so this check does not depend on what
    // breakLongLines returned.
    QCOMPARE(joinBrokenLines(broken), text);
}

// Shown, neither label wraps on its own (Qt's wrapping breaks after "/" and "-"): each is as
// wide as its longest line.
void TestMessageBox::aShownBoxKeepsEveryLineWhole()
{
    const QString device =
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString informative =
        QStringLiteral("El puerto corresponde al dispositivo %1 (según la variable de entorno "
                       "FISCAL_CONSOLE_PORTS), que no existe en este sistema.\n  ln -sf %1 "
                       "/home/operador/fiscal-ports/COM2")
            .arg(device);
    // The blank line ends the first paragraph; the single newline inside the informative text must
    // not split it again.
    fiscal::MessageBox box(QMessageBox::Warning, "Unable to open \\\\.\\COM2\n\n" + informative,
                           QMessageBox::Ok, nullptr);
    QCOMPARE(box.text(), QStringLiteral("Unable to open \\\\.\\COM2"));
    QCOMPARE(joinBrokenLines(box.informativeText()), informative);
    QCOMPARE(box.icon(), QMessageBox::Warning);
    // The label's width is only meaningful once the box has been laid out and shown.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // This is the object name Qt itself gives the label, so the lookup depends on Qt keeping it.
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(label);
    QVERIFY(!label->wordWrap());
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // An overlong line passes only if it has no inner space to break at, or is indented;
        // trimming discounts the space left at a break.
        QVERIFY2(line.size() <= fiscal::kBoxColumns || !line.trimmed().contains(' ')
                     || line.startsWith(QLatin1String("  ")),
                 qPrintable(line));
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                 qPrintable(line));
    }
    // A path cut at a hyphen would leave pieces without spaces, which the loop accepts, so the
    // whole path is looked for in one line.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                        [&device](const QString &line) { return line.contains(device); }));
}

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
