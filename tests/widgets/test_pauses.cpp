// The console's pauses on the real window, offscreen, with a printer on a pseudo-terminal: the
// operator's keys and clicks made during a send's pause act after it, in order, and nothing
// reaches the printer before it ends; a reply that comes during the pause is shown before it
// ends; a tick shows everything that came; during the firmware flow's holds nothing is
// read from or written to the port. The window system's close request is in
// test_closerequest.

#include "flows/firmwareflow.h"
#include "link/frame.h"
#include "link/traffic.h"
#include "support/answerer.h"
#include "support/controls.h"
#include "support/flowtestsupport.h"
#include "support/notation.h"
#include "support/recording.h"
#include "support/shortenedpause.h"
#include "widgets/inputhold.h"
#include "widgets/tform1.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using fiscal::TForm1;

namespace {

const QByteArray kXReport = wire("9<FS>X<FS>T");

// Generous: a loaded machine delivers late, never wrongly.
constexpr int kDeliveryWaitMs = 30000;

// Waits, running the event loop, until everything held has been delivered and has acted (a
// held click that sends has also had its own pause).
bool allHeldInputDelivered()
{
    return QTest::qWaitFor([] { return !fiscal::InputHold::isActive(); }, kDeliveryWaitMs);
}

// The frames in the bytes, each checked against its payload; empty when they do not match.
QByteArray framesOf(const QByteArray &bytes, const QList<QByteArray> &payloads)
{
    QByteArray expected;
    qsizetype at = 0;
    for (const QByteArray &payload : payloads) {
        if (at + 1 >= bytes.size())
            return {};
        const QByteArray frame = fiscal::buildFrame(static_cast<quint8>(bytes.at(at + 1)), payload);
        expected += frame;
        at += frame.size();
    }
    return bytes == expected ? bytes : QByteArray();
}

} // namespace

class TestPauses : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressesDuringASendsPauseActAfterItInOrder();
    void replyDuringThePauseIsShownBeforeItEnds();
    void everythingThatCameATick();
    void firmwareHoldsLeaveThePortAlone();

private:
    template <typename T>
    T *control(const char *name) const
    {
        return findControl<T>(*m_form, name);
    }
    // A click of the operator's, with the button's page shown first.
    void click(const char *name)
    {
        auto *button = control<QPushButton>(name);
        auto *pages = control<QTabWidget>("PageControl1");
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(button))
                pages->setCurrentIndex(i);
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTimer *timer1() const { return control<QTimer>("Timer1"); }

    RecordingReporter m_reporter;
    ShortenedPause m_pause;
    QTemporaryDir m_root;
    std::unique_ptr<PrinterSide> m_printer;
    std::unique_ptr<TForm1> m_form;
};

void TestPauses::init()
{
    QVERIFY(m_root.isValid());
    m_reporter = {};
    m_printer = std::make_unique<PrinterSide>();
    QVERIFY(m_printer->isValid());
    const QString ports = m_root.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(ports));
    QFile::remove(QDir(ports).filePath(QStringLiteral("COM1")));
    QVERIFY(QFile::link(m_printer->devicePath(), QDir(ports).filePath(QStringLiteral("COM1"))));
    qputenv("FISCAL_CONSOLE_PORTS", ports.toLocal8Bit());

    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    m_form->buildPages();
    m_pause.program.setIsQuitting([this] { return m_form && m_form->isClosing(); });
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    control<QSpinBox>("numero")->setValue(1);
    m_form->abrepuertoClick();
    QVERIFY(m_form->serialLink().isOpen());
}

void TestPauses::cleanup()
{
    // The hooks look at the test's own variables, gone by now.
    m_pause.onStart = {};
    m_pause.onEnd = {};
    // Everything held has been delivered by the end of each test.
    QVERIFY(allHeldInputDelivered());
    m_form.reset();
    m_printer.reset();
}

void TestPauses::pressesDuringASendsPauseActAfterItInOrder()
{
    auto *line = control<QLineEdit>("edlinea");
    line->clear();
    QByteArray wireAtEnd;
    QString lineAtEnd;
    int pauses = 0;
    m_pause.onEnd = [&](std::chrono::milliseconds) {
        if (++pauses == 1) {
            wireAtEnd = m_printer->received();
            lineAtEnd = line->text();
        }
    };
    // Typed into the line that "LineaNF" sends, then "LineaNF" pressed, during the pause.
    QTimer::singleShot(100ms, m_form.get(), [&] {
        QTest::keyClicks(line, QStringLiteral("AB"));
        click("LineaNF");
    });
    click("btrepx");

    QVERIFY2(!framesOf(wireAtEnd, {kXReport}).isEmpty(), wireAtEnd.toPercentEncoding().constData());
    QCOMPARE(lineAtEnd, QString());
    // Afterwards the keys first, then the click that sends what they typed.
    QVERIFY(allHeldInputDelivered());
    QTRY_COMPARE(m_printer->frameCount(), 2);
    const QByteArray sent = m_printer->received();
    QVERIFY2(!framesOf(sent, {kXReport, wire("I<FS>AB")}).isEmpty(),
             sent.toPercentEncoding().constData());
    QCOMPARE(line->text(), QStringLiteral("AB"));
    QCOMPARE(m_reporter.messages, QStringList());
}

void TestPauses::replyDuringThePauseIsShownBeforeItEnds()
{
    const QByteArray reply = printerReply({"0600", "0000", "X", "0127", "00002489"});
    m_printer->answerWith({reply});
    auto *respuesta = control<QLineEdit>("respuesta");
    auto *edenvio = control<QLineEdit>("edenvio");

    // The echo that the send has just set is painted while the pause lasts.
    struct PaintCounter final : QObject {
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
        int paints = 0;
    } painted;
    QString shownAtEnd;
    int paintsAtStart = -1;
    int paintsAtEnd = -1;
    edenvio->installEventFilter(&painted);
    m_pause.onStart = [&](std::chrono::milliseconds) { paintsAtStart = painted.paints; };
    m_pause.onEnd = [&](std::chrono::milliseconds) {
        shownAtEnd = respuesta->text();
        paintsAtEnd = painted.paints;
    };
    click("btrepx");

    QCOMPARE(shownAtEnd, fiscal::RenderTraffic(reply));
    QVERIFY2(paintsAtEnd > paintsAtStart, QByteArray::number(paintsAtEnd - paintsAtStart));
}

// A tick shows everything that came since the last one (the console this one replaces showed
// 100 bytes a tick, half of what the line carries), in one text of "Recibido".
void TestPauses::everythingThatCameATick()
{
    const QObject watching;
    QList<QString> shown;
    connect(control<QLineEdit>("respuesta"), &QLineEdit::textChanged, &watching,
            [&](const QString &text) { shown.append(text); });

    QByteArray waiting;
    for (int i = 0; i < 1500; ++i)
        waiting.append(static_cast<char>('A' + i % 26));
    QVERIFY(m_printer->send(waiting));

    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
    QCOMPARE(shown.constFirst(), fiscal::RenderTraffic(waiting));
    QTest::qWait(500);
    QCOMPARE(shown.size(), 1); // nothing more came, nothing more appended
}

void TestPauses::firmwareHoldsLeaveThePortAlone()
{
    const QString program = m_root.filePath(QStringLiteral("programa"));
    QVERIFY(QDir().mkpath(program));
    for (const char *name : {"dfu-util", "vor261.bin", "system-part1.bin", "system-part2.bin"}) {
        QFile file(QDir(program).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    qputenv("FISCAL_CONSOLE_FIRMWARE_DIR", QFile::encodeName(program));
    const auto unset = qScopeGuard([] { qunsetenv("FISCAL_CONSOLE_FIRMWARE_DIR"); });
    m_form->firmwareFlow().setReplyTimeout(20s);
    m_printer->answerWith({printerReply({"0600", "0000", "Z", "0127"})});

    const QObject watching;
    bool holding = false;
    int ticksDuringHolds = 0;
    bool readDuringHolds = false;
    QByteArray wireAtStart;
    QByteArray wireAtEnd;
    connect(timer1(), &QTimer::timeout, &watching, [&] {
        if (!holding)
            return;
        ++ticksDuringHolds;
        readDuringHolds = readDuringHolds || m_form->printerLink().pollInProgress();
    });
    m_pause.onStart = [&](std::chrono::milliseconds duration) {
        if (duration != fiscal::kProgrammingModeHold)
            return;
        holding = true;
        wireAtStart = m_printer->received();
        // The printer talks and the operator presses "Reporte X" while the port is held.
        QTimer::singleShot(20ms, m_form.get(), [&] {
            QVERIFY(m_printer->send("NOISE"));
            click("btrepx");
        });
    };
    m_pause.onEnd = [&](std::chrono::milliseconds duration) {
        if (duration != fiscal::kAfterPortCycle)
            return;
        holding = false;
        wireAtEnd = m_printer->received();
    };
    {
        const Answerer zReport(QStringLiteral("Sí"));
        click("Button46");
        QCOMPARE(zReport.questions.size(), 1);
    }

    QVERIFY(!wireAtStart.isEmpty()); // the Z report, before the holds
    QCOMPARE(wireAtEnd, wireAtStart);
    QVERIFY(ticksDuringHolds > 0);
    QVERIFY(!readDuringHolds);
    QVERIFY(!control<QLineEdit>("respuesta")->text().contains(QStringLiteral("NOISE")));
    // The held press came when the flashing dialog had the window blocked, as it would have
    // reached a frozen window: it does nothing.
    QVERIFY(allHeldInputDelivered());
    QCOMPARE(
        m_reporter.messages,
        QStringList{QStringLiteral("Version Actualizada. Abrir puerto nuevamente para continuar")});
    QCOMPARE(m_printer->received(), wireAtStart);
}

QTEST_MAIN(TestPauses)
#include "test_pauses.moc"
