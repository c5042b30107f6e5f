// The console window against what the operator must find in it: every control, the
// start-up, the window's own small handlers and the error box.

#include "base/fiscalerror.h"
#include "history/historytext.h"
#include "history/traffichistory.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "link/traffic.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "support/writefailure.h"
#include "widgets/radiogroup.h"
#include "widgets/tform1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <climits>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using fiscal::TForm1;

namespace {

constexpr int kNoLimit = -1;
constexpr int kNotPickable = -2;

// One control as the operator finds it when the window opens.
struct Control {
    QString name;
    QString kind;
    // The panel or page it lies on: "Panel2", "General", "Avanzadas", "Comunicacion",
    // "Panel1", "barraEstado", or empty for the page control itself.
    QString place;
    // Text, caption, group title, tab title or the shown text of a combo box.
    QString text;
    bool visible = true;
    bool enabled = true;
    // Edits: the most characters the operator can type.
    int limit = kNoLimit;
    // Combo box entries, radio group items or tab titles, in order.
    QStringList items = {};
    // Combo box: picked entry; radio group: selected item; page control: page in front;
    // check box: 1 when ticked.
    int picked = kNotPickable;
    int tag = 0;
    bool masked = false;
    bool readOnly = false;
};

Control label(const QString &name, const char *place, const QString &text)
{
    return {name, "QLabel", place, text};
}

Control button(const QString &name, const char *place, const QString &text)
{
    return {name, "QPushButton", place, text};
}

Control edit(const QString &name, const char *place, const QString &text, int limit = kNoLimit)
{
    Control control{name, "QLineEdit", place, text};
    control.limit = limit;
    return control;
}

Control check(const QString &name, const char *place, const QString &text)
{
    Control control{name, "QCheckBox", place, text};
    control.picked = 0;
    return control;
}

Control combo(const QString &name, const char *place, const QString &shown,
              const QStringList &items, int picked)
{
    Control control{name, "QComboBox", place, shown};
    control.items = items;
    control.picked = picked;
    return control;
}

Control radio(const QString &name, const char *place, const QString &title,
              const QStringList &items, int selected)
{
    Control control{name, "QGroupBox", place, title};
    control.items = items;
    control.picked = selected;
    return control;
}

Control hidden(Control control)
{
    control.visible = false;
    return control;
}

Control tagged(Control control, int tag)
{
    control.tag = tag;
    return control;
}

QStringList registers()
{
    QStringList items;
    for (char letter = 'A'; letter <= 'K'; ++letter)
        items.append(QString(QLatin1Char(letter)));
    for (int number = 14; number <= 60; ++number)
        items.append(QString::number(number));
    return items;
}

const QStringList kStatusOptions = {
    u"‘N’= datos de los contadores"_s,
    u"‘E’= valor de ventas exentas"_s,
    u"‘A’= valor de base imponible general + impuestos"_s,
    u"‘B’= valor de base imponible reducido + impuestos"_s,
    u"‘C’= valor de base imponible aumentado + impuestos"_s,
    u"‘D’= valor de descuentos + impuestos"_s,
    u"´O´= valor de exento de devlucion"_s,
    u"´P´= valor base imponible general + impuesto devolucion"_s,
    u"´Q´= valor base imponible reducido + impuesto devolucion"_s,
    u"´R´= valor base imponible aumentado + impuesto devolucion"_s,
    u"’F’= near end papel de recibo"_s,
    u"‘J’= near end papel de auditoria."_s,
    u"‘S’= desactiva el autocutter."_s,
    u"‘U’= Verifica si hay papel en el slip de la impresora."_s,
    u"´T´= Ultimo Numero de Devolucion"_s,
    u"´U´= IGTF fac/nc"_s,
    u"´V´= Version"_s,
    u"'G' = Jumper y UFcomp"_s,
    u"'W' = tasas"_s,
};

// The window as it opens on 5 March 2024.
QList<Control> windowControls()
{
    const char *top = "Panel2";
    const char *general = "General";
    const char *avanzadas = "Avanzadas";
    const char *comunicacion = "Comunicacion";
    const char *bottom = "Panel1";

    Control pageControl{"PageControl1", "QTabWidget", "", ""};
    pageControl.items = {"General", "Avanzadas", "Comunicacion"};
    pageControl.picked = 2;

    Control numero{"numero", "QSpinBox", top, "1"};
    Control passcom = edit("passcom", comunicacion, "", 16);
    passcom.masked = true;
    passcom.readOnly = true;
    Control pass = edit("pass", comunicacion, "", 40);
    pass.masked = true;
    Control button9 = button("Button9", comunicacion, "Envar Pass");
    button9.enabled = false;

    QList<Control> controls = {
        {"Panel2", "QFrame", top, ""},
        label("Label1", top, "Puerto"),
        numero,
        button("abrepuerto", top, "Abrir Puerto"),
        button("Button2", top, "Cerrar Puerto"),
        label("ver", top, "version: " FISCAL_TEST_PROJECT_VERSION),

        pageControl,
        {"TabSheet1", "QWidget", general, "General"},
        {"TabSheet2", "QWidget", avanzadas, "Avanzadas"},
        {"TabSheet3", "QWidget", comunicacion, "Comunicacion"},

        {"Panel1", "QFrame", bottom, ""},
        label("Label14", bottom, "Enviado"),
        edit("edenvio", bottom, ""),
        label("Label15", bottom, "Recibido"),
        edit("respuesta", bottom, ""),

        // General, row by row.
        button("btabrefiscal", general, "Abre Doc Fiscal"),
        check("datoscliente", general, "Incluir Datos Cliente"),
        button("Devolucion", general, "Abre NC"),
        label("Label7", general, "Hora"),
        edit("hora", general, "12:25"),
        label("Label8", general, "Fecha"),
        edit("fecha", general, "12/10/2019"),
        label("Label9", general, "Comp"),
        edit("comp", general, "0000001", 22),
        label("Label10", general, "Maqui"),
        edit("maqui", general, "ZZA0000001"),

        label("Label2", general, "RIF"),
        edit("Rif", general, "J000000000", 20),
        label("Label3", general, "Razon Soc"),
        edit("Razon", general, "DEMO DEMO DEMO", 100),

        button("Tfiscal", general, "Texto Adicional"),
        edit("textadic", general, "producto de prueba"),
        radio("IVA", general, " IVA ", {"0000", "1600", "0800", "3100"}, 1),

        label("Label4", general, u"Descripción"_s),

        button("btrenglon", general, "Exento"),
        button("Dev", general, "Anu"),
        edit("Descripcion", general, "producto Exento"),
        label("Label5", general, "Cantidad"),
        edit("cantidad", general, "1"),
        label("Label6", general, "Monto"),
        edit("monto", general, "1000"),

        button("Button32", general, "percibido"),
        button("Button31", general, "Anu"),
        edit("Edit9", general, "Producto Percibido"),
        tagged(button("can1", general, "1"), 1),
        edit("Edit10", general, "1"),
        edit("Edit11", general, "100"),

        button("veng", general, "IVA G"),
        button("devg", general, "Anu"),
        edit("desg", general, "producto Tasa 16"),
        tagged(button("can2", general, "2"), 2),
        edit("cang", general, "1"),
        edit("mong", general, "100"),

        button("venr", general, "IVA R"),
        button("devr", general, "Anu"),
        edit("desr", general, "producto Tasa 8"),
        edit("canr", general, "1"),
        edit("monr", general, "10"),

        button("vena", general, "IVA A"),
        button("deva", general, "Anu"),
        edit("desa", general, "producto Tasa 31"),
        button("Pago", general, "Pago"),
        edit("cana", general, "1"),
        edit("mona", general, "1"),
        edit("eddesc", general, "1100"),

        hidden(button("Promocion", general, "Promociones")),
        hidden(button("Descuento", general, "Descuento")),
        edit("edbarra", general, "1234567890"),
        button("Barra", general, "Barra"),
        hidden(edit("montod", general, "1000")),
        hidden(label("Label35", general, "%")),
        hidden(button("toteconomico", general, "Total Economico")),
        button("Button14", general, "Sub Total"),
        button("parcial", general, "Cierre Parcial"),
        button("cierrePigtf", general, "Cierre P IGTF"),

        button("Button21", general, "Pago"),
        edit("montop", general, "Pago 1000.00"),
        button("CancelaDoc", general, "Cancelar Doc"),
        button("bttotal", general, "Total Doc"),
        button("bttotaligtf", general, "Total Doc IGTF"),
        hidden(button("Descuento2", general, "Descuento")),

        button("Button25", general, "IVA PERCIBIDO"),
        label("Label41", general, "Monto"),
        edit("mtoper", general, "10000"),
        hidden(button("Display471", general, "Display")),
        hidden(button("Logo", general, "Logo")),

        button("btrepz", general, "Reporte Z"),
        button("btrepx", general, "Reporte X"),
        button("BtSerial", general, "Serial"),
        button("Button23", general, "Registro"),
        combo("cbreg", general, "A", registers(), -1),
        button("Button24", general, "RAM"),
        button("Gaveta", general, "Gaveta"),
        button("Cortar", general, "Cortar Papel"),
        button("Button1", general, "LF"),
        label("Label39", general, "dd      mm       aa"),

        button("AbreNF", general, "AbreNF"),
        button("LineaNF", general, "LineaNF"),
        edit("edlinea", general, "linea de prueba texto"),
        button("CierraNF", general, "CierraNF"),
        button("cambiatasa", general, "Cambia tasa"),
        edit("dd", general, "05", 2),
        edit("mm", general, "03", 2),
        edit("aa", general, "24", 2),

        hidden(button("Button3", general, "Certifica")),
        hidden(edit("serial", general, "ZZB0000002")),
        hidden(button("Button4", general, "INTERV")),
        hidden(button("Button8", general, "Int Aud")),
        hidden(button("Fiscaliza", general, "Fiscaliza")),
        tagged(edit("t1", general, "1600", 4), 1),
        tagged(edit("t2", general, "0800", 4), 2),
        tagged(edit("t3", general, "3100", 4), 3),

        {"Panel3", "QFrame", general, ""},
        label("Label48", general, "Monto divisa"),

        // Avanzadas.
        label("Label11", avanzadas, "Monto CH"),
        edit("mon", avanzadas, ""),
        label("Label12", avanzadas, "Benef"),
        edit("ben", avanzadas, ""),
        check("cb1", avanzadas, ""),
        label("Label13", avanzadas, "Fecha"),
        edit("fec", avanzadas, ""),

        label("Label16", avanzadas, "Campo 1"),
        label("Label17", avanzadas, "Campo 2"),
        label("Label18", avanzadas, "Campo 3"),
        label("Label19", avanzadas, "Tipo Endoso"),

        edit("campo1", avanzadas, "Campo 1"),
        edit("campo2", avanzadas, "Campo 2"),
        edit("campo3", avanzadas, "Campo 3"),
        combo("tipoendoso", avanzadas, u"‘A’= Endoso para banco"_s,
              {u"‘A’= Endoso c/datos cuenta"_s, u"‘B’= Endoso c/Datos Cliente"_s,
               u"‘C’= Endoso c/Datos Banco"_s, u"'D'= Endoso Normal"_s},
              -1),

        button("btendoso", avanzadas, "Endoso"),
        button("Cheque", avanzadas, "Cheque 1"),
        button("Cheque2", avanzadas, "Cheque 2"),
        edit("c1", avanzadas, "1"),
        edit("c2", avanzadas, "1"),
        edit("c3", avanzadas, "1"),
        edit("c4", avanzadas, "1"),

        hidden(button("ints", avanzadas, "INT S")),
        hidden(button("intr", avanzadas, "INT R")),
        hidden(button("intq", avanzadas, "INT Q")),
        button("SlipON", avanzadas, "Slip ON"),
        button("SLIPOFF", avanzadas, "SLIP OFF"),
        button("Button33", avanzadas, "Tipo Contrib"),
        radio("TCC", avanzadas, " Tipo Contrib ", {"Formal", "No Sujeto", "Ordinario"}, 0),

        button("estatus", avanzadas, "Estatus Fiscal"),
        combo("opciones", avanzadas, kStatusOptions.first(), kStatusOptions, -1),
        hidden(button("Voltea", avanzadas, "Voltea Cheque")),
        button("btreset", avanzadas, "Reset"),

        button("btcambiofecha", avanzadas, "Cambio de Fecha "),
        label("Label20", avanzadas, "Fecha"),
        edit("edfecha", avanzadas, "110515", 6),
        label("Label21", avanzadas, "Hora"),
        edit("edhora", avanzadas, "060001", 6),
        button("Leereloj", avanzadas, "Lee Reloj"),
        button("btactual", avanzadas, "Ahora"),

        label("Label37", avanzadas, "yymmdd"),
        label("Label38", avanzadas, "yymmdd"),

        button("repMemNF", avanzadas, "Memoria F"),
        label("Label22", avanzadas, "Desde"),
        edit("desf", avanzadas, "060101", 6),
        label("Label23", avanzadas, "Hasta"),
        edit("hasf", avanzadas, "060101", 6),
        button("RepMemoriaNumero", avanzadas, "Memoria #"),
        label("Label24", avanzadas, "Desde"),
        edit("desn", avanzadas, "0001", 4),
        label("Label25", avanzadas, "Hasta"),
        edit("hasn", avanzadas, "0001", 4),
        combo("modmem", avanzadas, "D Por Dia", {"D Por Dia", "M Por Mes", "C Por PC"}, 0),

        button("Button15", avanzadas, "Memoria AUD"),
        label("Label36", avanzadas, "Numero"),
        edit("ednum", avanzadas, "00000000", 8),
        combo("edtipd", avanzadas, "1 Factura",
              {"1 Factura", "2 Nota de Credito", "3 No fiscal", "4 Reporte Memoria",
               "5 Reporte Auditoria", "6 Reporte Z", "7 Resumen DIA"},
              -1),
        button("Button44", avanzadas, "Comando Remoto"),
        button("Button5", avanzadas, "RAM_CLEAR"),

        // Comunicacion.
        button("Button38", comunicacion, "Obtener PASS"),
        label("lserial", comunicacion, "Serial"),
        label("Label40", comunicacion, "PASSWORD"),
        passcom,
        button9,
        label("Label42", comunicacion, "Envia Z"),
        edit("nzc", comunicacion, "0"),
        button("Button34", comunicacion, "Enviar Z"),
        button("Button36", comunicacion, "Envia Peticion"),
        button("Button37", comunicacion, "Envia Estatus"),
        label("Label43", comunicacion, "SSID"),
        edit("ssid", comunicacion, "", 40),
        label("Label44", comunicacion, "PASS"),
        pass,
        button("Button35", comunicacion, "SET WIFI"),
        button("Button6", comunicacion, "LISTA WIFI"),
        button("Button7", comunicacion, "CLEAR WIFI"),
        button("Button43", comunicacion, "Conectarse WIFI"),
        button("Button39", comunicacion, "Obtener IP"),
        button("Button20", comunicacion, "Wifi Status"),
        button("Button45", comunicacion, "Redes Disponibles"),
        label("Label46", comunicacion, "IP"),
        edit("ip", comunicacion, "001001001001", 12),
        label("Label49", comunicacion, "Mascara"),
        edit("mask", comunicacion, "255255255000", 12),
        label("Label50", comunicacion, "Gateway"),
        edit("gw", comunicacion, "001001001001", 12),
        label("Label47", comunicacion, "DNS"),
        edit("dns", comunicacion, "008008008008", 12),
        radio("dhcp", comunicacion, " Conexion ", {"DHCP", "Manual"}, 0),
        button("Button40", comunicacion, "SET IP"),
        radio("radioantena", comunicacion, " Antena ", {"Interna", "Externa"}, 0),
        button("setantena", comunicacion, "Set Antena"),
        button("Button41", comunicacion, "Constancia conexion FISCAL"),
        button("Button42", comunicacion, "Prueba de conexion SERVER"),
        button("Button46", comunicacion, "Actualizar FW"),
        label("Label45", comunicacion, ""),

        {"barraEstado", "QStatusBar", "barraEstado", ""},
        label("estadoPuerto", "barraEstado", "Puerto cerrado"),
        // What a flow waits for, shown only while it waits.
        hidden(label("estadoEspera", "barraEstado", "")),
    };

    // The hidden block of numbered text lines on "Avanzadas".
    for (int line = 0; line < 4; ++line) {
        const auto name = [](const char *prefix, int number) {
            return QString::fromLatin1(prefix) + QString::number(number);
        };
        const auto add = [&](Control control) { controls.append(hidden(std::move(control))); };
        add(label(name("Label", 27 + line), avanzadas, name("dir", 1 + line)));
        add(edit(name("Edit", 1 + line), avanzadas, ""));
        add(button(name("Button", 10 + line), avanzadas, "Enviar"));
        add(label(name("Label", 31 + line), avanzadas, name("dir", 5 + line)));
        add(edit(name("Edit", 5 + line), avanzadas, ""));
        add(button(name("Button", 16 + line), avanzadas, "Enviar"));
        add(button(name("Button", 27 + line), avanzadas, name("P", 2 + line)));
    }
    controls.append(hidden(button("Button26", avanzadas, "P1")));
    return controls;
}

const QStringList kPlaces = {"Panel2",    "TabSheet1", "TabSheet2",
                             "TabSheet3", "Panel1",    "barraEstado"};

QWidget *placeWidget(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (kPlaces.contains(w->objectName()))
            return w;
    }
    return nullptr;
}

QString placeName(QWidget *widget)
{
    QWidget *place = placeWidget(widget);
    if (!place)
        return {};
    if (auto *pages = place->parentWidget()
                          ? qobject_cast<QTabWidget *>(place->parentWidget()->parentWidget())
                          : nullptr)
        return pages->tabText(pages->indexOf(place));
    return place->objectName();
}

// Whether the operator sees the control once its panel or page is in front.
bool shownOnItsPage(QWidget *widget)
{
    if (auto *pages = widget->parentWidget()
                          ? qobject_cast<QTabWidget *>(widget->parentWidget()->parentWidget())
                          : nullptr)
        return pages->isTabVisible(pages->indexOf(widget));
    QWidget *place = placeWidget(widget);
    if (!place || place == widget)
        return widget->isVisibleTo(widget->window());
    return widget->isVisibleTo(place);
}

QString shownText(QWidget *widget)
{
    if (auto *w = qobject_cast<QLabel *>(widget))
        return w->text();
    if (auto *w = qobject_cast<QAbstractButton *>(widget))
        return w->text();
    if (auto *w = qobject_cast<QLineEdit *>(widget))
        return w->text();
    if (auto *w = qobject_cast<QComboBox *>(widget))
        return w->currentText();
    if (auto *w = qobject_cast<QGroupBox *>(widget))
        return w->title();
    if (auto *w = qobject_cast<QAbstractSpinBox *>(widget))
        return w->text();
    if (auto *pages = widget->parentWidget()
                          ? qobject_cast<QTabWidget *>(widget->parentWidget()->parentWidget())
                          : nullptr)
        return pages->tabText(pages->indexOf(widget));
    return {};
}

QStringList listItems(QWidget *widget)
{
    QStringList items;
    if (auto *w = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < w->count(); ++i)
            items.append(w->itemText(i));
    } else if (auto *w = qobject_cast<QGroupBox *>(widget)) {
        items = fiscal::radioItems(w);
    } else if (auto *w = qobject_cast<QTabWidget *>(widget)) {
        for (int i = 0; i < w->count(); ++i)
            items.append(w->tabText(i));
    }
    return items;
}

int pickedIndex(QWidget *widget)
{
    if (auto *w = qobject_cast<QComboBox *>(widget))
        return w->currentIndex();
    if (auto *w = qobject_cast<QGroupBox *>(widget))
        return fiscal::radioIndex(w);
    if (auto *w = qobject_cast<QTabWidget *>(widget))
        return w->currentIndex();
    if (auto *w = qobject_cast<QCheckBox *>(widget))
        return w->isChecked() ? 1 : 0;
    return kNotPickable;
}

// Names of the window's own controls; Qt's inner parts and the radio buttons (checked
// through their groups) are left out.
QStringList controlNames(QWidget *window)
{
    QStringList names;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))
            || qobject_cast<QRadioButton *>(widget)
            || qobject_cast<QTabBar *>(widget->parentWidget()))
            continue;
        names.append(name);
    }
    names.sort();
    return names;
}

} // namespace

Q_DECLARE_METATYPE(Control)

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void inventory_data();
    void inventory();
    void inventoryIsComplete();
    void windowFrame();
    void regionsFollowTheWindow();
    void contentStaysTogetherWhenEnlarged_data();
    void contentStaysTogetherWhenEnlarged();
    void moneyGreenPanel();
    void printerTextsShowAsPlainText();
    void portNumberField();
    void everyButtonRunsAHandler();
    void hiddenPagesAfterTheFirstPaint();
    void inputBeforeTheFirstPaintBuildsThePages();
    void pageBuiltOnItsFirstNeed_data();
    void pageBuiltOnItsFirstNeed();

    void startUpDates_data();
    void startUpDates();
    void startUpTimerAndLists();

    void abrepuertoReportsAMissingPort_data();
    void abrepuertoReportsAMissingPort();
    void abrepuertoOpensAndButton2Closes();
    void statusBarShowsThePort();
    void deviceComesBack();
    void pollTickShowsWhatArrived();
    void numeroDblClickShowsTheIntButtons();
    void t1ChangeCopiesEachKeystroke_data();
    void t1ChangeCopiesEachKeystroke();
    void can1ClickSetsTheQuantities_data();
    void can1ClickSetsTheQuantities();

    void errorInHandlerReachesTheErrorBox_data();
    void errorInHandlerReachesTheErrorBox();
    void closingTheWindowEndsAWait();

private:
    // The window with all three pages built, or as the program makes it: "General" and
    // "Avanzadas" left for their first need.
    enum class Pages { Built, OnFirstNeed };
    std::unique_ptr<TForm1> makeForm(QDate today, Pages pages = Pages::Built);
    template <typename T>
    T *control(const char *name) const
    {
        auto *widget = m_form->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void showAndActivate();
    void typeIntoNumero(const QString &text);

    RecordingReporter m_reporter;
    RecordingPause m_pause;
    std::unique_ptr<TForm1> m_form;
    QTemporaryDir m_ports;
};

std::unique_ptr<TForm1> TestWindow::makeForm(QDate today, Pages pages)
{
    auto form = std::make_unique<TForm1>(m_reporter, m_pause,
                                         [today] { return QDateTime(today, QTime(9, 30)); });
    if (pages == Pages::Built)
        form->buildPages();
    return form;
}

void TestWindow::init()
{
    m_reporter = {};
    m_pause = {};
    // Port names resolve into an empty directory: no real device is ever touched.
    qputenv("FISCAL_CONSOLE_PORTS", m_ports.path().toLocal8Bit());
    m_form = makeForm(QDate(2024, 3, 5));
}

void TestWindow::cleanup()
{
    m_form.reset();
    for (const QString &entry : QDir(m_ports.path()).entryList(QDir::System | QDir::Files))
        QFile::remove(QDir(m_ports.path()).filePath(entry));
}

void TestWindow::showAndActivate()
{
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestWindow::typeIntoNumero(const QString &text)
{
    auto *numero = control<QSpinBox>("numero");
    numero->setFocus();
    numero->selectAll();
    if (text.isEmpty())
        QTest::keyClick(numero, Qt::Key_Backspace);
    else
        QTest::keyClicks(numero, text);
    QCOMPARE(numero->text(), text);
}

void TestWindow::inventory_data()
{
    QTest::addColumn<Control>("control");
    for (const Control &control : windowControls())
        QTest::newRow(qPrintable(control.name)) << control;
}

void TestWindow::inventory()
{
    QFETCH(Control, control);
    const auto found = m_form->findChildren<QWidget *>(control.name);
    QCOMPARE(found.size(), 1);
    QWidget *widget = found.first();

    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), control.kind);
    QCOMPARE(placeName(widget), control.place);
    QCOMPARE(shownText(widget), control.text);
    QCOMPARE(shownOnItsPage(widget), control.visible);
    QCOMPARE(widget->isEnabled(), control.enabled);
    QCOMPARE(widget->property("tag").toInt(), control.tag);
    QCOMPARE(listItems(widget), control.items);
    QCOMPARE(pickedIndex(widget), control.picked);

    if (auto *box = qobject_cast<QComboBox *>(widget)) {
        // The operator may type any text; it never becomes an entry of the list.
        QVERIFY(box->isEditable());
        QCOMPARE(box->insertPolicy(), QComboBox::NoInsert);
    }
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if (!edit)
        return;
    QCOMPARE(edit->echoMode() == QLineEdit::Password, control.masked);
    QCOMPARE(edit->isReadOnly(), control.readOnly);
    if (control.limit == kNoLimit) {
        // Qt's default limit would cut a long text that the program puts in.
        QCOMPARE(edit->maxLength(), INT_MAX);
        QVERIFY(!edit->validator());
        return;
    }
    // The limit holds for typing even where the field is read-only.
    edit->setReadOnly(false);
    edit->selectAll();
    QTest::keyClicks(edit, QString(control.limit + 1, QLatin1Char('7')));
    QCOMPARE(edit->text(), QString(control.limit, QLatin1Char('7')));
}

void TestWindow::inventoryIsComplete()
{
    QStringList listed;
    for (const Control &control : windowControls())
        listed.append(control.name);
    const QStringList present = controlNames(m_form.get());
    QStringList unlisted, missing;
    for (const QString &name : present) {
        if (!listed.contains(name))
            unlisted.append(name);
    }
    for (const QString &name : listed) {
        if (!present.contains(name))
            missing.append(name);
    }
    QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted.join(u' ')));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
    QCOMPARE(present.size(), listed.size());
}

void TestWindow::windowFrame()
{
    QCOMPARE(m_form->windowTitle(), QStringLiteral("KOBA2 VOR AUD"));
    QCOMPARE(m_form->size(), QSize(679, 578));
    QVERIFY(m_form->minimumSize() != m_form->maximumSize());
    const QRect screen = m_form->screen()->availableGeometry();
    QVERIFY(qAbs(m_form->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(m_form->geometry().center().y() - screen.center().y()) <= 1);
}

void TestWindow::regionsFollowTheWindow()
{
    showAndActivate();
    auto *top = control<QWidget>("Panel2");
    auto *pages = control<QWidget>("PageControl1");
    auto *bottom = control<QWidget>("Panel1");
    auto *status = control<QWidget>("barraEstado");
    const QSize natural = m_form->size();
    const int topHeight = top->height();
    const int bottomHeight = bottom->height();
    const int statusHeight = status->height();

    // At the size it opens at, the regions fill the window, one under the other.
    for (QWidget *region : {top, pages, bottom, status})
        QCOMPARE(region->width(), natural.width());
    QCOMPARE(top->geometry().top(), 0);
    QCOMPARE(status->geometry().bottom(), natural.height() - 1);

    // Larger, they keep that size and stay stacked in the middle of the window.
    m_form->resize(900, 760);
    const int left = (900 - natural.width()) / 2;
    for (QWidget *region : {top, pages, bottom, status}) {
        QCOMPARE(region->width(), natural.width());
        QVERIFY(qAbs(region->geometry().left() - left) <= 1);
    }
    QVERIFY(qAbs(top->geometry().top() - (760 - natural.height()) / 2) <= 1);
    QCOMPARE(top->height(), topHeight);
    QCOMPARE(pages->geometry().top(), top->geometry().bottom() + 1);
    QCOMPARE(bottom->geometry().top(), pages->geometry().bottom() + 1);
    QCOMPARE(bottom->height(), bottomHeight);
    QCOMPARE(status->geometry().top(), bottom->geometry().bottom() + 1);
    QCOMPARE(status->geometry().bottom() - top->geometry().top() + 1, natural.height());
    QCOMPARE(status->height(), statusHeight);
    QVERIFY(control<QLabel>("estadoPuerto")->isVisible());
}

void TestWindow::contentStaysTogetherWhenEnlarged_data()
{
    QTest::addColumn<QSize>("size"); // empty: maximised
    QTest::newRow("900x760") << QSize(900, 760);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("maximised") << QSize();
}

// Every control of every page keeps its place and size against the others when the window
// grows: the content moves as one block into the middle of the window, its rows of buttons
// and fields as they were at the size the window opens at.
void TestWindow::contentStaysTogetherWhenEnlarged()
{
    QFETCH(QSize, size);
    showAndActivate();
    const QSize natural = m_form->size();
    auto *pages = control<QTabWidget>("PageControl1");
    const QList<QWidget *> regions{control<QWidget>("Panel2"), pages, control<QWidget>("Panel1"),
                                   control<QWidget>("barraEstado")};
    // The block the regions make, in the window's coordinates.
    const auto content = [&regions] {
        QRect box;
        for (const QWidget *region : regions)
            box |= region->geometry();
        return box;
    };
    // Each visible control's place against the block's corner.
    const auto places = [&] {
        QMap<QString, QRect> found;
        const QPoint corner = content().topLeft();
        for (const QWidget *widget : m_form->findChildren<QWidget *>()) {
            if (widget->objectName().isEmpty() || !widget->isVisible() || widget->isWindow())
                continue;
            found.insert(widget->objectName(),
                         QRect(widget->mapTo(m_form.get(), QPoint(0, 0)) - corner, widget->size()));
        }
        return found;
    };
    const auto enlarge = [&] {
        if (size.isValid()) {
            m_form->resize(size);
        } else {
            m_form->showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(m_form->isMaximized() && m_form->size() != natural, 5000);
        }
    };
    const auto restore = [&] {
        if (!size.isValid()) {
            m_form->showNormal();
            QTRY_VERIFY_WITH_TIMEOUT(!m_form->isMaximized(), 5000);
        }
        m_form->resize(natural);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->size(), natural, 5000);
    };

    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCOMPARE(content(), m_form->rect());
        const QMap<QString, QRect> before = places();
        QVERIFY(before.contains(QStringLiteral("edenvio")));

        enlarge();
        const QSize window = m_form->size();
        QVERIFY2(window.width() > natural.width() && window.height() > natural.height(),
                 qPrintable(u"%1x%2"_s.arg(window.width()).arg(window.height())));
        const QRect box = content();
        QCOMPARE(box.size(), natural);
        // As much room on the left as on the right, above as below.
        QVERIFY(qAbs(box.left() - (window.width() - box.right() - 1)) <= 1);
        QVERIFY(qAbs(box.top() - (window.height() - box.bottom() - 1)) <= 1);
        const QMap<QString, QRect> after = places();
        QCOMPARE(after.keys(), before.keys());
        for (auto place = before.cbegin(); place != before.cend(); ++place)
            QVERIFY2(after.value(place.key()) == place.value(),
                     qPrintable(u"%1 on page %2"_s.arg(place.key()).arg(page + 1)));

        restore();
        QCOMPARE(content(), m_form->rect());
        QCOMPARE(places(), before);
    }
}

void TestWindow::moneyGreenPanel()
{
    auto *panel = control<QFrame>("Panel3");
    QVERIFY(panel->autoFillBackground());
    QCOMPARE(panel->palette().color(QPalette::Window), QColor(192, 220, 192));
    for (const char *name : {"Label48", "eddesc", "cierrePigtf", "bttotaligtf"})
        QVERIFY2(panel->isAncestorOf(control<QWidget>(name)), name);
}

void TestWindow::printerTextsShowAsPlainText()
{
    // The serial number comes from the printer's reply, which may hold "<" and ">".
    for (const char *name : {"lserial", "Label45"}) {
        auto *label = control<QLabel>(name);
        label->setText(QStringLiteral("<b>ZZB0000002</b>"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
}

void TestWindow::portNumberField()
{
    auto *numero = control<QSpinBox>("numero");
    QCOMPARE(numero->minimum(), 0);
    QCOMPARE(numero->maximum(), 100);
    QCOMPARE(numero->singleStep(), 1);
    QCOMPARE(numero->value(), 1);
}

void TestWindow::everyButtonRunsAHandler()
{
    const auto buttons = m_form->findChildren<QPushButton *>();
    const QList<Control> controls = windowControls();
    const auto listed =
        std::count_if(controls.cbegin(), controls.cend(),
                      [](const Control &control) { return control.kind == "QPushButton"; });
    QCOMPARE(buttons.size(), listed);
    for (QPushButton *button : buttons) {
        QVERIFY2(QObject::disconnect(button, &QPushButton::clicked, m_form.get(), nullptr),
                 qPrintable(button->objectName()));
    }
}

void TestWindow::startUpDates_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("dd");
    QTest::addColumn<QString>("mm");
    QTest::addColumn<QString>("aa");
    QTest::newRow("5 March 2024") << QDate(2024, 3, 5) << "05"
                                  << "03"
                                  << "24";
    QTest::newRow("31 December 2009") << QDate(2009, 12, 31) << "31"
                                      << "12"
                                      << "09";
    QTest::newRow("1 January 2000") << QDate(2000, 1, 1) << "01"
                                    << "01"
                                    << "00";
    QTest::newRow("year 2100 has three digits") << QDate(2100, 7, 14) << "14"
                                                << "07"
                                                << "100";
}

void TestWindow::startUpDates()
{
    QFETCH(QDate, today);
    QFETCH(QString, dd);
    QFETCH(QString, mm);
    QFETCH(QString, aa);
    m_form = makeForm(today);
    QCOMPARE(control<QLineEdit>("dd")->text(), dd);
    QCOMPARE(control<QLineEdit>("mm")->text(), mm);
    auto *year = control<QLineEdit>("aa");
    QCOMPARE(year->text(), aa);

    // The operator still cannot type a third digit, even behind the program's three.
    year->end(false);
    QTest::keyClicks(year, QStringLiteral("5"));
    QCOMPARE(year->text(), aa);
}

void TestWindow::startUpTimerAndLists()
{
    auto *timer = m_form->findChild<QTimer *>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 200);
    QVERIFY(!timer->isSingleShot());
    QVERIFY(!m_form->serialLink().isOpen());
}

// The program builds "General" and "Avanzadas" just after the window's first paint: until then
// only the frame and "Comunicacion" exist; then the window holds the same controls, with the
// same texts and dates, laid out at the same size as a window built whole.
void TestWindow::hiddenPagesAfterTheFirstPaint()
{
    m_form = makeForm(QDate(2024, 3, 5), Pages::OnFirstNeed);
    QVERIFY(!m_form->pagesBuilt());
    QVERIFY(m_form->findChild<QPushButton *>(QStringLiteral("abrepuerto")));
    QVERIFY(!m_form->findChild<QPushButton *>(QStringLiteral("btrepx")));
    QVERIFY(!m_form->findChild<QPushButton *>(QStringLiteral("Button33")));
    QCOMPARE(control<QLabel>("ver")->text(),
             QStringLiteral("version: ") + QStringLiteral(FISCAL_TEST_PROJECT_VERSION));

    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    const QSize painted = m_form->size();
    QTRY_VERIFY(m_form->pagesBuilt());
    // The pages fit the window as it first showed: nothing moves once they are there.
    QCoreApplication::processEvents();
    QCOMPARE(m_form->size(), painted);
    const auto whole = makeForm(QDate(2024, 3, 5));
    whole->show();
    QVERIFY(QTest::qWaitForWindowExposed(whole.get()));
    QCOMPARE(controlNames(m_form.get()), controlNames(whole.get()));
    QCOMPARE(m_form->size(), whole->size());
    for (const char *name : {"PageControl1", "TabSheet1", "TabSheet2", "TabSheet3", "edenvio"}) {
        const auto *deferred = m_form->findChild<QWidget *>(QLatin1String(name));
        const auto *built = whole->findChild<QWidget *>(QLatin1String(name));
        QVERIFY2(deferred && built, name);
        QCOMPARE(deferred->geometry(), built->geometry());
    }
    for (const char *name : {"aa", "mm", "dd"})
        QCOMPARE(control<QLineEdit>(name)->text(),
                 whole->findChild<QLineEdit *>(QLatin1String(name))->text());
    QCOMPARE(control<QComboBox>("cbreg")->currentIndex(), -1);

    // Wired: a press sends.
    QTest::mouseClick(control<QPushButton>("btrepx"), Qt::LeftButton);
    QCOMPARE(m_reporter.messages, QStringList{kWriteFailedPortClosed});
}

// A click that reaches the window before its first paint finds every handler wired.
void TestWindow::inputBeforeTheFirstPaintBuildsThePages()
{
    m_form = makeForm(QDate(2024, 3, 5), Pages::OnFirstNeed);
    auto *open = control<QPushButton>("abrepuerto");
    QTest::mouseClick(open, Qt::LeftButton);
    QVERIFY(m_form->pagesBuilt());
    QCOMPARE(m_reporter.messages.size(), 1);
    QVERIFY2(m_reporter.messages[0].startsWith(QStringLiteral("Unable to open")),
             qPrintable(m_reporter.messages[0]));
    QVERIFY(m_form->findChild<QPushButton *>(QStringLiteral("btrepx")));
}

// Each page not shown first is built on its own first need, before the first paint would build
// it: its tab picked, its tab current as the window shows, a handler reading its controls. Its
// controls then stand under their designer names, shown with their page; the other page comes
// after the first paint.
void TestWindow::pageBuiltOnItsFirstNeed_data()
{
    QTest::addColumn<QString>("need");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("built");    // a control of the page built
    QTest::addColumn<QString>("notBuilt"); // a control of the page still to come
    QTest::newRow("General's tab picked") << "tab"
                                          << "TabSheet1"
                                          << "btrepx"
                                          << "Button33";
    QTest::newRow("Avanzadas' tab picked") << "tab"
                                           << "TabSheet2"
                                           << "Button33"
                                           << "btrepx";
    QTest::newRow("General current as the window shows") << "current"
                                                         << "TabSheet1"
                                                         << "btrepx"
                                                         << "Button33";
    QTest::newRow("a handler reads Avanzadas (double-click on Puerto)") << "handler"
                                                                        << "TabSheet2"
                                                                        << "ints"
                                                                        << "btrepx";
}

void TestWindow::pageBuiltOnItsFirstNeed()
{
    QFETCH(QString, need);
    QFETCH(QString, page);
    QFETCH(QString, built);
    QFETCH(QString, notBuilt);
    m_form = makeForm(QDate(2024, 3, 5), Pages::OnFirstNeed);
    auto *tabs = control<QTabWidget>("PageControl1");
    auto *tab = m_form->findChild<QWidget *>(page);
    QVERIFY(tab);
    if (need == QLatin1String("tab")) {
        m_form->show();
        tabs->setCurrentWidget(tab);
    } else if (need == QLatin1String("current")) {
        tabs->setCurrentWidget(tab);
        QVERIFY(!m_form->findChild<QWidget *>(built));
        m_form->show();
    } else {
        m_form->show();
        // Sent straight to the spin box's edit, as the window system would: no turn of the
        // event loop, so nothing has painted yet.
        auto *edit = control<QSpinBox>("numero")->findChild<QLineEdit *>();
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5),
                          edit->mapToGlobal(QPoint(5, 5)), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(edit, &click);
    }

    auto *control = m_form->findChild<QWidget *>(built);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), tab);
    QVERIFY(control->isVisibleTo(tab));
    if (need != QLatin1String("handler"))
        QVERIFY(control->isVisible());
    QVERIFY(!m_form->findChild<QWidget *>(notBuilt));
    QVERIFY(!m_form->pagesBuilt());

    QTRY_VERIFY(m_form->pagesBuilt());
    QCOMPARE(controlNames(m_form.get()), controlNames(makeForm(QDate(2024, 3, 5)).get()));
}

void TestWindow::abrepuertoReportsAMissingPort_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("port 7 missing") << "7"
                                    << R"(Unable to open \\.\COM7)";
    QTest::newRow("field emptied") << ""
                                   << R"(Unable to open \\.\COM)";
}

void TestWindow::abrepuertoReportsAMissingPort()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    showAndActivate();
    typeIntoNumero(typed);
    // The press moves the focus away from the field first, as the operator's click does.
    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(m_reporter.messages.size(), 1);
    // The console's own line first; the reason follows in a paragraph of its own.
    QCOMPARE(m_reporter.messages[0].section(QLatin1Char('\n'), 0, 0), message);
    QVERIFY(!m_form->serialLink().isOpen());
}

void TestWindow::abrepuertoOpensAndButton2Closes()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    QVERIFY(
        QFile::link(printer.devicePath(), QDir(m_ports.path()).filePath(QStringLiteral("COM12"))));
    showAndActivate();
    typeIntoNumero(QStringLiteral("12"));

    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(m_reporter.messages, QStringList());
    QVERIFY(m_form->serialLink().isOpen());
    QCOMPARE(m_form->serialLink().openDevicePath(), printer.devicePath());

    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QVERIFY(!m_form->serialLink().isOpen());
    QCOMPARE(m_reporter.messages, QStringList());
}

// The bar at the bottom says at once whether the port is open and on which device, with the
// number the port was opened by; a device that goes away shows as disconnected.
void TestWindow::statusBarShowsThePort()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    QVERIFY(
        QFile::link(printer.devicePath(), QDir(m_ports.path()).filePath(QStringLiteral("COM12"))));
    const QString device = QFileInfo(printer.devicePath()).canonicalFilePath();
    auto *status = control<QLabel>("estadoPuerto");
    QCOMPARE(status->text(), QStringLiteral("Puerto cerrado"));
    QCOMPARE(status->textFormat(), Qt::PlainText);
    showAndActivate();
    typeIntoNumero(QStringLiteral("12"));

    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(status->text(), "Puerto 12 abierto: " + device);
    // The number shown is the one opened, not what the field shows since.
    typeIntoNumero(QStringLiteral("3"));
    QCOMPARE(status->text(), "Puerto 12 abierto: " + device);

    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Puerto cerrado"));

    // A port number that opens nothing leaves the bar as it was.
    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Puerto cerrado"));
    QCOMPARE(m_reporter.messages.size(), 1);

    typeIntoNumero(QStringLiteral("12"));
    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(status->text(), "Puerto 12 abierto: " + device);
    // The printer's side hangs up: the window's own poll notices, no message box opens.
    printer.closeController();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), "Puerto 12 desconectado: " + device, 10000);
    QVERIFY(!m_form->serialLink().isOpen());
    QCOMPARE(m_reporter.messages.size(), 1);

    QTest::mouseClick(control<QPushButton>("Button2"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Puerto cerrado"));
}

// The printer's adapter is pulled and plugged back: the bar says so, without a message box; a
// press meanwhile is one on a closed port; once the device is back the port opens by itself
// and the next "Reporte X" goes out without "Abrir Puerto". The history keeps each step.
void TestWindow::deviceComesBack()
{
    auto before = std::make_unique<PseudoTerminal>();
    // Where it comes back: another device behind the same link.
    PseudoTerminal after;
    QVERIFY(before->isValid() && after.isValid());
    const QString link = QDir(m_ports.path()).filePath(QStringLiteral("COM5"));
    QVERIFY(QFile::link(before->devicePath(), link));
    const QString beforeDevice = before->devicePath();
    auto *status = control<QLabel>("estadoPuerto");
    showAndActivate();
    typeIntoNumero(QStringLiteral("5"));
    QTest::mouseClick(control<QPushButton>("abrepuerto"), Qt::LeftButton);
    QCOMPARE(status->text(), "Puerto 5 abierto: " + beforeDevice);

    before->closeController();
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), "Puerto 5 desconectado: " + beforeDevice, 10000);
    QCOMPARE(m_reporter.messages, QStringList());
    QTest::mouseClick(control<QPushButton>("btrepx"), Qt::LeftButton);
    QCOMPARE(m_reporter.messages, QStringList{writeFailedDeviceGone(beforeDevice)});

    before.reset();
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(after.devicePath(), link));
    QTRY_COMPARE_WITH_TIMEOUT(status->text(),
                              "Puerto 5 abierto: " + after.devicePath() + " (reconectado)", 10000);
    QTest::mouseClick(control<QPushButton>("btrepx"), Qt::LeftButton);
    QCOMPARE(m_reporter.messages.size(), 1);
    const QByteArray frame = after.read(2 + 5 + 1 + 4);
    QCOMPARE(frame.mid(2, 6), QByteArray("9\x1cX\x1cT\x03"));

    const fiscal::TrafficHistory &history = m_form->trafficHistory();
    QStringList rows;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const fiscal::TrafficRow &row = history.row(i);
        const QString detail = row.kind == fiscal::TrafficKind::NotSent
                                   ? fiscal::checkText(row)
                                   : fiscal::dataText(row, fiscal::DataForm::Readable);
        rows.append(fiscal::directionText(row) + u" | "_s + detail);
    }
    QCOMPARE(rows, (QStringList{"Puerto | abierto: " + beforeDevice,
                                "Puerto | desconectado: " + beforeDevice,
                                u"No enviado (Reporte X) | puerto cerrado"_s,
                                u"Mensaje | "_s + writeFailedDeviceGone(beforeDevice),
                                "Puerto | reconectado: " + after.devicePath(),
                                "Enviado (Reporte X) | " + fiscal::RenderTraffic(frame)}));
}

void TestWindow::pollTickShowsWhatArrived()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    QVERIFY(
        QFile::link(printer.devicePath(), QDir(m_ports.path()).filePath(QStringLiteral("COM3"))));
    control<QSpinBox>("numero")->setValue(3);
    control<QPushButton>("abrepuerto")->click();
    QVERIFY(m_form->serialLink().isOpen());

    QVERIFY(printer.send(QByteArray("\x02"
                                    "AB"
                                    "\x1c"
                                    "7\x03",
                                    6)));
    m_form->Timer1Timer();
    QTRY_COMPARE(control<QLineEdit>("respuesta")->text(), QStringLiteral("[STX]AB[FS]7[ETX]"));
}

void TestWindow::numeroDblClickShowsTheIntButtons()
{
    const auto visibleControls = [this] {
        QStringList names;
        for (const Control &control : windowControls()) {
            if (shownOnItsPage(m_form->findChild<QWidget *>(control.name)))
                names.append(control.name);
        }
        names.sort();
        return names;
    };
    const QStringList before = visibleControls();
    auto *numeroEdit = control<QSpinBox>("numero")->findChild<QLineEdit *>();

    QTest::mouseDClick(numeroEdit, Qt::LeftButton);
    const QStringList after = visibleControls();
    QStringList expected = before + QStringList{"ints", "intr", "intq"};
    expected.sort();
    QCOMPARE(after, expected);

    QTest::mouseDClick(numeroEdit, Qt::LeftButton);
    QCOMPARE(visibleControls(), after);
    QCOMPARE(m_reporter.errors, QStringList());
}

void TestWindow::t1ChangeCopiesEachKeystroke_data()
{
    QTest::addColumn<QString>("editName");
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("t1 typed over") << "t1" << 1 << "1800" << QStringList{"1", "18", "180", "1800"};
    QTest::newRow("t2 typed over") << "t2" << 2 << "0900" << QStringList{"0", "09", "090", "0900"};
    QTest::newRow("t3 typed over") << "t3" << 3 << "29" << QStringList{"2", "29"};
    QTest::newRow("t2 emptied") << "t2" << 2 << "" << QStringList{""};
}

void TestWindow::t1ChangeCopiesEachKeystroke()
{
    QFETCH(QString, editName);
    QFETCH(int, item);
    QFETCH(QString, typed);
    QFETCH(QStringList, captions);
    auto *iva = control<QGroupBox>("IVA");
    auto *rate = m_form->findChild<QLineEdit *>(editName);
    QStringList expectedItems = fiscal::radioItems(iva);

    rate->selectAll();
    QStringList seen;
    if (typed.isEmpty()) {
        QTest::keyClick(rate, Qt::Key_Backspace);
        seen.append(fiscal::radioItemText(iva, item));
    }
    for (const QChar key : typed) {
        QTest::keyClicks(rate, QString(key));
        seen.append(fiscal::radioItemText(iva, item));
    }
    QCOMPARE(seen, captions);

    expectedItems[item] = captions.last();
    QCOMPARE(fiscal::radioItems(iva), expectedItems);
    QCOMPARE(fiscal::radioItemText(iva, 0), QStringLiteral("0000"));
    QCOMPARE(fiscal::radioIndex(iva), 1);
    QCOMPARE(m_pause.pauses.size(), 0);
}

void TestWindow::can1ClickSetsTheQuantities_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("quantity");
    QTest::newRow("can1") << "can1"
                          << "1";
    QTest::newRow("can2") << "can2"
                          << "2";
}

void TestWindow::can1ClickSetsTheQuantities()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, quantity);
    const QStringList quantities = {"cantidad", "Edit10", "cang", "canr", "cana"};
    for (const QString &name : quantities)
        m_form->findChild<QLineEdit *>(name)->setText(QStringLiteral("9,5"));

    QTest::mouseClick(m_form->findChild<QPushButton *>(buttonName), Qt::LeftButton);
    for (const QString &name : quantities)
        QCOMPARE(m_form->findChild<QLineEdit *>(name)->text(), quantity);
    QCOMPARE(m_pause.pauses.size(), 0);
}

void TestWindow::errorInHandlerReachesTheErrorBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("console error") << 0 << u"'12,5x' is not a valid floating point value"_s;
    QTest::newRow("standard library error") << 1 << "List index out of bounds (7)";
    QTest::newRow("radio item out of range") << 2 << "List index out of bounds (-1)";
}

void TestWindow::errorInHandlerReachesTheErrorBox()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    showAndActivate();
    auto *iva = control<QGroupBox>("IVA");
    fiscal::setRadioIndex(iva, -1);
    const auto texts = [this] {
        QStringList all;
        for (QLineEdit *edit : m_form->findChildren<QLineEdit *>())
            all.append(edit->text());
        return all;
    };
    const QStringList before = texts();

    bool ranToTheEnd = false;
    m_form->runGuarded([&] {
        if (kind == 0)
            throw fiscal::FiscalError(text);
        if (kind == 1)
            throw std::out_of_range(text.toStdString());
        fiscal::radioSelectedText(iva);
        ranToTheEnd = true;
    });

    QVERIFY(!ranToTheEnd);
    QCOMPARE(m_reporter.errors, QStringList{text});
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isClosing());
    QCOMPARE(texts(), before);
}

void TestWindow::closingTheWindowEndsAWait()
{
    // A wait for a reply that never comes, watching the window as the flows do.
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    fiscal::SerialLink port(m_reporter);
    port.OpenPort(printer.devicePath());
    QVERIFY(port.isOpen());
    fiscal::StringHolder edenvio;
    fiscal::StringHolder respuesta;
    fiscal::PrinterLink link(port, edenvio, respuesta, m_pause);
    showAndActivate();
    QTimer::singleShot(0, m_form.get(), &QWidget::close);
    const auto result = link.WaitForReplyEnd(60s, [this] { return m_form->isClosing(); });
    QCOMPARE(result, fiscal::WaitResult::Quitting);
    QVERIFY(m_form->isClosing());
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
