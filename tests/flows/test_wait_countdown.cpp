// What a flow waits for, told while it waits: the countdown's text, and its renewal each second
// on a notice that records what it was told.

#include "flows/flowcontrols.h"
#include "flows/waitcountdown.h"
#include "link/eventwait.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class RecordingNotice final : public fiscal::WaitingNotice {
public:
    void show(const QString &text) override
    {
        if (shown.isEmpty() || shown.constLast() != text)
            shown.append(text);
        showing = true;
    }
    void clear() override
    {
        showing = false;
        ++clears;
    }
    QStringList shown;
    bool showing = false;
    int clears = 0;
};

} // namespace

class TestWaitCountdown : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void countsDownEachSecondAndClearsAtTheEnd();
    void noNoticeShowsNothing();
};

void TestWaitCountdown::text_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("leftMs");
    QTest::addColumn<QString>("shown");

    const QString printer = fiscal::printerReplyWaitText(QStringLiteral("Obtener PASS"));
    QTest::newRow("the whole time-out first")
        << printer << 15000 << "Esperando la respuesta de la impresora (Obtener PASS): 15 s";
    QTest::newRow("a second begun counts whole")
        << printer << 11001 << "Esperando la respuesta de la impresora (Obtener PASS): 12 s";
    QTest::newRow("on the second")
        << printer << 12000 << "Esperando la respuesta de la impresora (Obtener PASS): 12 s";
    QTest::newRow("the last second")
        << fiscal::kServiceWaitText << 1 << "Consultando el servicio de claves: 1 s";
    QTest::newRow("over") << fiscal::kServiceWaitText << 0
                          << "Consultando el servicio de claves: 0 s";
    QTest::newRow("the firmware flow's Z report")
        << fiscal::printerReplyWaitText(QStringLiteral("Actualizar FW")) << 120000
        << "Esperando la respuesta de la impresora (Actualizar FW): 120 s";
}

void TestWaitCountdown::text()
{
    QFETCH(QString, what);
    QFETCH(int, leftMs);
    QFETCH(QString, shown);
    QCOMPARE(fiscal::countdownText(what, std::chrono::milliseconds(leftMs)), shown);
}

// Shown at once with the whole time-out, renewed as each second goes by while the event loop
// runs, and cleared when the countdown ends.
void TestWaitCountdown::countsDownEachSecondAndClearsAtTheEnd()
{
    RecordingNotice notice;
    {
        const fiscal::WaitCountdown countdown(&notice, fiscal::kServiceWaitText, 2500ms);
        QCOMPARE(notice.shown, QStringList{"Consultando el servicio de claves: 3 s"});
        QVERIFY(notice.showing);
        // The renewals come from the event loop, as during the flows' waits.
        QTRY_COMPARE_WITH_TIMEOUT(notice.shown.size(), 3, 10000);
        QCOMPARE(notice.shown, (QStringList{"Consultando el servicio de claves: 3 s",
                                            "Consultando el servicio de claves: 2 s",
                                            "Consultando el servicio de claves: 1 s"}));
        QCOMPARE(notice.clears, 0);
    }
    QVERIFY(!notice.showing);
    QCOMPARE(notice.clears, 1);
    // Nothing comes after its end.
    fiscal::waitUntil(1200ms, {});
    QCOMPARE(notice.shown.size(), 3);
}

void TestWaitCountdown::noNoticeShowsNothing()
{
    const fiscal::WaitCountdown countdown(nullptr, fiscal::kServiceWaitText, 1000ms);
    fiscal::waitUntil(50ms, {});
}

QTEST_GUILESS_MAIN(TestWaitCountdown)
#include "test_wait_countdown.moc"
