#include "widgets/tform1.h"

#include "base/messagereporter.h"
#include "base/programversion.h"
#include "base/protocol.h"
#include "flows/errortext.h"
#include "link/portmapping.h"
#include "widgets/afterfirstpaint.h"
#include "widgets/inputhold.h"
#include "widgets/radiogroup.h"
#include "widgets/sequencewindow.h"
#include "widgets/tform1controls.h"
#include "widgets/trafficwindow.h"
#include "widgets/typinglimit.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>

namespace fiscal {

namespace {

// The frame and the page the window opens on; the other pages' controls stay null.
std::unique_ptr<Ui::TForm1> createUi(QWidget &window)
{
    auto ui = std::make_unique<Ui::TForm1>();
    ui->TForm1Frame::setupUi(&window);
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

TForm1::TForm1(MessageReporter &reporter, Pause &pause, Clock clock, HiddenPages hiddenPages,
               QWidget *parent)
    : QWidget(parent), m_history(clock), m_historyReporter(reporter, m_history),
      m_reporter(m_historyReporter), m_pause(pause), m_clock(std::move(clock)), ui(createUi(*this)),
      m_serial(m_reporter), m_edenvio(*ui->edenvio), m_respuesta(*ui->respuesta),
      m_link(m_serial, m_edenvio, m_respuesta, pause)
{
    ui->numero->setRange(kMinPortNumber, kMaxPortNumber);
    // The first paint shows the frame laid out as it stays, with its version.
    for (QPushButton *button : findChildren<QPushButton *>())
        letButtonShrinkToCaption(button);
    ShowVersion();
    // Whatever a handler would still send after the window was closed stays unsent.
    m_link.setIsQuitting([this] { return isClosing(); });
    setUpHistory();
    setUpStatusBar();

    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(protocol::kPollInterval);
    connect(m_timer1, &QTimer::timeout, this, [this] { runGuarded([this] { Timer1Timer(); }); });
    m_timer1->start();

    if (hiddenPages == HiddenPages::BuiltAtOnce)
        buildHiddenPages();
    else
        runAfterFirstPaintOrBeforeInput(*this, [this] { buildHiddenPages(); });

    if (const QScreen *screen = this->screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
}

TForm1::~TForm1() = default;

void TForm1::buildHiddenPages()
{
    if (m_pagesBuilt)
        return;
    ui->GeneralPage::setupUi(ui->TabSheet1);
    ui->AvanzadasPage::setupUi(ui->TabSheet2);
    m_pagesBuilt = true;
    setUpControls();
    wireHandlers();
    FormCreate();
}

void TForm1::setUpControls()
{
    // The program writes a three-digit year from 2100 on and a password of up to 40
    // characters; their limits hold for typing only (setProgramText writes them).
    limitTypingOnly(*ui->aa);
    limitTypingOnly(*ui->passcom);

    // These boxes open with no entry picked while they show a default text; the commands
    // read the picked entry and the shown text apart.
    showNoEntryPicked(ui->cbreg, ui->cbreg->itemText(0));
    showNoEntryPicked(ui->opciones, ui->opciones->itemText(0));
    showNoEntryPicked(ui->edtipd, ui->edtipd->itemText(0));
    showNoEntryPicked(ui->tipoendoso, QStringLiteral("‘A’= Endoso para banco"));

    for (const QWidget *page : {ui->TabSheet1, ui->TabSheet2}) {
        for (QPushButton *button : page->findChildren<QPushButton *>())
            letButtonShrinkToCaption(button);
    }

    for (QGroupBox *box : {ui->IVA, ui->TCC, ui->dhcp, ui->radioantena})
        makeRadioGroup(box);

    // A double-click on the port number lands on the spin box's inner edit.
    m_numeroEdit = ui->numero->findChild<QLineEdit *>();
    m_numeroEdit->installEventFilter(this);
    ui->numero->installEventFilter(this);
}

void TForm1::setUpStatusBar()
{
    auto *bar = new QStatusBar(this);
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

void TForm1::showPortStatus()
{
    const QString text = portStatusText(m_serial.status());
    if (m_portStatus->text() != text)
        m_portStatus->setText(text);
}

void TForm1::wireHandlers()
{
    struct Wiring {
        QPushButton *button;
        void (TForm1::*handler)();
    };
    const Wiring wirings[] = {
        {ui->abrepuerto, &TForm1::abrepuertoClick},
        {ui->Button2, &TForm1::Button2Click},

        {ui->btabrefiscal, &TForm1::btabrefiscalClick},
        {ui->Devolucion, &TForm1::DevolucionClick},
        {ui->btrenglon, &TForm1::btrenglonClick},
        {ui->Dev, &TForm1::DevClick},
        {ui->veng, &TForm1::vengClick},
        {ui->devg, &TForm1::devgClick},
        {ui->venr, &TForm1::venrClick},
        {ui->devr, &TForm1::devrClick},
        {ui->vena, &TForm1::venaClick},
        {ui->deva, &TForm1::devaClick},
        {ui->Button32, &TForm1::Button32Click},
        {ui->Button31, &TForm1::Button31Click},
        {ui->Tfiscal, &TForm1::TfiscalClick},
        {ui->Button21, &TForm1::Button21Click},
        {ui->Button14, &TForm1::Button14Click},
        {ui->Pago, &TForm1::PagoClick},
        {ui->CancelaDoc, &TForm1::CancelaDocClick},
        {ui->Descuento, &TForm1::DescuentoClick},
        {ui->Descuento2, &TForm1::Descuento2Click},
        {ui->Promocion, &TForm1::PromocionClick},
        {ui->bttotal, &TForm1::bttotalClick},
        {ui->bttotaligtf, &TForm1::bttotaligtfClick},
        {ui->parcial, &TForm1::parcialClick},
        {ui->cierrePigtf, &TForm1::cierrePigtfClick},
        {ui->Button25, &TForm1::Button25Click},
        {ui->toteconomico, &TForm1::toteconomicoClick},
        {ui->Barra, &TForm1::BarraClick},
        {ui->AbreNF, &TForm1::AbreNFClick},
        {ui->LineaNF, &TForm1::LineaNFClick},
        {ui->CierraNF, &TForm1::CierraNFClick},

        {ui->btrepz, &TForm1::btrepzClick},
        {ui->btrepx, &TForm1::btrepxClick},
        {ui->repMemNF, &TForm1::repMemNFClick},
        {ui->RepMemoriaNumero, &TForm1::RepMemoriaNumeroClick},
        {ui->Button15, &TForm1::Button15Click},
        {ui->estatus, &TForm1::estatusClick},
        {ui->BtSerial, &TForm1::BtSerialClick},
        {ui->Leereloj, &TForm1::LeerelojClick},
        {ui->btcambiofecha, &TForm1::btcambiofechaClick},
        {ui->btactual, &TForm1::btactualClick},
        {ui->Cortar, &TForm1::CortarClick},
        {ui->Gaveta, &TForm1::GavetaClick},
        {ui->Button1, &TForm1::Button1Click},
        {ui->Button23, &TForm1::Button23Click},
        {ui->Button24, &TForm1::Button24Click},
        {ui->Button5, &TForm1::Button5Click},
        {ui->btreset, &TForm1::btresetClick},
        {ui->ints, &TForm1::intsClick},
        {ui->intr, &TForm1::intrClick},
        {ui->intq, &TForm1::intqClick},
        {ui->Logo, &TForm1::LogoClick},
        {ui->Display471, &TForm1::Display471Click},

        {ui->Cheque, &TForm1::ChequeClick},
        {ui->Cheque2, &TForm1::Cheque2Click},
        {ui->btendoso, &TForm1::btendosoClick},
        {ui->SlipON, &TForm1::SlipONClick},
        {ui->SLIPOFF, &TForm1::SLIPOFFClick},
        {ui->Voltea, &TForm1::VolteaClick},

        {ui->cambiatasa, &TForm1::cambiatasaClick},
        {ui->Button33, &TForm1::Button33Click},
        {ui->Fiscaliza, &TForm1::FiscalizaClick},
        {ui->Button3, &TForm1::Button3Click},
        {ui->Button4, &TForm1::Button4Click},
        {ui->Button8, &TForm1::Button8Click},
        {ui->Button10, &TForm1::Button10Click},
        {ui->Button11, &TForm1::Button11Click},
        {ui->Button12, &TForm1::Button12Click},
        {ui->Button13, &TForm1::Button13Click},
        {ui->Button16, &TForm1::Button16Click},
        {ui->Button17, &TForm1::Button17Click},
        {ui->Button18, &TForm1::Button18Click},
        {ui->Button19, &TForm1::Button19Click},
        {ui->Button26, &TForm1::Button26Click},
        {ui->Button27, &TForm1::Button27Click},
        {ui->Button28, &TForm1::Button28Click},
        {ui->Button29, &TForm1::Button29Click},
        {ui->Button30, &TForm1::Button30Click},

        {ui->Button37, &TForm1::Button37Click},
        {ui->Button36, &TForm1::Button36Click},
        {ui->Button34, &TForm1::Button34Click},
        {ui->Button20, &TForm1::Button20Click},
        {ui->Button35, &TForm1::Button35Click},
        {ui->Button7, &TForm1::Button7Click},
        {ui->Button40, &TForm1::Button40Click},
        {ui->Button41, &TForm1::Button41Click},
        {ui->Button6, &TForm1::Button6Click},
        {ui->Button39, &TForm1::Button39Click},
        {ui->Button42, &TForm1::Button42Click},
        {ui->Button43, &TForm1::Button43Click},
        {ui->Button45, &TForm1::Button45Click},
        {ui->setantena, &TForm1::setantenaClick},
        {ui->Button44, &TForm1::Button44Click},

        {ui->Button38, &TForm1::Button38Click},
        {ui->Button9, &TForm1::Button9Click},
        {ui->Button46, &TForm1::Button46Click},
    };
    for (const Wiring &wiring : wirings) {
        connect(wiring.button, &QPushButton::clicked, this,
                [this, button = wiring.button, handler = wiring.handler] {
                    // The history names the button behind every write of its handler.
                    const TrafficHistory::SenderScope sender(m_history, button->text());
                    runGuarded([this, handler] { (this->*handler)(); });
                });
    }

    // The two quantity buttons share one handler, which reads the pressed button's tag.
    for (QPushButton *button : {ui->can1, ui->can2}) {
        connect(button, &QPushButton::clicked, this,
                [this, button] { runGuarded([this, button] { can1Click(button); }); });
    }
    for (QLineEdit *edit : {ui->t1, ui->t2, ui->t3}) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, edit] { runGuarded([this, edit] { t1Change(edit); }); });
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
    setProgramText(*ui->aa, twoDigits(today.year() - 2000));
    setProgramText(*ui->mm, twoDigits(today.month()));
    setProgramText(*ui->dd, twoDigits(today.day()));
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
    ui->ints->setVisible(true);
    ui->intq->setVisible(true);
    ui->intr->setVisible(true);
}

void TForm1::t1Change(QLineEdit *sender)
{
    const int item = sender->property("tag").toInt();
    // Item 0 is the exempt rate and never follows an edit.
    if (item < 1 || item >= radioCount(ui->IVA))
        return;
    setRadioItemText(ui->IVA, item, sender->text());
}

void TForm1::can1Click(QPushButton *sender)
{
    const QString quantity = QString::number(sender->property("tag").toInt());
    for (QLineEdit *edit : {ui->cantidad, ui->Edit10, ui->cang, ui->canr, ui->cana})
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
