// The window "Secuencias" on the real console, offscreen, against the printer stand-in: it
// opens from its shortcut, the menus and the history window; presses recorded, saved, read
// back and replayed give the same payloads with fresh sequence bytes and all "correcta"; each of
// the stand-in's faults gets its verdict on its step; a missing password stops the run before
// its step; "Detener" ends the run between steps; closing the console ends it at once; no
// password reaches a file or the result.

#include "link/frame.h"
#include "link/traffic.h"
#include "support/files.h"
#include "support/notation.h"
#include "support/printerstandin.h"
#include "support/recording.h"
#include "support/shortenedpause.h"
#include "widgets/sequencewindow.h"
#include "widgets/tform1.h"
#include "widgets/trafficwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fiscal::ReplyVerdict;
using fiscal::SequenceStep;
using fiscal::SequenceWindow;
using fiscal::TForm1;
using namespace std::chrono_literals;

namespace {

template <typename T>
T *find(QWidget &parent, const QString &name)
{
    auto *widget = parent.findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

const QString kPassword = QStringLiteral("cl4ve-w1fi");
const QString kPasscom = QStringLiteral("p4ss-com-2604");

SequenceStep step(const QString &caption, const QByteArray &payload, bool password = false,
                  bool framed = true, const QString &secret = {})
{
    SequenceStep s;
    s.caption = caption;
    s.payload = payload;
    s.password = password;
    s.framed = framed;
    s.secret = secret;
    return s;
}

// The payload of a frame as the stand-in logs it, and its sequence byte and checksum.
struct Logged {
    QString payload;
    int sequenceByte = 0;
    uint checksum = 0;
};

Logged logged(const QString &frame)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\[STX\\](\\[\\d+\\]|[^\\[])(.*)\\[ETX\\]([0-9A-F]{4,})$"));
    const QRegularExpressionMatch match = shape.match(frame);
    const QString sequence = match.captured(1);
    return {match.captured(2),
            sequence.startsWith('[') ? sequence.mid(1, sequence.size() - 2).toInt()
                                     : sequence.front().unicode(),
            match.captured(3).toUInt(nullptr, 16)};
}

} // namespace

class TestSequenceWindow final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensFromEverywhere();
    void recordSaveOpenReplay();
    void historyRowsBecomeSteps();
    void faultsGetTheirVerdicts();
    void emptyPasswordStopsBeforeItsStep();
    void stopEndsBetweenSteps();
    void inputHeldOnlyDuringPauses();
    void closingTheConsoleEndsTheRun();
    void aStepsWaitShowsInTheStatusBar();
    void refusedFileKeepsTheSteps();

private:
    void press(const char *name) { find<QPushButton>(*m_form, QLatin1String(name))->click(); }
    void pressIn(QWidget &window, const char *name)
    {
        find<QPushButton>(window, QLatin1String(name))->click();
    }
    SequenceWindow &sequences()
    {
        m_form->showSequences();
        return *m_form->sequenceWindow();
    }
    void openPort(int number)
    {
        find<QSpinBox>(*m_form, QStringLiteral("numero"))->setValue(number);
        press("abrepuerto");
    }
    // Answers the run's masked dialog once it shows: with text, or closes it when text is
    // null. Its label goes to labels.
    void answerSecret(const QString &text, QStringList *labels = nullptr)
    {
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [timer, text, labels] {
            auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QStringLiteral("claveSecuencia"))
                return;
            timer->stop();
            timer->deleteLater();
            if (labels)
                labels->append(dialog->labelText());
            QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
            if (text.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
        });
        timer->start();
    }
    QList<ReplyVerdict> verdicts()
    {
        QList<ReplyVerdict> all;
        for (const fiscal::StepResult &result : sequences().results())
            all.append(result.verdict);
        return all;
    }

    QTemporaryDir m_dir;
    QString m_ports;
    PrinterStandIn m_printer;
    RecordingReporter m_reporter;
    ShortenedPause m_pause;
    std::unique_ptr<TForm1> m_form;
};

void TestSequenceWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_ports = m_dir.filePath(QStringLiteral("ports"));
    QVERIFY(QDir().mkpath(m_ports));
    QVERIFY(m_printer.start(m_ports));
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.toLocal8Bit());
}

void TestSequenceWindow::init()
{
    m_reporter = {};
    m_form = std::make_unique<TForm1>(m_reporter, m_pause, &QDateTime::currentDateTime);
    m_form->buildPages();
    m_pause.program.setIsQuitting([this] { return m_form && m_form->isClosing(); });
    openPort(1);
    QVERIFY(m_form->serialLink().isOpen());
}

void TestSequenceWindow::cleanup()
{
    m_form.reset();
    QCOMPARE(m_reporter.errors, QStringList());
}

void TestSequenceWindow::opensFromEverywhere()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    QLineEdit *edenvio = find<QLineEdit>(*m_form, QStringLiteral("edenvio"));
    edenvio->setText(QStringLiteral("abc"));
    edenvio->setFocus();
    edenvio->setCursorPosition(0);
    QTest::keyClick(edenvio, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_form->sequenceWindow() && m_form->sequenceWindow()->isVisible());
    // The shortcut, not the edit's own keys: the text is as it was.
    QCOMPARE(edenvio->text(), QStringLiteral("abc"));
    m_form->sequenceWindow()->close();

    for (const char *name : {"edenvio", "respuesta"}) {
        auto *field = find<QLineEdit>(*m_form, QLatin1String(name));
        QTimer::singleShot(0, this, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            auto *entry = menu->findChild<QAction *>(QStringLiteral("secuencias"));
            QVERIFY(entry);
            QCOMPARE(entry->text(), QStringLiteral("Secuencias..."));
            entry->trigger();
            menu->close();
        });
        emit field->customContextMenuRequested(QPoint(5, 5));
        QVERIFY2(m_form->sequenceWindow()->isVisible(), name);
        m_form->sequenceWindow()->close();
    }

    m_form->showTrafficHistory();
    pressIn(*m_form->trafficWindow(), "aSecuencia");
    QVERIFY(m_form->sequenceWindow()->isVisible());
    QCOMPARE(m_form->sequenceWindow()->steps(), QList<SequenceStep>());
}

// Presses recorded, saved, read back and replayed: the same payloads, each in a frame with a
// fresh sequence byte, and every step "correcta". The passwords never reach the file.
void TestSequenceWindow::recordSaveOpenReplay()
{
    find<QLineEdit>(*m_form, QStringLiteral("ssid"))->setText(QStringLiteral("red"));
    find<QLineEdit>(*m_form, QStringLiteral("pass"))->setText(kPassword);
    find<QLineEdit>(*m_form, QStringLiteral("passcom"))->setText(kPasscom);
    find<QPushButton>(*m_form, QStringLiteral("Button9"))->setEnabled(true);

    SequenceWindow &window = sequences();
    pressIn(window, "grabar");
    QVERIFY(window.isRecording());
    QVERIFY(!find<QPushButton>(window, QStringLiteral("ejecutar"))->isEnabled());
    const qsizetype before = m_printer.received().size();
    for (const char *button : {"btrepx", "Leereloj", "ints", "Button35", "Button9"})
        press(button);
    pressIn(window, "detener");
    QVERIFY(!window.isRecording());

    const QList<SequenceStep> recorded{
        step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
        step(QStringLiteral("Lee Reloj"), "Y"),
        step(QStringLiteral("INT S"), "SS", false, false),
        // Two secrets apart: the network's password and the communication password.
        step(QStringLiteral("SET WIFI"), wire("<xBE><FS>red<FS>"), true, true,
             QStringLiteral("wifi")),
        step(QStringLiteral("Envar Pass"), wire("<xBB><FS>"), true),
    };
    QCOMPARE(window.steps(), recorded);
    auto *stepTable = find<QTableWidget>(window, QStringLiteral("pasos"));
    QCOMPARE(stepTable->rowCount(), 5);
    QCOMPARE(stepTable->item(3, 1)->text(), QStringLiteral("[190][FS]red[FS][clave:wifi]"));
    QCOMPARE(stepTable->item(2, 2)->text(), QStringLiteral("sin trama"));

    const QString path = m_dir.filePath(QStringLiteral("grabada.txt"));
    QVERIFY(window.saveTo(path));
    const QByteArray file = readFile(path);
    QVERIFY(!file.contains(kPassword.toLatin1()));
    QVERIFY(!file.contains(kPasscom.toLatin1()));
    QVERIFY(file.contains("Envar Pass\t[187][FS][clave]\n"));
    QVERIFY(file.contains("SET WIFI\t[190][FS]red[FS][clave:wifi]\n"));

    window.setSteps({});
    QVERIFY(window.openFrom(path));
    QCOMPARE(window.steps(), recorded);

    // Four frames and the unframed "INT S".
    QTRY_COMPARE(m_printer.received().size(), before + 4);
    const QStringList pressed = m_printer.received().mid(before, 4);
    // Pressed after "Detener": not a step.
    press("BtSerial");
    QCOMPARE(window.steps(), recorded);
    window.runSteps();
    QCOMPARE(verdicts(), QList<ReplyVerdict>(5, ReplyVerdict::Correct));
    QCOMPARE(find<QLabel>(window, QStringLiteral("resumen"))->text(),
             QStringLiteral("5 pasos: 5 correctos, 0 fallidos"));
    QCOMPARE(m_reporter.messages, QStringList());

    // The replay's four frames after the presses' four and the serial number's one.
    QTRY_COMPARE(m_printer.received().size(), before + 9);
    const QStringList replayed = m_printer.received().mid(before + 5, 4);
    for (int i = 0; i < 4; ++i) {
        const Logged first = logged(pressed[i]);
        const Logged again = logged(replayed[i]);
        QCOMPARE(again.payload, first.payload);
        QVERIFY(again.sequenceByte != first.sequenceByte);
        // The same bytes under the stand-in's mask: the sums differ by the sequence bytes only.
        QCOMPARE(again.checksum - uint(again.sequenceByte),
                 first.checksum - uint(first.sequenceByte));
    }
    QCOMPARE(m_printer.lines().filter(QStringLiteral("(INT S, no reply)")).size(), 2);

    // The result names every step, holds no password, and goes to the clipboard and a file.
    const QString result = window.resultText();
    QCOMPARE(result.count('\n'), 6);
    QVERIFY(result.startsWith(QStringLiteral("paso 1/5 Reporte X: correcta ")));
    QVERIFY(result.endsWith(QStringLiteral("5 pasos: 5 correctos, 0 fallidos\n")));
    QVERIFY(!result.contains(kPassword) && !result.contains(kPasscom));
    window.copyResult();
    QCOMPARE(QGuiApplication::clipboard()->text(), result);
    const QString resultPath = m_dir.filePath(QStringLiteral("resultado.txt"));
    QVERIFY(window.saveResultTo(resultPath));
    // The saved result starts with where and when it ran.
    const QString saved = QString::fromUtf8(readFile(resultPath));
    QVERIFY2(saved.endsWith(QLatin1Char('\n') + result), qPrintable(saved));
    QVERIFY(saved.startsWith(window.resultHeader()));
    // The history names each step's frame after its caption.
    const fiscal::TrafficHistory &history = m_form->trafficHistory();
    QStringList sentBy;
    for (qsizetype row = 0; row < history.size(); ++row) {
        if (history.row(row).kind == fiscal::TrafficKind::Sent)
            sentBy.append(history.row(row).text);
    }
    QCOMPARE(sentBy.mid(sentBy.size() - 4),
             (QStringList{"Reporte X", "Lee Reloj", "SET WIFI", "Envar Pass"}));
}

void TestSequenceWindow::historyRowsBecomeSteps()
{
    press("btrepx");
    press("ints");
    press("Cortar");
    m_form->showTrafficHistory();
    fiscal::TrafficWindow &history = *m_form->trafficWindow();
    QTableView &table = history.table();
    // Every row: the port's opening and the replies are no steps.
    table.selectAll();
    pressIn(history, "aSecuencia");
    QVERIFY(m_form->sequenceWindow()->isVisible());
    QCOMPARE(m_form->sequenceWindow()->steps(),
             (QList<SequenceStep>{step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
                                  step(QStringLiteral("INT S"), "SS", false, false),
                                  step(QStringLiteral("Cortar Papel"), "K")}));
}

void TestSequenceWindow::faultsGetTheirVerdicts()
{
    PrinterStandIn faulty;
    QVERIFY(faulty.start(m_ports,
                         {"--fault-checksum", "2", "--fault-sequence", "3", "--fault-silent", "4",
                          "--fault-garbage", "5"},
                         2));
    openPort(2);
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
                     step(QStringLiteral("Serial"), wire("<x80>")),
                     step(QStringLiteral("Lee Reloj"), "Y"),
                     step(QStringLiteral("Cortar Papel"), "K"),
                     step(QStringLiteral("Estatus Fiscal"), wire("8<FS>N"))});
    find<QCheckBox>(window, QStringLiteral("continuar"))->setChecked(true);
    find<QSpinBox>(window, QStringLiteral("espera"))->setValue(1000);
    window.runSteps();
    QCOMPARE(verdicts(), (QList<ReplyVerdict>{ReplyVerdict::Correct, ReplyVerdict::WrongChecksum,
                                              ReplyVerdict::OtherSequenceByte,
                                              ReplyVerdict::NoReply, ReplyVerdict::NotFramed}));
    auto *results = find<QTableWidget>(window, QStringLiteral("resultado"));
    QCOMPARE(results->rowCount(), 5);
    QCOMPARE(results->item(1, 2)->text(), QStringLiteral("suma incorrecta"));
    QCOMPARE(results->item(3, 2)->text(), QStringLiteral("sin respuesta (nada en 1000 ms)"));
    QCOMPARE(results->item(3, 3)->text(), QString());
    QVERIFY(results->item(4, 4)->text().startsWith(QStringLiteral("[255][254] ruido")));
    QCOMPARE(find<QLabel>(window, QStringLiteral("resumen"))->text(),
             QStringLiteral("5 pasos: 1 correcto, 4 fallidos"));

    // Without "Continuar tras un error" the run ends at the first step that is not "correcta".
    find<QCheckBox>(window, QStringLiteral("continuar"))->setChecked(false);
    window.runSteps();
    QCOMPARE(verdicts().size(), 1);
    QVERIFY(find<QLabel>(window, QStringLiteral("resumen"))
                ->text()
                .startsWith(QStringLiteral("5 pasos: 0 correctos, 1 fallido, 4 sin ejecutar. "
                                           "Detenida en el paso 1/5 (Reporte X)")));
}

void TestSequenceWindow::emptyPasswordStopsBeforeItsStep()
{
    find<QLineEdit>(*m_form, QStringLiteral("passcom"))->clear();
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Lee Reloj"), "Y"),
                     step(QStringLiteral("Envar Pass"), wire("<xBB><FS>"), true),
                     step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T"))});
    const qsizetype before = m_printer.received().size();
    // Asked once, in the masked dialog, and not given.
    QStringList asked;
    answerSecret(QString(), &asked);
    window.runSteps();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(verdicts(), (QList<ReplyVerdict>{ReplyVerdict::Correct, ReplyVerdict::NotSent}));
    const QString missing =
        QStringLiteral("el campo PASSWORD está vacío (\"Obtener PASS\" lo llena)");
    QCOMPARE(m_reporter.messages,
             QStringList{QStringLiteral("Detenida antes del paso 2/3 (Envar Pass): ") + missing
                         + QLatin1Char('.')});
    QCOMPARE(sequences().results().last().note, QStringLiteral("sin clave: ") + missing);
    QTRY_COMPARE(m_printer.received().size(), before + 1);
}

void TestSequenceWindow::stopEndsBetweenSteps()
{
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Lee Reloj"), "Y"), step(QStringLiteral("Cortar"), "K"),
                     step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T"))});
    find<QSpinBox>(window, QStringLiteral("repetir"))->setValue(2);
    auto *stop = find<QPushButton>(window, QStringLiteral("detener"));
    // Pressed while the first step is under way.
    QTimer::singleShot(0, stop, &QPushButton::click);
    window.runSteps();
    QCOMPARE(verdicts(), QList<ReplyVerdict>{ReplyVerdict::Correct});
    QCOMPARE(find<QLabel>(window, QStringLiteral("resumen"))->text(),
             QStringLiteral("6 pasos: 1 correcto, 0 fallidos, 5 sin ejecutar. Detenida por el "
                            "operador antes del paso 2/3 (Cortar) de la vuelta 1/2."));
    QVERIFY(find<QPushButton>(window, QStringLiteral("ejecutar"))->isEnabled());
}

// A click on "Detener" made during a send's pause acts once the pause is over; one made while a
// step waits for its reply acts at once, before the step ends.
void TestSequenceWindow::inputHeldOnlyDuringPauses()
{
    PrinterStandIn silent;
    QVERIFY(silent.start(m_ports, {"--fault-silent", "1"}, 4));
    openPort(4);
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Lee Reloj"), "Y"), step(QStringLiteral("Cortar"), "K")});
    find<QSpinBox>(window, QStringLiteral("espera"))->setValue(2000);
    // Past the first step's silence, so that only "Detener" ends the run.
    find<QCheckBox>(window, QStringLiteral("continuar"))->setChecked(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *stop = find<QPushButton>(window, QStringLiteral("detener"));

    bool inPause = false;
    QList<bool> handledInPause;
    QList<bool> handledBeforeStepEnded;
    connect(stop, &QPushButton::clicked, this, [&] {
        handledInPause.append(inPause);
        handledBeforeStepEnded.append(window.isRunning() && window.results().isEmpty());
    });
    const auto clickStop = [stop] {
        QTest::mouseClick(stop, Qt::LeftButton, Qt::NoModifier, stop->rect().center());
    };
    for (const bool duringPause : {true, false}) {
        int pauses = 0;
        m_pause.onStart = [&](std::chrono::milliseconds) {
            inPause = true;
            // From inside the pause, once its hold has begun.
            if (++pauses == 1 && duringPause)
                QTimer::singleShot(0, stop, clickStop);
        };
        m_pause.onEnd = [&](std::chrono::milliseconds) {
            inPause = false;
            if (pauses == 1 && !duringPause)
                QTimer::singleShot(0, stop, clickStop);
        };
        window.runSteps();
        QCOMPARE(handledInPause, QList<bool>{false});
        QCOMPARE(handledBeforeStepEnded, QList<bool>{true});
        QCOMPARE(verdicts(), QList<ReplyVerdict>{ReplyVerdict::NoReply});
        QVERIFY(find<QLabel>(window, QStringLiteral("resumen"))
                    ->text()
                    .endsWith(QStringLiteral("Detenida por el operador antes del paso 2/2 "
                                             "(Cortar).")));
        handledInPause.clear();
        handledBeforeStepEnded.clear();
    }
    m_pause.onStart = {};
    m_pause.onEnd = {};
}

void TestSequenceWindow::closingTheConsoleEndsTheRun()
{
    PrinterStandIn silent;
    QVERIFY(silent.start(m_ports, {"--fault-silent", "1"}, 3));
    openPort(3);
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Lee Reloj"), "Y"), step(QStringLiteral("Cortar"), "K")});
    find<QSpinBox>(window, QStringLiteral("espera"))->setValue(600'000);
    // The console closes while the first step waits for a reply that never comes.
    QTimer::singleShot(1500ms, m_form.get(), [this] { m_form->close(); });
    window.runSteps();
    QVERIFY(m_form->isClosing());
    QVERIFY(!window.isRunning());
    QVERIFY(!window.isVisible());
    QVERIFY(window.results().isEmpty());
    QTRY_COMPARE(silent.received().size(), 1);
}

// While a step waits for its reply, the main window's status bar says which step and counts
// its time-out down, over a busy cursor; both go with the step's verdict.
void TestSequenceWindow::aStepsWaitShowsInTheStatusBar()
{
    PrinterStandIn silent;
    QVERIFY(silent.start(m_ports, {"--fault-silent", "2"}, 5));
    openPort(5);
    SequenceWindow &window = sequences();
    window.setSteps({step(QStringLiteral("Lee Reloj"), "Y"), step(QStringLiteral("Cortar"), "K")});
    find<QSpinBox>(window, QStringLiteral("espera"))->setValue(2000);
    find<QCheckBox>(window, QStringLiteral("continuar"))->setChecked(true);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const auto *notice = find<QLabel>(*m_form, QStringLiteral("estadoEspera"));
    QStringList shown;
    QList<bool> busy;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (notice->isVisible() && !shown.contains(notice->text())) {
            shown.append(notice->text());
            busy.append(m_form->cursor().shape() == Qt::BusyCursor);
        }
    });
    watch.start(5ms);
    window.runSteps();
    watch.stop();

    QCOMPARE(verdicts(), (QList<ReplyVerdict>{ReplyVerdict::Correct, ReplyVerdict::NoReply}));
    QVERIFY2(shown.contains(
                 QStringLiteral("Esperando la respuesta de la impresora (paso 2/2, Cortar): 2 s")),
             qPrintable(shown.join(QStringLiteral(" / "))));
    QVERIFY(!busy.contains(false));
    QVERIFY(notice->isHidden());
    QVERIFY(m_form->cursor().shape() != Qt::BusyCursor);
}

void TestSequenceWindow::refusedFileKeepsTheSteps()
{
    SequenceWindow &window = sequences();
    const QList<SequenceStep> steps{step(QStringLiteral("Lee Reloj"), "Y")};
    window.setSteps(steps);
    const QString path = m_dir.filePath(QStringLiteral("mal.txt"));
    QVERIFY(writeFile(path, "Lee Reloj\tY\nMal\t[FOO]\n"));
    QVERIFY(!window.openFrom(path));
    QCOMPARE(m_reporter.messages,
             QStringList{QStringLiteral("La secuencia %1 no se puede usar: línea 2: "
                                        "símbolo desconocido [FOO]")
                             .arg(path)});
    QCOMPARE(window.steps(), steps);
}

QTEST_MAIN(TestSequenceWindow)
#include "test_sequence_window.moc"
