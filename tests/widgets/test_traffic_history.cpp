// The traffic history of the real window: a run against a pseudo-terminal gives the rows and
// verdicts the operator must find, the saved file carries them, secrets stay out, and the
// window opens without taking the keyboard from a flow.

#include "flows/passwordflow.h"
#include "history/trafficmodel.h"
#include "link/frame.h"
#include "link/traffic.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "support/writefailure.h"
#include "widgets/tform1.h"
#include "widgets/trafficwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using fiscal::DataForm;
using fiscal::TForm1;
using fiscal::TrafficWindow;

namespace {

template <typename T>
T *find(QWidget &form, const QString &name)
{
    auto *widget = form.findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 30, 0));
const QByteArray kStatus("0600\x1c"
                         "0000");

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// One expected row: Dirección, Datos, Comprobación.
struct Expected {
    QString direction;
    QString data;
    QString check;
};

} // namespace

Q_DECLARE_METATYPE(DataForm)

class TestTrafficHistory final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shortRun_data();
    void shortRun();
    void replySplitOverTicks_data();
    void replySplitOverTicks();
    void secretsStayOut_data();
    void secretsStayOut();
    void whatDidNotLeave();
    void opensFromAnywhere();
    void flowKeepsTheKeyboard();
    void windowShowsDroppedRows();

private:
    QLineEdit *edit(const char *name) { return find<QLineEdit>(*m_form, QLatin1String(name)); }
    void press(const char *name) { find<QPushButton>(*m_form, QLatin1String(name))->click(); }
    // The frame of the press just made, as the printer received it.
    QByteArray readFrame(qsizetype payloadLength)
    {
        return m_printer.read(2 + payloadLength + 1 + 4);
    }
    // One tick, with its read window waited for (a tick of the window's own timer may have
    // one open already).
    void tick()
    {
        QTRY_VERIFY(!m_form->printerLink().pollInProgress());
        m_form->Timer1Timer();
        QTRY_VERIFY(!m_form->printerLink().pollInProgress());
    }
    // Ticks until the line is quiet.
    void tickUntilQuiet()
    {
        for (int i = 0; i < 20 && m_printer.isValid(); ++i) {
            const qsizetype before = m_form->trafficHistory().heldBytes();
            tick();
            if (m_form->trafficHistory().heldBytes() == before)
                return;
        }
    }
    QList<Expected> rows() const
    {
        fiscal::TrafficModel &model = m_form->trafficWindow()->model();
        QList<Expected> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            rows.append({model.index(row, fiscal::TrafficModel::Direccion).data().toString(),
                         model.index(row, fiscal::TrafficModel::Datos).data().toString(),
                         model.index(row, fiscal::TrafficModel::Comprobacion).data().toString()});
        }
        return rows;
    }

    RecordingReporter m_reporter;
    RecordingPause m_pause;
    QTemporaryDir m_ports;
    QTemporaryDir m_files;
    PseudoTerminal m_printer;
    QString m_device;
    std::unique_ptr<TForm1> m_form;
};

void TestTrafficHistory::initTestCase()
{
    QVERIFY(m_ports.isValid());
    QVERIFY(m_files.isValid());
    QVERIFY(m_printer.isValid());
    QVERIFY(
        QFile::link(m_printer.devicePath(), QDir(m_ports.path()).filePath(QStringLiteral("COM1"))));
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.path().toLocal8Bit());
    m_device = QFileInfo(m_printer.devicePath()).canonicalFilePath();
}

void TestTrafficHistory::init()
{
    m_reporter = {};
    m_pause = {};
    m_form = std::make_unique<TForm1>(m_reporter, m_pause, [] { return kNow; });
    m_form->buildPages();
    find<QSpinBox>(*m_form, QStringLiteral("numero"))->setValue(1);
    press("abrepuerto");
    QVERIFY(m_form->serialLink().isOpen());
    m_printer.takeWaiting();
}

void TestTrafficHistory::cleanup()
{
    m_form.reset();
    m_printer.takeWaiting();
}

void TestTrafficHistory::shortRun_data()
{
    QTest::addColumn<DataForm>("form");
    QTest::newRow("readable") << DataForm::Readable;
    QTest::newRow("hexadecimal") << DataForm::Hex;
}

// Open, four commands with a correct reply, a wrong checksum, another sequence byte and a
// reply without a frame's shape, an unframed reset, close: every row with its verdict, in
// the table and in the saved file.
void TestTrafficHistory::shortRun()
{
    QFETCH(DataForm, form);
    const bool readable = form == DataForm::Readable;
    QList<Expected> expected{{"Puerto", "abierto: " + m_device, ""}};

    struct Step {
        const char *button;
        QString caption;
        QByteArray payload;
        std::function<QByteArray(int sequence)> reply;
        QString verdict;
    };
    const QList<Step> steps{
        {"btrepx", "Reporte X", QByteArray("9\x1cX\x1cT"),
         [](int sequence) { return fiscal::buildFrame(sequence, kStatus); }, "correcta"},
        {"Leereloj", "Lee Reloj", QByteArray("Y"),
         [](int sequence) {
             QByteArray frame = fiscal::buildFrame(sequence, kStatus);
             frame[frame.size() - 1] = frame.back() == '1' ? '2' : '1';
             return frame;
         },
         "suma incorrecta"},
        {"BtSerial", "Serial", QByteArray("\x80"),
         [](int sequence) {
             return fiscal::buildFrame(sequence == 70 ? 32 : sequence + 1, kStatus);
         },
         "secuencia distinta"},
        {"Cortar", "Cortar Papel", QByteArray("K"), [](int) { return QByteArray("\x06"); },
         "sin formato de trama"},
    };
    for (const Step &step : steps) {
        press(step.button);
        const QByteArray frame = readFrame(step.payload.size());
        QCOMPARE(frame, fiscal::buildFrame(static_cast<quint8>(frame.at(1)), step.payload));
        const int sequence = static_cast<quint8>(frame.at(1));
        expected.append({"Enviado (" + step.caption + ")",
                         readable ? edit("edenvio")->text() : hex(frame),
                         QStringLiteral("secuencia %1").arg(sequence)});
        const QByteArray reply = step.reply(sequence);
        QVERIFY(m_printer.send(reply));
        tickUntilQuiet();
        QCOMPARE(edit("respuesta")->text(), fiscal::RenderTraffic(reply));
        expected.append(
            {"Recibido", readable ? edit("respuesta")->text() : hex(reply), step.verdict});
    }
    // Text the operator types into "Recibido" is not traffic.
    QTest::keyClicks(edit("respuesta"), QStringLiteral("nota"));
    tick();

    press("btreset");
    QCOMPARE(m_printer.read(8), QByteArray("\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"));
    expected.append({"Enviado sin trama (Reset)",
                     readable ? QStringLiteral("[7][8][9][10][11][12][13][14]")
                              : QStringLiteral("07 08 09 0A 0B 0C 0D 0E"),
                     ""});
    press("Button2");
    expected.append({"Puerto", "cerrado: " + m_device, ""});

    m_form->showTrafficHistory();
    TrafficWindow *window = m_form->trafficWindow();
    QVERIFY(window);
    window->setDataForm(form);
    const QList<Expected> shown = rows();
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(shown[i].direction, expected[i].direction);
        QCOMPARE(shown[i].data, expected[i].data);
        QCOMPARE(shown[i].check, expected[i].check);
    }

    const QString path = m_files.filePath(QStringLiteral("historial.txt"));
    QVERIFY(window->saveTo(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 1 + expected.size() + 1);
    QCOMPARE(lines.back(), QString());
    QCOMPARE(lines.front(), QStringLiteral("Historial del tráfico\tversion: %1\tinicio: 2024-03-05 "
                                           "09:30:00.000\tpuerto: %2")
                                .arg(QLatin1String(FISCAL_TEST_PROJECT_VERSION), m_device));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(lines[i + 1], QStringList({QStringLiteral("09:30:00.000"), expected[i].direction,
                                            expected[i].data, expected[i].check})
                                   .join(QLatin1Char('\t')));
    }
}

void TestTrafficHistory::replySplitOverTicks_data()
{
    QTest::addColumn<QByteArray>("payload");
    // The reply goes on the line in pieces of these sizes, the rest last, with ticks between.
    QTest::addColumn<QList<int>>("pieces");
    QTest::newRow("in one piece") << kStatus << QList<int>{};
    QTest::newRow("in three pieces, a tick each") << kStatus << QList<int>{1, 6};
    QTest::newRow("410 bytes at once, read 100 a tick") << QByteArray(400, 'p') << QList<int>{};
}

// A reply that takes several ticks grows one row, which follows "Recibido" byte for byte.
void TestTrafficHistory::replySplitOverTicks()
{
    QFETCH(QByteArray, payload);
    QFETCH(QList<int>, pieces);
    press("btrepx");
    const QByteArray frame = readFrame(5);
    const QByteArray reply = fiscal::buildFrame(static_cast<quint8>(frame.at(1)), payload);
    qsizetype at = 0;
    for (const int size : pieces) {
        QVERIFY(m_printer.send(reply.mid(at, size)));
        at += size;
        tickUntilQuiet();
    }
    QVERIFY(m_printer.send(reply.mid(at)));
    tickUntilQuiet();

    fiscal::TrafficHistory &history = m_form->trafficHistory();
    QCOMPARE(history.size(), 3); // port, frame, reply
    const fiscal::TrafficRow &row = history.row(2);
    QCOMPARE(row.bytes, reply);
    QCOMPARE(fiscal::dataText(row, DataForm::Readable), edit("respuesta")->text());
    QCOMPARE(fiscal::checkText(row), QStringLiteral("correcta"));
    // The table shows a long reply shortened, the detail whole.
    m_form->showTrafficHistory();
    QTableView &table = m_form->trafficWindow()->table();
    const QString shown = table.model()->index(2, fiscal::TrafficModel::Datos).data().toString();
    if (edit("respuesta")->text().size() > fiscal::kShownDataLength) {
        QCOMPARE(shown.size(), fiscal::kShownDataLength + 1);
        QVERIFY(shown.endsWith(QChar(0x2026)));
    } else {
        QCOMPARE(shown, edit("respuesta")->text());
    }
    table.selectRow(2);
    auto *detail = m_form->trafficWindow()->findChild<QPlainTextEdit *>(QStringLiteral("detalle"));
    QCOMPARE(detail->toPlainText().remove(QLatin1Char('\n')), edit("respuesta")->text());
}

void TestTrafficHistory::secretsStayOut_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("button");
    QTest::newRow("SET WIFI password") << QStringLiteral("clave123") << QStringLiteral("Button35");
    QTest::newRow("communication password")
        << QStringLiteral("Pw9zK2mQ") << QStringLiteral("Button9");
}

// The printer gets the password; no row, copy or saved file holds it, in either form.
void TestTrafficHistory::secretsStayOut()
{
    QFETCH(QString, secret);
    QFETCH(QString, button);
    if (button == QLatin1String("Button35")) {
        edit("ssid")->setText(QStringLiteral("casa"));
        QTest::keyClicks(edit("pass"), secret);
    } else {
        edit("passcom")->setText(secret);
        find<QPushButton>(*m_form, button)->setEnabled(true);
    }
    press(qPrintable(button));
    QVERIFY(m_printer.readAll().contains(secret.toLatin1()));
    QVERIFY(!edit("edenvio")->text().contains(secret));

    m_form->showTrafficHistory();
    TrafficWindow *window = m_form->trafficWindow();
    const QByteArray secretBytes = secret.toLatin1();
    const QByteArray secretHex = secretBytes.toHex(' ').toUpper();
    for (const DataForm form : {DataForm::Readable, DataForm::Hex}) {
        window->setDataForm(form);
        const QString path = m_files.filePath(QStringLiteral("secreto.txt"));
        QVERIFY(window->saveTo(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(saved.contains(form == DataForm::Hex ? "** ** ** ** ** ** ** **" : "********"));
        QVERIFY(!saved.contains(secretBytes));
        QVERIFY(!saved.contains(secretHex));
        window->table().selectAll();
        window->copySelection();
        const QString copied = QGuiApplication::clipboard()->text();
        QVERIFY(copied.contains(QStringLiteral("Enviado")));
        QVERIFY(!copied.contains(secret));
        QVERIFY(!copied.contains(QString::fromLatin1(secretHex)));
    }
}

// Presses on a closed port are recorded as not sent, with the reason, before the message the
// operator is shown; the printer gets nothing.
void TestTrafficHistory::whatDidNotLeave()
{
    press("Button2");
    press("btrepx");
    const QString echo = edit("edenvio")->text();
    press("ints");
    QCOMPARE(m_reporter.messages, (QStringList{kWriteFailedPortClosed, kWriteFailedPortClosed}));
    QCOMPARE(m_printer.readAll(200), QByteArray());

    m_form->showTrafficHistory();
    const QList<Expected> shown = rows();
    const QList<Expected> expected{
        {"Puerto", "abierto: " + m_device, ""},
        {"Puerto", "cerrado: " + m_device, ""},
        {"No enviado (Reporte X)", echo, "puerto cerrado"},
        {"Mensaje", kWriteFailedPortClosed, ""},
        {"No enviado sin trama (INT S)", "SS", "puerto cerrado"},
        {"Mensaje", kWriteFailedPortClosed, ""},
    };
    QCOMPARE(shown.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(shown[i].direction, expected[i].direction);
        QCOMPARE(shown[i].data, expected[i].data);
        QCOMPARE(shown[i].check, expected[i].check);
    }
}

// Ctrl+H from any control of the main window, and the entry of the two traffic fields' menu.
void TestTrafficHistory::opensFromAnywhere()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    for (const char *name : {"respuesta", "edenvio", "ssid"}) {
        QLineEdit *target = edit(name);
        target->setText(QStringLiteral("abc"));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_H, Qt::ControlModifier);
        QVERIFY2(m_form->trafficWindow() && m_form->trafficWindow()->isVisible(), name);
        // The shortcut, not the edit's own Ctrl+H (a backspace).
        QCOMPARE(target->text(), QStringLiteral("abc"));
        m_form->trafficWindow()->close();
    }

    for (const char *name : {"edenvio", "respuesta"}) {
        QLineEdit *field = edit(name);
        QTimer::singleShot(0, this, [] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            auto *entry = menu->findChild<QAction *>(QStringLiteral("historialTrafico"));
            QVERIFY(entry);
            QCOMPARE(entry->text(), QStringLiteral("Historial del tráfico..."));
            entry->trigger();
            menu->close();
        });
        emit field->customContextMenuRequested(QPoint(5, 5));
        QVERIFY2(m_form->trafficWindow()->isVisible(), name);
        m_form->trafficWindow()->close();
    }
}

// Opened while "Obtener PASS" waits for its reply, the window shows without the focus, and the
// flow goes on to its end.
void TestTrafficHistory::flowKeepsTheKeyboard()
{
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->activateWindow();
    m_form->passwordFlow().setReplyTimeout(800ms);
    // An address the flow accepts, so that it asks the printer; the printer stays silent.
    qputenv("FISCAL_CONSOLE_SERVICE_URL", "http://127.0.0.1:1");
    bool openedWithoutFocus = false;
    QTimer::singleShot(200ms, this, [&] {
        QTest::keyClick(edit("respuesta"), Qt::Key_H, Qt::ControlModifier);
        TrafficWindow *window = m_form->trafficWindow();
        openedWithoutFocus =
            window && window->isVisible() && window->testAttribute(Qt::WA_ShowWithoutActivating);
    });
    press("Button38");
    qunsetenv("FISCAL_CONSOLE_SERVICE_URL");
    QVERIFY(openedWithoutFocus);
    const QString noReply = QStringLiteral(
        "Sin respuesta de la impresora\n\nLa impresora no terminó su respuesta a «Obtener PASS» "
        "en 1 s. Compruebe que está encendida y conectada a este puerto, y que «Puerto» tiene el "
        "número del suyo.");
    QCOMPARE(m_reporter.messages, QStringList{noReply});
    const QList<Expected> shown = rows();
    QCOMPARE(shown.back().direction, QStringLiteral("Mensaje"));
    QCOMPARE(shown.back().data, noReply);
    QCOMPARE(shown[1].direction, QStringLiteral("Enviado (Obtener PASS)"));

    // Opened with no handler running, it comes to the front.
    m_form->trafficWindow()->close();
    m_form->showTrafficHistory();
    QVERIFY(!m_form->trafficWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
}

// Past the bound, the window says how many rows went.
void TestTrafficHistory::windowShowsDroppedRows()
{
    m_form->showTrafficHistory();
    fiscal::TrafficHistory &history = m_form->trafficHistory();
    for (qsizetype i = 0; i < fiscal::kHistoryMaxRows + 4; ++i)
        history.recordMessage(QString::number(i));
    auto *status = m_form->trafficWindow()->findChild<QLabel *>(QStringLiteral("estado"));
    QTRY_VERIFY(status->text().startsWith(QStringLiteral("10000 filas, 5 descartadas")));
    QCOMPARE(m_form->trafficWindow()->model().rowCount(), int(fiscal::kHistoryMaxRows));
    find<QPushButton>(*m_form->trafficWindow(), QStringLiteral("limpiar"))->click();
    QCOMPARE(m_form->trafficWindow()->model().rowCount(), 0);
    QCOMPARE(status->text(), QStringLiteral("0 filas"));
}

QTEST_MAIN(TestTrafficHistory)
#include "test_traffic_history.moc"
