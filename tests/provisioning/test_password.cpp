// The password flow's rules without a window: the take-apart of the printer's serial reply, and
// the provisioning address and answer.

#include "base/fiscalerror.h"
#include "provisioning/password.h"

#include <QTest>
#include <QUrlQuery>

namespace {

// Ten groups of four, so exactly 40 characters; a change of length would break the rows below that
// expect the cut at 40. It must stay above kGoodBody, which is built from it during static
// initialisation in order of definition.
const QByteArray kPassword40 = "Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-";
// Four characters of version, ten that the password flow skips, then the password from index 14:
// 54 bytes in all.
const QByteArray kGoodBody = "2640"
                             "05/03/2024"
                             + kPassword40;

} // namespace

class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void markFieldSeparators_data();
    void markFieldSeparators();
    void takeFieldText_data();
    void takeFieldText();
    void splitFields_data();
    void splitFields();
    void serialNumberFromReply_data();
    void serialNumberFromReply();
    void passwordFromAnswer_data();
    void passwordFromAnswer();
    void provisioningUrl_data();
    void provisioningUrl();
    void httpStatusText_data();
    void httpStatusText();
};

void TestPassword::markFieldSeparators_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("marked");
    // Two separators in a row leave two bars, which keeps the empty field between them and so the
    // position of the fields behind it.
    QTest::newRow("each separator") << "[STX]5A[FS]B[FS][FS]C[ETX]"
                                    << "[STX]5A|B||C[ETX]";
    QTest::newRow("any letter case") << "a[fs]b[Fs]c[fS]d"
                                     << "a|b|c|d";
    // Only the written name [FS] counts; the same character shown by its number, [28], stays as
    // text.
    QTest::newRow("nothing to mark") << "[STX]5[28][ETX]"
                                     << "[STX]5[28][ETX]";
    // Just the inner four characters are replaced, so the outer brackets survive around the bar.
    QTest::newRow("overlapping brackets") << "[[FS]]"
                                          << "[|]";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPassword::markFieldSeparators()
{
    QFETCH(QString, reply);
    QFETCH(QString, marked);
    QCOMPARE(fiscal::markFieldSeparators(reply), marked);
}

void TestPassword::takeFieldText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("taken");
    QTest::newRow("from the first bar") << "[STX]5ab|c|d"
                                        << "|c|d";
    QTest::newRow("no bar: from the start") << "[STX]5abc[ETX]"
                                            << "[STX]5abc[ETX]";
    // The bar itself counts towards the 100: one bar and 99 of the 120 letters remain.
    QTest::newRow("at most 100 from the bar")
        << "xy|" + QString(120, 'a') << "|" + QString(99, 'a');
    QTest::newRow("at most 100 without a bar") << QString(150, 'b') << QString(100, 'b');
    QTest::newRow("bar at the end") << "abc|"
                                    << "|";
}

void TestPassword::takeFieldText()
{
    QFETCH(QString, text);
    QFETCH(QString, taken);
    QCOMPARE(fiscal::takeFieldText(text), taken);
}

// Both bars and blanks separate, but only bars can make empty elements. serialNumberField picks by
// position, so each row here decides which element ends up at index 3.
void TestPassword::splitFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("leading bar") << "|a|b|c" << QStringList{"", "a", "b", "c"};
    QTest::newRow("double bar") << "a||b" << QStringList{"a", "", "b"};
    QTest::newRow("bar last adds an empty element") << "|a|" << QStringList{"", "a", ""};
    QTest::newRow("lone bar") << "|" << QStringList{"", ""};
    // Unlike "|a|", the blank after the bar is absorbed with it at the end of the text, and no
    // empty element follows.
    QTest::newRow("blank after the last bar") << "a| " << QStringList{"a"};
    QTest::newRow("blanks around bars absorbed") << "  a  |  b |c" << QStringList{"a", "b", "c"};
    // The extra split moves what follows by one: X lands at index 4 instead of 3.
    QTest::newRow("blank inside a field splits it")
        << "|04 00|0000|X" << QStringList{"", "04", "00", "0000", "X"};
    // The literal is broken after \x01 because b is a hex digit and would otherwise be read as
    // part of the escape.
    QTest::newRow("control characters are blanks") << QString("a\x01"
                                                              "b\tc")
                                                   << QStringList{"a", "b", "c"};
    QTest::newRow("code 127 is no blank") << QString("a\x7f"
                                                     "b")
                                          << QStringList{QString("a\x7f"
                                                                 "b")};
    // No text gives an empty list, not a list with one empty element.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "   " << QStringList{};
}

void TestPassword::splitFields()
{
    QFETCH(QString, text);
    QFETCH(QStringList, elements);
    QCOMPARE(fiscal::splitFields(text), elements);
}

void TestPassword::serialNumberFromReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("serial"); // empty: the take-apart fails
    // From the first bar the text is |0400|0000|VOR0001234|12[ETX]0A1B. The leading bar makes
    // element 0 empty, so the serial is element 3.
    QTest::newRow("third field after the first FS")
        << "[STX]50080[FS]0400[FS]0000[FS]VOR0001234[FS]12[ETX]0A1B"
        << "VOR0001234";
    // With no separator behind it, nothing cuts the serial off from the end mark and checksum, and
    // they come along as part of it.
    QTest::newRow("serial as the last field") << "[STX]50080[FS]0400[FS]0000[FS]VOR0001234[ETX]0A1B"
                                              << "VOR0001234[ETX]0A1B";
    // The elements are "", 04, 00, 0000 and the serial: the blank pushes the serial to index 4,
    // and index 3 yields the field before it.
    QTest::newRow("blank in an earlier field") << "[STX]50080[FS]04 00[FS]0000[FS]VOR0001234[ETX]"
                                               << "0000";
    // Separators typed in lower case are marked like the real ones, giving |b|c|SER|x[ETX] and SER
    // at index 3.
    QTest::newRow("written separator text counts") << "[STX]5a[fs]b[FS]c[fs]SER[FS]x[ETX]"
                                                   << "SER";
    // Bars and fields before the serial use 1 + 50 + 1 + 40 + 1 = 93 of the 100 characters, which
    // leaves seven for the serial.
    QTest::newRow("serial cut at 100 characters")
        << "[STX]5[FS]" + QString(50, 'A') + "[FS]" + QString(40, 'B') + "[FS]VOR0001234[FS]12[ETX]"
        << "VOR0001";
    // The first bar, 60 letters and the second bar take 62 characters, so the cut falls inside the
    // second field. Three elements remain and index 3 does not exist.
    QTest::newRow("serial beyond 100 characters")
        << "[STX]5[FS]" + QString(60, 'A') + "[FS]" + QString(40, 'B') + "[FS]VOR0001234[ETX]"
        << "";
    // 1 + 58 + 1 + 39 + 1 is exactly 100, so the text ends with a bar. That bar adds an empty
    // element 3: the lookup succeeds with an empty serial, unlike the row above.
    QTest::newRow("taken text ends with the bar before the serial")
        << "[STX]5[FS]" + QString(58, 'A') + "[FS]" + QString(39, 'B') + "[FS]VOR0001234[ETX]"
        << "<empty>";
    QTest::newRow("no FS") << "[STX]50080ABCDEF[ETX]0A1B"
                           << "";
    QTest::newRow("cut reply") << "[STX]50080[FS]0400[FS]00[ETX]0A1B"
                               << "";
}

void TestPassword::serialNumberFromReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, serial);
    // The order matters: the cut looks for the bars that the marking puts in, and its 100
    // characters are counted after each four-character [FS] has shrunk to one.
    const QStringList elements =
        fiscal::splitFields(fiscal::takeFieldText(fiscal::markFieldSeparators(reply)));
    if (serial.isEmpty()) {
        try {
            fiscal::serialNumberField(elements);
            QFAIL("the take-apart went through");
        } catch (const fiscal::FiscalError &error) {
            // The text carries the index asked for, 3, whatever the number of elements.
            QCOMPARE(error.text(), QStringLiteral("List index out of bounds (3)"));
        }
        return;
    }
    // An empty column already means failure, so an accepted but empty serial is written as
    // "<empty>" and turned back here.
    QCOMPARE(fiscal::serialNumberField(elements), serial == "<empty>" ? QString() : serial);
}

void TestPassword::passwordFromAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("password");
    QTest::newRow("40 characters") << kGoodBody << true << QString::fromLatin1(kPassword40);
    QTest::newRow("longer body: 40 taken")
        << kGoodBody + "tail" << true << QString::fromLatin1(kPassword40);
    // 4 + 10 + 3 characters: fewer than 40 after index 14 are taken as they are, without padding
    // or refusal.
    QTest::newRow("shorter password") << QByteArray("2640"
                                                    "0123456789"
                                                    "abc")
                                      << true << "abc";
    // Thirteen characters end before index 14. The version alone decides acceptance, so the result
    // is an empty password rather than none.
    QTest::newRow("nine characters after 2640") << QByteArray("2640"
                                                              "123456789")
                                                << true << "";
    QTest::newRow("line break is part of it") << QByteArray("2640"
                                                            "0123456789"
                                                            "ab\r\ncd")
                                              << true << "ab\r\ncd";
    // Byte 0x80 must become U+20AC, as in Windows-1252. Latin-1 would give U+0080, and a lone 0x80
    // is not valid UTF-8.
    QTest::newRow("single-byte text") << QByteArray("2640"
                                                    "0123456789"
                                                    "\x80\xf1")
                                      << true << QString(QChar(0x20AC)) + QChar(0xF1);
    QTest::newRow("another version") << QByteArray("2641"
                                                   "0123456789")
                                            + kPassword40
                                     << false << "";
    QTest::newRow("short body") << QByteArray("264") << false << "";
    QTest::newRow("empty body") << QByteArray() << false << "";
    // 2640 is present but starts at index 1, which shows that the version is compared at the start
    // and not searched for.
    QTest::newRow("version not at the start") << " 2640" + kGoodBody << false << "";
}

void TestPassword::passwordFromAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    QFETCH(QString, password);
    const std::optional<QString> taken = fiscal::passwordFromAnswer(body);
    QCOMPARE(taken.has_value(), accepted);
    // Dereferencing an empty optional is undefined, so the text is compared only where one is
    // expected; the comparison above has already returned if the two disagree.
    if (accepted)
        QCOMPARE(*taken, password);
}

void TestPassword::provisioningUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain serial unchanged")
        << "http://127.0.0.1:8080"
        << "VOR0001234" << QByteArray("http://127.0.0.1:8080/fp/cons.php?s=VOR0001234");
    QTest::newRow("https") << "https://host.example"
                           << "Z1" << QByteArray("https://host.example/fp/cons.php?s=Z1");
    // The slash of the base and the one before fp must not double up.
    QTest::newRow("base with a trailing slash")
        << "http://host.example/"
        << "Z1" << QByteArray("http://host.example/fp/cons.php?s=Z1");
    // Unencoded, & would start a second parameter and # would cut the rest off as a fragment.
    QTest::newRow("query delimiters stay inside the value")
        << "http://h"
        << "A&t=1#x" << QByteArray("http://h/fp/cons.php?s=A%26t%3D1%23x");
    QTest::newRow("path characters stay inside the value")
        << "http://h"
        << "../a/b?c;d" << QByteArray("http://h/fp/cons.php?s=..%2Fa%2Fb%3Fc%3Bd");
    // The percent sign itself is encoded, so %41 travels as %2541 and comes back as those three
    // characters, not as A.
    QTest::newRow("brackets and percent")
        << "http://h"
        << "S[ETX]%41+" << QByteArray("http://h/fp/cons.php?s=S%5BETX%5D%2541%2B");
    QTest::newRow("empty serial") << "http://h"
                                  << "" << QByteArray("http://h/fp/cons.php?s=");
}

void TestPassword::provisioningUrl()
{
    QFETCH(QString, base);
    QFETCH(QString, serial);
    QFETCH(QByteArray, encoded);
    const QUrl url = fiscal::provisioningUrl(base, serial);
    QCOMPARE(url.toEncoded(), encoded);
    QCOMPARE(url.path(), QStringLiteral("/fp/cons.php"));
    const QUrlQuery query(url);
    // Decoding must give back one single pair holding the serial unchanged, so no serial in the
    // table can add a parameter or lose a character.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded),
             (QList<std::pair<QString, QString>>{{"s", serial}}));
}

void TestPassword::httpStatusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("with its reason") << 404 << "Not Found"
                                     << "HTTP 404 Not Found";
    QTest::newRow("without") << 500 << ""
                             << "HTTP 500";
    // The server's words are quoted at most 200 characters.
    QTest::newRow("a reason of a megabyte") << 503 << QString(1024 * 1024, QLatin1Char('r'))
                                            << "HTTP 503 " + QString(200, QLatin1Char('r')) + u'…';
}

void TestPassword::httpStatusText()
{
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QCOMPARE(fiscal::httpStatusText(status, reason), text);
}

QTEST_MAIN(TestPassword)
#include "test_password.moc"
