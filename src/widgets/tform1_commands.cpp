// The command buttons of the catalogue: each handler reads its controls at the press,
// builds its payload and sends it once.

#include "widgets/tform1.h"

#include "commands/cheques.h"
#include "commands/configuration.h"
#include "commands/documents.h"
#include "commands/encoding.h"
#include "commands/network.h"
#include "commands/reports.h"
#include "ui_tform1.h"
#include "widgets/avanzadaspage.h"
#include "widgets/generalpage.h"
#include "widgets/radiogroup.h"
#include "widgets/typinglimit.h"

#include <QLocale>

namespace fiscal {

namespace cmd = fiscal::commands;

namespace {

cmd::CustomerData customerData(const Ui::GeneralPage &ui)
{
    return {ui.Razon->text(), ui.Rif->text(),   ui.comp->text(),
            ui.maqui->text(), ui.fecha->text(), ui.hora->text()};
}

cmd::ItemLineEdits itemLine(const QLineEdit &description, const QLineEdit &quantity,
                            const QLineEdit &amount)
{
    return {description.text(), quantity.text(), amount.text()};
}

// An empty line edit takes DEL as its own text, which the operator then sees and which the
// next press sends again.
QString lineEditAfterEmptyFieldRule(QLineEdit &edit)
{
    const QString text = cmd::applyEmptyFieldRule(edit.text());
    if (text != edit.text())
        setProgramText(edit, text);
    return edit.text();
}

// The cheque buttons may first grow `ben` by a carriage return; the edit keeps it.
cmd::ChequeEdits chequeEdits(Ui::AvanzadasPage &ui)
{
    const QString ben = cmd::benAfterPress(ui.ben->text(), ui.cb1->isChecked());
    if (ben != ui.ben->text())
        setProgramText(*ui.ben, ben);
    return {ui.mon->text(), ui.ben->text(), ui.fec->text(), ui.c1->text(),
            ui.c2->text(),  ui.c3->text(),  ui.c4->text()};
}

} // namespace

// Fiscal and non-fiscal documents.

void TForm1::btabrefiscalClick()
{
    const bool withCustomer = general().datoscliente->isChecked();
    // Without the box the six customer edits are not read at all.
    m_link.SendCommand(cmd::btabrefiscalPayload(withCustomer, withCustomer ? customerData(general())
                                                                           : cmd::CustomerData{}));
}

void TForm1::DevolucionClick()
{
    m_link.SendCommand(cmd::devolucionPayload(customerData(general())));
}

void TForm1::btrenglonClick()
{
    m_link.SendCommand(cmd::btrenglonPayload(
        itemLine(*general().Descripcion, *general().cantidad, *general().monto),
        radioItemText(general().IVA, 0)));
}

void TForm1::DevClick()
{
    m_link.SendCommand(
        cmd::devPayload(itemLine(*general().Descripcion, *general().cantidad, *general().monto),
                        radioItemText(general().IVA, 0)));
}

void TForm1::vengClick()
{
    m_link.SendCommand(cmd::vengPayload(itemLine(*general().desg, *general().cang, *general().mong),
                                        radioItemText(general().IVA, 1)));
}

void TForm1::devgClick()
{
    m_link.SendCommand(cmd::devgPayload(itemLine(*general().desg, *general().cang, *general().mong),
                                        radioItemText(general().IVA, 1)));
}

void TForm1::venrClick()
{
    m_link.SendCommand(cmd::venrPayload(itemLine(*general().desr, *general().canr, *general().monr),
                                        radioItemText(general().IVA, 2)));
}

void TForm1::devrClick()
{
    m_link.SendCommand(cmd::devrPayload(itemLine(*general().desr, *general().canr, *general().monr),
                                        radioItemText(general().IVA, 2)));
}

void TForm1::venaClick()
{
    m_link.SendCommand(cmd::venaPayload(itemLine(*general().desa, *general().cana, *general().mona),
                                        radioItemText(general().IVA, 3)));
}

void TForm1::devaClick()
{
    m_link.SendCommand(cmd::devaPayload(itemLine(*general().desa, *general().cana, *general().mona),
                                        radioItemText(general().IVA, 3)));
}

void TForm1::Button32Click()
{
    m_link.SendCommand(
        cmd::button32Payload(itemLine(*general().Edit9, *general().Edit10, *general().Edit11)));
}

void TForm1::Button31Click()
{
    m_link.SendCommand(
        cmd::button31Payload(itemLine(*general().Edit9, *general().Edit10, *general().Edit11)));
}

void TForm1::TfiscalClick()
{
    m_link.SendCommand(cmd::tfiscalPayload(general().textadic->text()));
}

void TForm1::Button21Click()
{
    m_link.SendCommand(cmd::button21Payload(general().montop->text()));
}

void TForm1::Button14Click()
{
    m_link.SendCommand(cmd::button14Payload());
}

void TForm1::PagoClick()
{
    m_link.SendCommand(cmd::pagoPayload(general().montop->text()));
}

void TForm1::CancelaDocClick()
{
    m_link.SendCommand(cmd::cancelaDocPayload(general().monto->text()));
}

void TForm1::DescuentoClick()
{
    // The operator types the percentage with the decimal separator of their region.
    const auto payload = cmd::descuentoPayload(general().montod->text(), general().edbarra->text(),
                                               QLocale::system().decimalPoint().front());
    if (payload)
        m_link.SendCommand(*payload);
}

void TForm1::Descuento2Click()
{
    m_link.SendCommand(cmd::descuento2Payload(general().eddesc->text()));
}

void TForm1::PromocionClick()
{
    m_link.SendCommand(
        cmd::promocionPayload(general().monto->text(), radioSelectedText(general().IVA)));
}

void TForm1::bttotalClick()
{
    m_link.SendCommand(cmd::bttotalPayload());
}

void TForm1::bttotaligtfClick()
{
    m_link.SendCommand(cmd::bttotaligtfPayload(general().eddesc->text()));
}

void TForm1::parcialClick()
{
    m_link.SendCommand(cmd::parcialPayload());
}

void TForm1::cierrePigtfClick()
{
    m_link.SendCommand(cmd::cierrePigtfPayload(general().eddesc->text()));
}

void TForm1::Button25Click()
{
    m_link.SendCommand(cmd::button25Payload(general().mtoper->text()));
}

void TForm1::toteconomicoClick()
{
    m_link.SendCommand(cmd::toteconomicoPayload());
}

void TForm1::BarraClick()
{
    m_link.SendCommand(cmd::barraPayload(general().edbarra->text()));
}

void TForm1::AbreNFClick()
{
    m_link.SendCommand(cmd::abreNFPayload());
}

void TForm1::LineaNFClick()
{
    if (const auto payload = cmd::lineaNFPayload(general().edlinea->text()))
        m_link.SendCommand(*payload);
}

void TForm1::CierraNFClick()
{
    m_link.SendCommand(cmd::cierraNFPayload());
}

// Reports, queries and printer services.

void TForm1::btrepzClick()
{
    m_link.SendCommand(cmd::btrepzPayload());
}

void TForm1::btrepxClick()
{
    m_link.SendCommand(cmd::btrepxPayload());
}

void TForm1::repMemNFClick()
{
    m_link.SendCommand(cmd::repMemNFPayload(avanzadas().desf->text(), avanzadas().hasf->text(),
                                            avanzadas().modmem->currentText()));
}

void TForm1::RepMemoriaNumeroClick()
{
    m_link.SendCommand(cmd::repMemoriaNumeroPayload(
        avanzadas().desn->text(), avanzadas().hasn->text(), avanzadas().modmem->currentText()));
}

void TForm1::Button15Click()
{
    m_link.SendCommand(
        cmd::button15Payload(avanzadas().edtipd->currentIndex(), avanzadas().ednum->text()));
}

void TForm1::estatusClick()
{
    // The picked entry counts, never the text the box shows.
    const int picked = avanzadas().opciones->currentIndex();
    m_link.SendCommand(cmd::estatusPayload(picked, avanzadas().opciones->itemText(picked)));
}

void TForm1::BtSerialClick()
{
    m_link.SendCommand(cmd::btSerialPayload());
}

void TForm1::LeerelojClick()
{
    m_link.SendCommand(cmd::leerelojPayload());
}

void TForm1::btcambiofechaClick()
{
    m_link.SendCommand(
        cmd::btcambiofechaPayload(avanzadas().edfecha->text(), avanzadas().edhora->text()));
}

void TForm1::btactualClick()
{
    // From 2100 on the year takes three digits, one more than the operator may type.
    const cmd::ClockTexts texts = cmd::btactualTexts(m_clock());
    setProgramText(*avanzadas().edfecha, texts.edfecha);
    setProgramText(*avanzadas().edhora, texts.edhora);
}

void TForm1::CortarClick()
{
    m_link.SendCommand(cmd::cortarPayload());
}

void TForm1::GavetaClick()
{
    m_link.SendCommand(cmd::gavetaPayload());
}

void TForm1::Button1Click()
{
    m_link.SendCommand(cmd::button1Payload());
}

void TForm1::Button23Click()
{
    m_link.SendCommand(cmd::button23Payload(general().cbreg->currentIndex()));
}

void TForm1::Button24Click()
{
    m_link.SendCommand(cmd::button24Payload());
}

void TForm1::Button5Click()
{
    m_link.SendCommand(cmd::button5Payload());
}

void TForm1::btresetClick()
{
    // The reset bytes are not a frame: no sequence byte, no echo, no pause.
    m_edenvio.setText(cmd::btresetEchoText());
    writeUnframed(cmd::btresetBytes());
}

void TForm1::intsClick()
{
    writeUnframed(cmd::intsBytes());
}

void TForm1::intrClick()
{
    writeUnframed(cmd::intrBytes());
}

void TForm1::intqClick()
{
    writeUnframed(cmd::intqBytes());
}

void TForm1::LogoClick()
{
    m_link.SendCommand(cmd::logoPayload());
}

void TForm1::Display471Click()
{
    m_link.SendCommand(cmd::display471Payload(general().edlinea->text()));
}

// Cheques, endorsements and the slip station.

void TForm1::ChequeClick()
{
    m_link.SendCommand(cmd::chequePayload(chequeEdits(avanzadas())));
}

void TForm1::Cheque2Click()
{
    const cmd::ChequeEdits edits = chequeEdits(avanzadas());
    m_link.SendCommand(
        cmd::cheque2Payload(edits, avanzadas().campo1->text(), avanzadas().campo2->text()));
}

void TForm1::btendosoClick()
{
    m_link.SendCommand(cmd::btendosoPayload(avanzadas().campo1->text(), avanzadas().campo2->text(),
                                            avanzadas().campo3->text(),
                                            avanzadas().tipoendoso->currentText()));
}

void TForm1::SlipONClick()
{
    m_link.SendCommand(cmd::slipONPayload());
}

void TForm1::SLIPOFFClick()
{
    m_link.SendCommand(cmd::slipOFFPayload());
}

void TForm1::VolteaClick()
{
    m_link.SendCommand(cmd::volteaPayload());
}

// Configuration.

void TForm1::cambiatasaClick()
{
    // A date field that does not convert throws before anything reaches the port or the
    // traffic fields.
    m_link.SendCommand(
        cmd::cambiatasaPayload({general().t1->text(), general().t2->text(), general().t3->text(),
                                general().dd->text(), general().mm->text(), general().aa->text()}));
}

void TForm1::Button33Click()
{
    if (const auto payload = cmd::button33Payload(radioIndex(avanzadas().TCC)))
        m_link.SendCommand(*payload);
}

void TForm1::FiscalizaClick()
{
    m_link.SendCommand(cmd::fiscalizaPayload(general().Razon->text(), general().Rif->text()));
}

void TForm1::Button3Click()
{
    m_link.SendCommand(cmd::button3Payload(general().serial->text()));
}

void TForm1::Button4Click()
{
    m_link.SendCommand(cmd::button4Payload());
}

void TForm1::Button8Click()
{
    m_link.SendCommand(cmd::button8Payload());
}

void TForm1::Button10Click()
{
    m_link.SendCommand(cmd::button10Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit1)));
}

void TForm1::Button11Click()
{
    m_link.SendCommand(cmd::button11Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit2)));
}

void TForm1::Button12Click()
{
    m_link.SendCommand(cmd::button12Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit3)));
}

void TForm1::Button13Click()
{
    m_link.SendCommand(cmd::button13Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit4)));
}

void TForm1::Button16Click()
{
    m_link.SendCommand(cmd::button16Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit5)));
}

void TForm1::Button17Click()
{
    m_link.SendCommand(cmd::button17Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit6)));
}

void TForm1::Button18Click()
{
    m_link.SendCommand(cmd::button18Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit7)));
}

void TForm1::Button19Click()
{
    m_link.SendCommand(cmd::button19Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit8)));
}

void TForm1::Button26Click()
{
    m_link.SendCommand(cmd::button26Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit4)));
}

void TForm1::Button27Click()
{
    m_link.SendCommand(cmd::button27Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit5)));
}

void TForm1::Button28Click()
{
    m_link.SendCommand(cmd::button28Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit6)));
}

void TForm1::Button29Click()
{
    m_link.SendCommand(cmd::button29Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit7)));
}

void TForm1::Button30Click()
{
    m_link.SendCommand(cmd::button30Payload(lineEditAfterEmptyFieldRule(*avanzadas().Edit8)));
}

// The printer's network module.

void TForm1::Button37Click()
{
    m_link.SendCommand(cmd::button37Payload());
}

void TForm1::Button36Click()
{
    m_link.SendCommand(cmd::button36Payload());
}

void TForm1::Button34Click()
{
    m_link.SendCommand(cmd::button34Payload(ui->nzc->text()));
}

void TForm1::Button20Click()
{
    m_link.SendCommand(cmd::button20Payload());
}

void TForm1::Button35Click()
{
    // The password is the last field; its bytes are masked in the echo only.
    const cmd::MaskedPayload wifi = cmd::button35Payload(ui->ssid->text(), ui->pass->text());
    m_link.SendCommand(wifi.payload, wifi.maskLength);
}

void TForm1::Button7Click()
{
    m_link.SendCommand(cmd::button7Payload());
}

void TForm1::Button40Click()
{
    m_link.SendCommand(cmd::button40Payload(
        {radioIndex(ui->dhcp), ui->ip->text(), ui->mask->text(), ui->gw->text(), ui->dns->text()}));
}

void TForm1::Button41Click()
{
    m_link.SendCommand(cmd::button41Payload());
}

void TForm1::Button6Click()
{
    m_link.SendCommand(cmd::button6Payload());
}

void TForm1::Button39Click()
{
    m_link.SendCommand(cmd::button39Payload());
}

void TForm1::Button42Click()
{
    m_link.SendCommand(cmd::button42Payload());
}

void TForm1::Button43Click()
{
    m_link.SendCommand(cmd::button43Payload());
}

void TForm1::Button45Click()
{
    m_link.SendCommand(cmd::button45Payload());
}

void TForm1::setantenaClick()
{
    m_link.SendCommand(cmd::setantenaPayload(radioIndex(ui->radioantena)));
}

void TForm1::Button44Click()
{
    m_link.SendCommand(cmd::button44Payload());
}

} // namespace fiscal
