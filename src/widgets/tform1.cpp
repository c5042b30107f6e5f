#include "widgets/tform1.h"

#include "base/messagereporter.h"
#include "base/programversion.h"
#include "base/protocol.h"
#include "flows/errortext.h"
#include "link/portmapping.h"
#include "sequencerun/trafficlog.h"
#include "ui_tform1.h"
#include "widgets/afterfirstpaint.h"
#include "widgets/avanzadaspage.h"
#include "widgets/generalpage.h"
#include "widgets/inputhold.h"
#include "widgets/radiogroup.h"
#include "widgets/sequencewindow.h"
#include "widgets/trafficwindow.h"
#include "widgets/typinglimit.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

namespace fiscal {

namespace {

// The frame and the page the window opens on, "Comunicacion"; the other two pages are built
// later.
std::unique_ptr<Ui::TForm1Frame> createUi(QWidget &window)
{
    auto ui = std::make_unique<Ui::TForm1Frame>();
    ui->setupUi(&window);
    return ui;
}

// The date edits hold at least two digits: the rate-change guard reads them that way.
QString twoDigits(int number)
{
    QString text = QString::number(number);
    if (text.size() < 2)
        text.prepend(QLatin1Char('0'));
    return text;
}

// Some styles give every captioned button a width of at least 80 pixels, more than the
// crowded rows of this window can hold; a button may shrink down to its caption.
void letButtonShrinkToCaption(QPushButton *button)
{
    const QStyle *style = button->style();
    const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button)
                        + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int captionWidth = button->fontMetrics().horizontalAdvance(button->text()) + margins;
    button->setMinimumWidth(std::max(button->minimumWidth(), captionWidth));
}

void showNoEntryPicked(QComboBox *box, const QString &text)
{
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

} // namespace

TForm1::TForm1(MessageReporter &reporter, Pause &pause, Clock clock, QWidget *parent)
    : QWidget(parent), m_history(clock), m_historyReporter(reporter, m_history),
      m_reporter(m_historyReporter), m_pause(pause), m_clock(std::move(clock)), ui(createUi(*this)),
      m_serial(m_reporter), m_edenvio(*ui->edenvio), m_respuesta(*ui->respuesta),
      m_link(m_serial, m_edenvio, m_respuesta, pause)
{
    // The first paint shows the frame laid out as it stays, with its version.
    for (QPushButton *button : findChildren<QPushButton *>())
        letButtonShrinkToCaption(button);
    ShowVersion();
    // Whatever a handler would still send after the window was closed stays unsent.
    m_link.setIsQuitting([this] { return isClosing(); });
    setUpHistory();
    setUpStatusBar();
    setUpFrame();
    m_naturalSize = size();
    keepContentTogether();

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(protocol::kPollInterval);
    connect(m_timer1, &QTimer::timeout, this, [this] { runGuarded([this] { Timer1Timer(); }); });
    m_timer1->start();

    // "General" and "Avanzadas" are built on first need (widgets/latepage.h), and just after
    // the window's first paint at the latest.
    ui->TabSheet1->setOnBuilt([this](Ui::GeneralPage &page) {
        setUpGeneral(page);
        keepContentTogether();
    });
    ui->TabSheet2->setOnBuilt([this](Ui::AvanzadasPage &page) {
        setUpAvanzadas(page);
        keepContentTogether();
    });
    runAfterFirstPaint(*this, [this] { buildPages(); });

    if (const QScreen *screen = this->screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
}

TForm1::~TForm1() = default;

bool TForm1::pagesBuilt() const
{
    return ui->TabSheet1->isBuilt() && ui->TabSheet2->isBuilt();
}

void TForm1::buildPages()
{
    general();
    avanzadas();
}

Ui::GeneralPage &TForm1::general()
{
    return ui->TabSheet1->controls();
}

Ui::AvanzadasPage &TForm1::avanzadas()
{
    return ui->TabSheet2->controls();
}

void TForm1::setUpFrame()
{
    ui->numero->setRange(kMinPortNumber, kMaxPortNumber);
    // The program writes a password of up to 40 characters; the limit holds for typing only
    // (setProgramText writes it).
    limitTypingOnly(*ui->passcom);
    for (QGroupBox *box : {ui->dhcp, ui->radioantena})
        makeRadioGroup(box);

    // A double-click on the port number lands on the spin box's inner edit.
    m_numeroEdit = ui->numero->findChild<QLineEdit *>();
    m_numeroEdit->installEventFilter(this);
    ui->numero->installEventFilter(this);

    wire({
        {ui->abrepuerto, &TForm1::abrepuertoClick}, {ui->Button2, &TForm1::Button2Click},
        {ui->Button37, &TForm1::Button37Click},     {ui->Button36, &TForm1::Button36Click},
        {ui->Button34, &TForm1::Button34Click},     {ui->Button20, &TForm1::Button20Click},
        {ui->Button35, &TForm1::Button35Click},     {ui->Button7, &TForm1::Button7Click},
        {ui->Button40, &TForm1::Button40Click},     {ui->Button41, &TForm1::Button41Click},
        {ui->Button6, &TForm1::Button6Click},       {ui->Button39, &TForm1::Button39Click},
        {ui->Button42, &TForm1::Button42Click},     {ui->Button43, &TForm1::Button43Click},
        {ui->Button45, &TForm1::Button45Click},     {ui->setantena, &TForm1::setantenaClick},
        {ui->Button38, &TForm1::Button38Click},     {ui->Button9, &TForm1::Button9Click},
        {ui->Button46, &TForm1::Button46Click},
    });
}

void TForm1::setUpGeneral(Ui::GeneralPage &page)
{
    // The program writes a three-digit year from 2100 on; the limit holds for typing only.
    limitTypingOnly(*page.aa);
    // This box opens with no entry picked while it shows a default text; the command reads the
    // picked entry and the shown text apart.
    showNoEntryPicked(page.cbreg, page.cbreg->itemText(0));
    for (QPushButton *button : ui->TabSheet1->findChildren<QPushButton *>())
        letButtonShrinkToCaption(button);
    makeRadioGroup(page.IVA);

    wire({
        {page.btabrefiscal, &TForm1::btabrefiscalClick},
        {page.Devolucion, &TForm1::DevolucionClick},
        {page.btrenglon, &TForm1::btrenglonClick},
        {page.Dev, &TForm1::DevClick},
        {page.veng, &TForm1::vengClick},
        {page.devg, &TForm1::devgClick},
        {page.venr, &TForm1::venrClick},
        {page.devr, &TForm1::devrClick},
        {page.vena, &TForm1::venaClick},
        {page.deva, &TForm1::devaClick},
        {page.Button32, &TForm1::Button32Click},
        {page.Button31, &TForm1::Button31Click},
        {page.Tfiscal, &TForm1::TfiscalClick},
        {page.Button21, &TForm1::Button21Click},
        {page.Button14, &TForm1::Button14Click},
        {page.Pago, &TForm1::PagoClick},
        {page.CancelaDoc, &TForm1::CancelaDocClick},
        {page.Descuento, &TForm1::DescuentoClick},
        {page.Descuento2, &TForm1::Descuento2Click},
        {page.Promocion, &TForm1::PromocionClick},
        {page.bttotal, &TForm1::bttotalClick},
        {page.bttotaligtf, &TForm1::bttotaligtfClick},
        {page.parcial, &TForm1::parcialClick},
        {page.cierrePigtf, &TForm1::cierrePigtfClick},
        {page.Button25, &TForm1::Button25Click},
        {page.toteconomico, &TForm1::toteconomicoClick},
        {page.Barra, &TForm1::BarraClick},
        {page.AbreNF, &TForm1::AbreNFClick},
        {page.LineaNF, &TForm1::LineaNFClick},
        {page.CierraNF, &TForm1::CierraNFClick},
        {page.btrepz, &TForm1::btrepzClick},
        {page.btrepx, &TForm1::btrepxClick},
        {page.BtSerial, &TForm1::BtSerialClick},
        {page.Cortar, &TForm1::CortarClick},
        {page.Gaveta, &TForm1::GavetaClick},
        {page.Button1, &TForm1::Button1Click},
        {page.Button23, &TForm1::Button23Click},
        {page.Button24, &TForm1::Button24Click},
        {page.Logo, &TForm1::LogoClick},
        {page.Display471, &TForm1::Display471Click},
        {page.cambiatasa, &TForm1::cambiatasaClick},
        {page.Fiscaliza, &TForm1::FiscalizaClick},
        {page.Button3, &TForm1::Button3Click},
        {page.Button4, &TForm1::Button4Click},
        {page.Button8, &TForm1::Button8Click},
    });
    // The two quantity buttons share one handler, which reads the pressed button's tag.
    for (QPushButton *button : {page.can1, page.can2}) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { runGuarded([this, button] { can1Click(button); }); });
    }
    for (QLineEdit *edit : {page.t1, page.t2, page.t3}) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit] { runGuarded([this, edit] { t1Change(edit); }); });
    }
    FormCreate();
}

void TForm1::setUpAvanzadas(Ui::AvanzadasPage &page)
{
    // These boxes open with no entry picked while they show a default text; the commands read
    // the picked entry and the shown text apart.
    showNoEntryPicked(page.opciones, page.opciones->itemText(0));
    showNoEntryPicked(page.edtipd, page.edtipd->itemText(0));
    showNoEntryPicked(page.tipoendoso, QStringLiteral("‘A’= Endoso para banco"));
    for (QPushButton *button : ui->TabSheet2->findChildren<QPushButton *>())
        letButtonShrinkToCaption(button);
    makeRadioGroup(page.TCC);

    wire({
        {page.repMemNF, &TForm1::repMemNFClick},
        {page.RepMemoriaNumero, &TForm1::RepMemoriaNumeroClick},
        {page.Button15, &TForm1::Button15Click},
        {page.estatus, &TForm1::estatusClick},
        {page.Leereloj, &TForm1::LeerelojClick},
        {page.btcambiofecha, &TForm1::btcambiofechaClick},
        {page.btactual, &TForm1::btactualClick},
        {page.Button5, &TForm1::Button5Click},
        {page.btreset, &TForm1::btresetClick},
        {page.ints, &TForm1::intsClick},
        {page.intr, &TForm1::intrClick},
        {page.intq, &TForm1::intqClick},
        {page.Cheque, &TForm1::ChequeClick},
        {page.Cheque2, &TForm1::Cheque2Click},
        {page.btendoso, &TForm1::btendosoClick},
        {page.SlipON, &TForm1::SlipONClick},
        {page.SLIPOFF, &TForm1::SLIPOFFClick},
        {page.Voltea, &TForm1::VolteaClick},
        {page.Button33, &TForm1::Button33Click},
        {page.Button10, &TForm1::Button10Click},
        {page.Button11, &TForm1::Button11Click},
        {page.Button12, &TForm1::Button12Click},
        {page.Button13, &TForm1::Button13Click},
        {page.Button16, &TForm1::Button16Click},
        {page.Button17, &TForm1::Button17Click},
        {page.Button18, &TForm1::Button18Click},
        {page.Button19, &TForm1::Button19Click},
        {page.Button26, &TForm1::Button26Click},
        {page.Button27, &TForm1::Button27Click},
        {page.Button28, &TForm1::Button28Click},
        {page.Button29, &TForm1::Button29Click},
        {page.Button30, &TForm1::Button30Click},
        {page.Button44, &TForm1::Button44Click},
    });
}

void TForm1::setUpStatusBar()
{
    auto *bar = new QStatusBar(this);
    m_statusBar = bar;
    bar->setObjectName(QStringLiteral("barraEstado"));
    bar->setSizeGripEnabled(false);
    m_portStatus = new QLabel(bar);
    m_portStatus->setObjectName(QStringLiteral("estadoPuerto"));
    // A device path is shown as it is.
    m_portStatus->setTextFormat(Qt::PlainText);
    bar->addWidget(m_portStatus);
    // What a flow waits for, beside the port's state while it waits.
    bar->addWidget(m_waiting.label(), 1);
    ui->formLayout->addWidget(bar);
    // Every change of the port shows at once, whoever made it: the buttons, the firmware
    // flow's port cycle, a device that went away.
    m_serial.setStatusListener([this] { showPortStatus(); });
    showPortStatus();
}

void TForm1::keepContentTogether()
{
    // The frame's layout takes at most its parts' maximum sizes and, in a larger window,
    // centres them. The top panel, "Enviado" and "Recibido", and the status bar keep their
    // heights; the pages take the rest of the natural height. No part gets less than it needs.
    ui->formLayout->setAlignment(Qt::AlignCenter);
    int fixedHeight = 0;
    for (QWidget *part : std::initializer_list<QWidget *>{ui->Panel2, ui->Panel1, m_statusBar}) {
        const int height = part->sizeHint().expandedTo(part->minimumSize()).height();
        part->setMaximumSize(std::max(m_naturalSize.width(), part->minimumSizeHint().width()),
                             height);
        fixedHeight += height;
    }
    const QSize pagesNeed = ui->PageControl1->minimumSizeHint();
    ui->PageControl1->setMaximumSize(
        std::max(m_naturalSize.width(), pagesNeed.width()),
        std::max(m_naturalSize.height() - fixedHeight - ui->formLayout->spacing() * 3,
                 pagesNeed.height()));
}

void TForm1::showPortStatus()
{
    const QString text = portStatusText(m_serial.status());
    if (m_portStatus->text() != text)
        m_portStatus->setText(text);
}

void TForm1::wire(std::initializer_list<Wiring> wirings)
{
    for (const Wiring &wiring : wirings) {
        connect(wiring.button, &QPushButton::clicked, this,
                [this, button = wiring.button, handler = wiring.handler] {
                    if (sequenceRunRefuses(button->text()))
                        return;
                    // A handler finds the window whole, as the operator sees it.
                    buildPages();
                    // The history names the button behind every write of its handler.
                    const TrafficHistory::SenderScope sender(m_history, button->text());
                    runGuarded([this, handler] { (this->*handler)(); });
                });
    }
}

void TForm1::runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (...) {
        m_reporter.showError(currentErrorText());
    }
}

void TForm1::FormCreate()
{
    const QDate today = m_clock().date();
    setProgramText(*general().aa, twoDigits(today.year() - 2000));
    setProgramText(*general().mm, twoDigits(today.month()));
    setProgramText(*general().dd, twoDigits(today.day()));
    ShowVersion();
}

void TForm1::ShowVersion()
{
    const QString version = QString::fromLatin1(kProgramVersion);
    if (version.isEmpty())
        return;
    ui->ver->setText(QStringLiteral("version: ") + version);
}

void TForm1::Timer1Timer()
{
    m_link.pollOnce();
}

void TForm1::openPortAsShown()
{
    // The number as the field shows it, not the spin box's value: an emptied field opens
    // no port at all.
    m_serial.OpenPort(kComPrefix + ui->numero->text());
}

void TForm1::abrepuertoClick()
{
    openPortAsShown();
}

void TForm1::Button2Click()
{
    m_serial.ClosePort();
}

void TForm1::numeroDblClick()
{
    avanzadas().ints->setVisible(true);
    avanzadas().intq->setVisible(true);
    avanzadas().intr->setVisible(true);
}

void TForm1::t1Change(QLineEdit *sender)
{
    const int item = sender->property("tag").toInt();
    // Item 0 is the exempt rate and never follows an edit.
    if (item < 1 || item >= radioCount(general().IVA))
        return;
    setRadioItemText(general().IVA, item, sender->text());
}

void TForm1::can1Click(QPushButton *sender)
{
    const QString quantity = QString::number(sender->property("tag").toInt());
    for (QLineEdit *edit :
         {general().cantidad, general().Edit10, general().cang, general().canr, general().cana})
        edit->setText(quantity);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A flashing still running is ended only if the operator agrees; the window stays open
    // otherwise.
    if (!m_firmwareFlow.mayClose()) {
        event->ignore();
        return;
    }
    m_closing.markClosing();
    // Input held back by a pause that the close has cut short must not act any more.
    InputHold::dropHeld();
    if (m_historyWindow)
        m_historyWindow->close();
    if (m_sequenceWindow)
        m_sequenceWindow->close();
    QWidget::closeEvent(event);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_numeroEdit && event->type() == QEvent::MouseButtonDblClick) {
        runGuarded([this] { numeroDblClick(); });
    } else if (watched == ui->numero && event->type() == QEvent::FocusOut
               && ui->numero->text().isEmpty()) {
        // On losing focus the spin box would put its last value back into an emptied
        // field; the operator's empty text must stay until "Abrir Puerto" reads it.
        ui->numero->clear();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace fiscal
