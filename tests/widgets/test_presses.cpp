// Real presses in the window: each handler reads the controls as they stand at the press and
// its frame reaches the printer's end of a pseudo-terminal byte for byte.

#include "link/frame.h"
#include "link/printerlink.h"
#include "support/notation.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "widgets/tform1.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using fiscal::TForm1;

namespace {

// One thing the operator does to the window before a press.
using Step = std::function<void(QWidget &form)>;
using Steps = std::vector<Step>;

// findChild gives null both for an unknown name and for a control of another class, so T must
// match the real widget. qFatal ends the whole run there, which is why callers use the result
// without a check.
template <typename T>
T *find(QWidget &form, const QString &name)
{
    auto *widget = form.findChild<T *>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

// Replaces an edit's text keystroke by keystroke, as the operator types it.
Step type(const QString &name, const QString &text)
{
    // The lambda captures name and text by value because it runs later, in the test function, long
    // after the data function that built it has returned.
    return [name, text](QWidget &form) {
        auto *edit = find<QLineEdit>(form, name);
        edit->clear();
        // Key events pass through the edit's own limits, as real typing does. An empty text sends
        // no keys and leaves the edit cleared, which the rows with empty date fields use.
        QTest::keyClicks(edit, text);
    };
}

// For hidden edits and texts the keyboard cannot make (a carriage return, DEL).
Step put(const QString &name, const QString &text)
{
    return [name, text](QWidget &form) { find<QLineEdit>(form, name)->setText(text); };
}

// A click toggles the box, so a second tick of the same name in one row would untick it. The rows
// count on the fresh form from init() for the starting state.
Step tick(const QString &name)
{
    return [name](QWidget &form) { find<QCheckBox>(form, name)->click(); };
}

// The entry is the zero-based position in the list: 3 picks the fourth item of tipoendoso.
Step pick(const QString &name, int entry)
{
    return [name, entry](QWidget &form) { find<QComboBox>(form, name)->setCurrentIndex(entry); };
}

// Works on editable boxes only, since lineEdit() is null on the others. The first key replaces the
// selected text, so an empty text would leave the old one in place, unlike type().
Step typeIntoBox(const QString &name, const QString &text)
{
    return [name, text](QWidget &form) {
        QLineEdit *edit = find<QComboBox>(form, name)->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
}

// The item is the zero-based place among the buttons that are direct children of the group, so it
// depends on the order in which the form adds them. A button nested in an inner widget is not
// counted, and at() needs an item within range.
Step choose(const QString &group, int item)
{
    return [group, item](QWidget &form) {
        auto *box = find<QGroupBox>(form, group);
        box->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly).at(item)->click();
    };
}

// click() emits its signal before it returns, so two presses in one row run in order. On a
// disabled button it does nothing, and the row then fails on the missing bytes.
Step press(const QString &name)
{
    return [name](QWidget &form) { find<QPushButton>(form, name)->click(); };
}

// Stand-in for the clock the program passes: today, at a fixed time.
const QDateTime kNow(QDate(2024, 3, 5), QTime(9, 30, 0));

} // namespace

// Lets Steps travel in a QVariant, which addColumn and QFETCH use to store each row. The macro
// specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Steps)

class TestPresses final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around every data row, not once per test function, so each
    // row gets its own form.
    void init();
    void cleanup();

    // Qt Test pairs the two by name: the function ending in _data fills the table, then its
    // namesake runs once per row. Renaming one without the other leaves the test without its rows.
    void framedPresses_data();
    void framedPresses();
    void pressesThatSendNothing_data();
    void pressesThatSendNothing();
    void rawWrites_data();
    void rawWrites();

private:
    QLineEdit *edit(const char *name) const
    {
        return find<QLineEdit>(*m_form, QLatin1String(name));
    }
    // Reads one frame and checks that it carries exactly the payload, with whatever sequence
    // byte the console chose.
    void readFrame(const QByteArray &expectedPayload, QByteArray &frame);
    // Proves that nothing was written since the last read: the next bytes on the wire are
    // those of an unframed "INT S".
    void expectNothingMoreOnTheWire();
    // Puts a frame into "Enviado" and a reply into "Recibido".
    void fillTrafficFields();

    RecordingReporter m_reporter;
    RecordingPause m_pause;
    QTemporaryDir m_ports;
    // One terminal serves all the rows, so bytes left unread by one row would be read by the next.
    // init() and cleanup() both empty it for that reason.
    PseudoTerminal m_printer;
    // Declared last and so destroyed first, before the printer, the ports folder and the two
    // recorders it was built with.
    std::unique_ptr<TForm1> m_form;
};

void TestPresses::initTestCase()
{
    QVERIFY(m_ports.isValid());
    QVERIFY(m_printer.isValid());
    QVERIFY(
        QFile::link(m_printer.devicePath(), QDir(m_ports.path()).filePath(QStringLiteral("COM1"))));
    // Set once before init() builds the first form, so the ports folder is in place whenever the
    // form looks for it.
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.path().toLocal8Bit());
}

void TestPresses::init()
{
    // cleanup() has already destroyed the previous form. Assigning empty values keeps both
    // recorders at the same address and drops the last row's entries, which would otherwise fail
    // the comparisons with empty lists.
    m_reporter = {};
    m_pause = {};
    m_form = std::make_unique<TForm1>(m_reporter, m_pause, [] { return kNow; });
    m_form->buildPages();
    find<QSpinBox>(*m_form, QStringLiteral("numero"))->setValue(1);
    find<QPushButton>(*m_form, QStringLiteral("abrepuerto"))->click();
    QVERIFY(m_form->serialLink().isOpen());
    // Opening the port must report nothing, so that whatever the recorder holds later comes from
    // the row's own steps.
    QCOMPARE(m_reporter.messages, QStringList());
    m_printer.takeWaiting();
}

void TestPresses::cleanup()
{
    // The form goes before the line is emptied, so nothing can be written by it after the last
    // bytes are taken.
    m_form.reset();
    m_printer.takeWaiting();
}

// QCOMPARE leaves a function with a bare return, so this one is void and hands the frame back by
// reference. After a failure the caller still goes on, and has to ask currentTestFailed() if it
// wants to stop.
void TestPresses::readFrame(const QByteArray &expectedPayload, QByteArray &frame)
{
    frame = m_printer.read(2);
    // at(1) below needs two bytes, so a silent or cut line has to stop here.
    QCOMPARE(frame.size(), 2);
    // The sequence byte is the second on the wire. Feeding it back into buildFrame gives the full
    // expected frame, and with it the number of bytes still to read.
    const QByteArray expected =
        fiscal::buildFrame(static_cast<quint8>(frame.at(1)), expectedPayload);
    // The payload 9<FS>X<FS>T has 5 bytes and its frame 2 + 5 + 1 + 4 = 12, so 10 are read here.
    frame += m_printer.read(expected.size() - 2);
    // The payload is compared first so that a wrong field shows up by itself, before the
    // comparison that also covers the bytes after it.
    QCOMPARE(frame.mid(2, expectedPayload.size()), expectedPayload);
    QCOMPARE(frame, expected);
}

void TestPresses::expectNothingMoreOnTheWire()
{
    find<QPushButton>(*m_form, QStringLiteral("ints"))->click();
    // Bytes arrive in the order written. A leftover R would come out first and make the pair RS
    // instead of SS.
    QCOMPARE(m_printer.read(2), QByteArray("SS"));
}

// With both fields filled, a later check that they did not change means something; on a fresh form
// they could be empty before and after.
void TestPresses::fillTrafficFields()
{
    find<QPushButton>(*m_form, QStringLiteral("btrepx"))->click();
    QByteArray frame;
    // Also takes the report's frame off the wire, so that the row's own bytes are the next to be
    // read.
    readFrame(wire("9<FS>X<FS>T"), frame);
    QVERIFY(m_printer.send(wire("<x02>OK<x03>")));
    m_form->Timer1Timer();
    // The reply crosses the terminal in its own time, so the check is repeated while events are
    // processed instead of being made once.
    QTRY_COMPARE(edit("respuesta")->text(), QStringLiteral("[STX]OK[ETX]"));
}

void TestPresses::framedPresses_data()
{
    QTest::addColumn<Steps>("steps");
    // One payload per frame the steps send, in order; the echo of the last one is checked.
    QTest::addColumn<QList<QByteArray>>("payloads");
    // How many characters at the end of the payload the echo shows as asterisks: 8 for clave123, 0
    // to mask nothing.
    QTest::addColumn<int>("maskLength");
    // A control the press writes into, with the text it must show afterwards.
    QTest::addColumn<QString>("written");
    // Compared only when the column before it names a control; rows that write into none leave
    // both empty.
    QTest::addColumn<QString>("writtenText");

    QTest::newRow("IVA G after t1 became 1800")
        << Steps{type("t1", "1800"), press("veng")}
        << QList<QByteArray>{wire(
               "B<FS>producto Tasa 16<FS>1000<FS>10000<FS>1800<FS>M<FS><DEL><FS><DEL><FS><DEL>")}
        << 0 << QString() << QString();
    // The comma is a decimal sign: 2,5 goes out in thousandths as 2500. The amount goes out in
    // hundredths and is cut, not rounded: 99.999 gives 9999, where rounding would give 10000.
    QTest::newRow("Anu of IVA R reads the typed quantity and amount")
        << Steps{type("canr", "2,5"), type("monr", "99.999"), press("devr")}
        << QList<QByteArray>{wire(
               "B<FS>producto Tasa 8<FS>2500<FS>9999<FS>0800<FS>m<FS><DEL><FS><DEL><FS><DEL>")}
        << 0 << QString() << QString();
    QTest::newRow("Abre Doc Fiscal with Incluir Datos Cliente ticked")
        << Steps{tick("datoscliente"), type("Razon", "ACME C.A."), type("maqui", "ZZB7"),
                 press("btabrefiscal")}
        << QList<QByteArray>{wire("@<FS>ACME "
                                  "C.A.<FS>J000000000<FS>0000001<FS>ZZB7<FS>12/10/"
                                  "2019<FS>12:25<FS>T<FS><DEL><FS><DEL>")}
        << 0 << QString() << QString();
    QTest::newRow("Abre Doc Fiscal without the box ignores the customer edits")
        << Steps{type("Razon", "ACME C.A."), press("btabrefiscal")}
        << QList<QByteArray>{wire(
               "@<FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS><DEL><FS>T<FS><DEL><FS><DEL>")}
        << 0 << QString() << QString();
    QTest::newRow("Promociones sends the selected IVA item")
        << Steps{choose("IVA", 2), type("t2", "0900"), press("Promocion")}
        << QList<QByteArray>{wire("D<FS>PROMOCION<FS>1000<FS>P<FS>0900")} << 0 << QString()
        << QString();
    QTest::newRow("Estatus Fiscal with entry 13 picked")
        << Steps{pick("opciones", 12), press("estatus")} << QList<QByteArray>{wire("8<FS>S")} << 0
        << QString() << QString();
    // With nothing picked the field is empty but its separator is still sent.
    QTest::newRow("Estatus Fiscal before any entry is picked")
        << Steps{press("estatus")} << QList<QByteArray>{wire("8<FS>")} << 0 << QString()
        << QString();
    QTest::newRow("Registro with entry 14 picked")
        << Steps{pick("cbreg", 11), press("Button23")} << QList<QByteArray>{wire("<x82><FS>L")} << 0
        << QString() << QString();
    QTest::newRow("Memoria AUD with entry 7 picked")
        << Steps{pick("edtipd", 6), type("ednum", "00000042"), press("Button15")}
        << QList<QByteArray>{wire("<xBA><FS>7<FS>00000042")} << 0 << QString() << QString();
    // One typed value feeds two reports, and the payloads stand in the order of the presses
    // because the frames are read back in that order.
    QTest::newRow("both memory reports with x typed into modmem")
        << Steps{typeIntoBox("modmem", "x"), press("repMemNF"), press("RepMemoriaNumero")}
        << QList<QByteArray>{wire(":<FS>060101<FS>060101<FS>x"), wire(";<FS>0001<FS>0001<FS>x")}
        << 0 << QString() << QString();
    QTest::newRow("Endoso with the fourth item picked")
        << Steps{pick("tipoendoso", 3), press("btendoso")}
        << QList<QByteArray>{wire("<xAB><FS>Campo 1<FS>Campo 2<FS>Campo 3<FS>D")} << 0 << QString()
        << QString();
    QTest::newRow("SET IP with Manual selected")
        << Steps{choose("dhcp", 1), type("ip", "192168001010"), press("Button40")}
        << QList<QByteArray>{wire(
               "<xC1><FS>2<FS>192168001010<FS>255255255000<FS>001001001001<FS>008008008008")}
        << 0 << QString() << QString();
    QTest::newRow("Set Antena with Externa selected")
        << Steps{choose("radioantena", 1), press("setantena")}
        << QList<QByteArray>{wire("<xC8><FS>E")} << 0 << QString() << QString();
    // The single space is the value of the field, so it must survive in the expected payload.
    QTest::newRow("Tipo Contrib with Ordinario selected")
        << Steps{choose("TCC", 2), press("Button33")} << QList<QByteArray>{wire("<x81><FS> ")} << 0
        << QString() << QString();
    QTest::newRow("SET WIFI masks the password in the echo only")
        << Steps{type("ssid", "casa"), type("pass", "clave123"), press("Button35")}
        << QList<QByteArray>{wire("<xBE><FS>casa<FS>clave123")} << 8 << QString() << QString();
    // With cb1 ticked each press adds one carriage return to ben before sending: the first frame
    // carries one, the second two, and both stay in the edit.
    QTest::newRow("Cheque 1 twice with cb1 ticked grows ben")
        << Steps{type("ben", "Ana"), tick("cb1"), press("Cheque"), press("Cheque")}
        << QList<QByteArray>{wire("<xAA><FS><FS>Ana<CR><FS><FS>E<FS>1<FS>1<FS>1<FS>1"),
                             wire("<xAA><FS><FS>Ana<CR><CR><FS><FS>E<FS>1<FS>1<FS>1<FS>1")}
        << 0 << QStringLiteral("ben") << QStringLiteral("Ana\r\r");
    // cb1 is not ticked here, so the return already in ben is sent as it stands and no other is
    // added.
    QTest::newRow("Cheque 2 keeps the carriage returns after cb1 is unticked")
        << Steps{put("ben", "Ana\r"), type("c3", "7"), press("Cheque2")}
        << QList<QByteArray>{wire(
               "<xAC><FS><FS>Ana<CR><FS><FS>E<FS>1<FS>1<FS>7<FS>1<FS>Campo 1<FS>Campo 2")}
        << 0 << QStringLiteral("ben") << QStringLiteral("Ana\r");
    // An empty field travels as DEL, and the DEL is also left in Edit4 itself.
    QTest::newRow("P1 then the Enviar of dir4 with an empty Edit4")
        << Steps{press("Button26"), press("Button13")}
        << QList<QByteArray>{wire("^<FS>1<FS><DEL>"), wire("]<FS>1<FS><DEL>")} << 0
        << QStringLiteral("Edit4") << QStringLiteral("\x7f");
    // The counterpart of the row above: a space does not count as empty and is not replaced by
    // DEL.
    QTest::newRow("Enviar of dir2 sends a space unchanged")
        << Steps{put("Edit2", " "), press("Button11")} << QList<QByteArray>{wire("q<FS>2<FS> ")}
        << 0 << QStringLiteral("Edit2") << QStringLiteral(" ");
    QTest::newRow("Descuento with 10")
        << Steps{put("montod", "10"), press("Descuento")}
        << QList<QByteArray>{wire("D<FS>1234567890<FS>90000000<FS>D<FS><DEL>")} << 0 << QString()
        << QString();
    QTest::newRow("Cambia tasa reads the rates and the date fields")
        << Steps{type("t2", "0900"), press("cambiatasa")}
        << QList<QByteArray>{wire("r<FS>1600<FS>0900<FS>3100<FS>1242")} << 0 << QString()
        << QString();
    // The fixed clock of 5 March 2024, 9:30:00, becomes 240305 (year, month, day) and 093000.
    QTest::newRow("Ahora then Cambio de Fecha sends the window's clock")
        << Steps{press("btactual"), press("btcambiofecha")}
        << QList<QByteArray>{wire("X<FS>240305<FS>093000")} << 0 << QStringLiteral("edhora")
        << QStringLiteral("093000");
    // The first field holds 40 characters, so the 41st, the S, opens the next one.
    QTest::newRow("Fiscaliza splits a 41-character Razon")
        << Steps{put("Razon", QString(40, QLatin1Char('R')) + QLatin1Char('S')), type("Rif", "J1"),
                 press("Fiscaliza")}
        << QList<QByteArray>{wire("<x91><FS>") + QByteArray(40, 'R')
                             + wire("<FS>S<FS>           RIF: J1")}
        << 0 << QString() << QString();
    // In Windows-1252 ñ is F1 and € is 80, one byte each; UTF-8 would send two and three.
    QTest::newRow("a Windows-1252 character travels as its one byte")
        << Steps{put("edbarra", QStringLiteral("mañana €")), press("Barra")}
        << QList<QByteArray>{wire("T<FS>ma<xF1>ana <x80>")} << 0 << QString() << QString();
}

void TestPresses::framedPresses()
{
    QFETCH(Steps, steps);
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(int, maskLength);
    QFETCH(QString, written);
    QFETCH(QString, writtenText);

    // All the steps run before anything is read, so the frames of several presses wait in the
    // terminal and are then taken one by one.
    for (const Step &step : steps)
        step(*m_form);
    // Checked before the reads, so that a refused press shows its own message instead of a missing
    // frame.
    QCOMPARE(m_reporter.errors, QStringList());
    QCOMPARE(m_reporter.messages, QStringList());

    QByteArray lastFrame;
    for (const QByteArray &expected : payloads) {
        readFrame(expected, lastFrame);
        // A failed check inside readFrame leaves only readFrame; without this the loop would go on
        // reading from the middle of a frame.
        if (QTest::currentTestFailed())
            return;
    }
    expectNothingMoreOnTheWire();

    // The raw "INT S" just pressed does not touch "Enviado", as its row in rawWrites_data()
    // checks, so the echo is still that of the last frame.
    QCOMPARE(edit("edenvio")->text(),
             fiscal::renderFrameEcho(lastFrame, payloads.constLast().size(), maskLength));
    QCOMPARE(edit("respuesta")->text(), QString());
    // One pause of 900 per frame. The round brackets matter: two payloads give a list of 900 and
    // 900, while braces would make a list of the two numbers.
    QCOMPARE(m_pause.pauses, QList<long long>(payloads.size(), 900));
    if (maskLength > 0) {
        // These texts belong to the SET WIFI row, the one row with a mask; another masked row
        // would need its own.
        QVERIFY(edit("edenvio")->text().contains(QStringLiteral("[190][FS]casa[FS]********[ETX]")));
        QVERIFY(!edit("edenvio")->text().contains(QStringLiteral("clave")));
    }
    if (!written.isEmpty())
        QCOMPARE(edit(qPrintable(written))->text(), writtenText);
}

void TestPresses::pressesThatSendNothing_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("errors");

    // The message names x and not x3, so the text of mm is converted a character at a time.
    QTest::newRow("Cambia tasa with a letter in mm")
        << Steps{type("mm", "x3"), press("cambiatasa")}
        << QStringList{QStringLiteral("'x' is not a valid integer value")};
    // Three fields are empty but one error is expected: the first failed conversion ends the
    // press.
    QTest::newRow("Cambia tasa with the date fields empty")
        << Steps{type("aa", ""), type("mm", ""), type("dd", ""), press("cambiatasa")}
        << QStringList{QStringLiteral("'' is not a valid integer value")};
    QTest::newRow("Descuento with letters")
        << Steps{put("montod", "abc"), press("Descuento")}
        << QStringList{QStringLiteral("'abc' is not a valid floating point value")};
    QTest::newRow("Descuento with the default 1000 is silent")
        << Steps{press("Descuento")} << QStringList();
    QTest::newRow("LineaNF with an empty edlinea")
        << Steps{type("edlinea", ""), press("LineaNF")} << QStringList();
    // The press changes two edits but must leave the traffic fields, the sequence and the pauses
    // as they were.
    QTest::newRow("Ahora writes its two edits only") << Steps{press("btactual")} << QStringList();
}

void TestPresses::pressesThatSendNothing()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, errors);

    fillTrafficFields();
    const QString enviado = edit("edenvio")->text();
    const QString recibido = edit("respuesta")->text();
    // Taken after fillTrafficFields(), whose own report goes through the same link and pause
    // recorder.
    const int sequence = m_form->printerLink().sequenceByte();
    const QList<long long> pauses = m_pause.pauses;

    for (const Step &step : steps)
        step(*m_form);

    QCOMPARE(m_reporter.errors, errors);
    QCOMPARE(m_reporter.messages, QStringList());
    QCOMPARE(edit("edenvio")->text(), enviado);
    QCOMPARE(edit("respuesta")->text(), recibido);
    // A press that sends no frame must not use up a sequence byte either.
    QCOMPARE(m_form->printerLink().sequenceByte(), sequence);
    QCOMPARE(m_pause.pauses, pauses);
    expectNothingMoreOnTheWire();
}

void TestPresses::rawWrites_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("enviado");

    // <CR> is 0D, so the eight bytes run from 07 to 0E without a gap.
    QTest::newRow("Reset") << QStringLiteral("btreset")
                           << wire("<x07><x08><x09><x0A><x0B><x0C><CR><x0E>")
                           << QStringLiteral("RESETEANDO");
    // An empty text means "Enviado" keeps the frame it showed.
    QTest::newRow("INT S") << QStringLiteral("ints") << QByteArray("SS") << QString();
    QTest::newRow("INT R") << QStringLiteral("intr") << QByteArray("RR") << QString();
    QTest::newRow("INT Q") << QStringLiteral("intq") << QByteArray("QQ") << QString();
}

void TestPresses::rawWrites()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, written);
    QFETCH(QString, enviado);

    fillTrafficFields();
    const QString shownBefore = edit("edenvio")->text();
    const QString recibido = edit("respuesta")->text();
    // Raw writes go out without a frame, so the sequence byte and the list of pauses must be the
    // same after the press.
    const int sequence = m_form->printerLink().sequenceByte();
    const QList<long long> pauses = m_pause.pauses;

    find<QPushButton>(*m_form, button)->click();

    // The button's own bytes have to be read first, since the check that follows expects its SS to
    // be next on the wire.
    QCOMPARE(m_printer.read(written.size()), written);
    expectNothingMoreOnTheWire();
    QCOMPARE(edit("edenvio")->text(), enviado.isEmpty() ? shownBefore : enviado);
    QCOMPARE(edit("respuesta")->text(), recibido);
    QCOMPARE(m_form->printerLink().sequenceByte(), sequence);
    QCOMPARE(m_pause.pauses, pauses);
    QCOMPARE(m_reporter.messages, QStringList());
}

// With Qt Widgets in use this main creates the QApplication that the form needs. The .moc is
// included below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestPresses)
#include "test_presses.moc"
