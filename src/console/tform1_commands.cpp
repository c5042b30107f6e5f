// The command buttons of the catalogue: each handler reads its controls at the press,
// builds its payload and sends it once.

#include "console/tform1.h"

#include "commands/cheques.h"
#include "commands/configuration.h"
#include "commands/documents.h"
#include "commands/encoding.h"
#include "commands/network.h"
#include "commands/reports.h"
#include "console/radiogroup.h"
#include "console/typinglimit.h"
#include "ui_tform1.h"

#include <QLocale>

namespace fiscal {

namespace cmd = fiscal::commands;

namespace {

// The initialiser is positional: Razon, Rif, comp, maqui, fecha, hora must follow the order of
// CustomerData's members. All six are plain texts, so a swapped pair would still compile and send
// the wrong field.
cmd::CustomerData customerData(const Ui::TForm1 &ui)
{
    return {ui.Razon->text(), ui.Rif->text(),   ui.comp->text(),
            ui.maqui->text(), ui.fecha->text(), ui.hora->text()};
}

// The caller picks the row of edits; here they are only put in the order description, quantity,
// amount. The texts are taken as typed, without any check at this point.
cmd::ItemLineEdits itemLine(const QLineEdit &description, const QLineEdit &quantity,
                            const QLineEdit &amount)
{
    return {description.text(), quantity.text(), amount.text()};
}

// An empty line edit takes DEL as its own text, which the operator then sees and which the
// next press sends again.
QString lineEditAfterEmptyFieldRule(QLineEdit &edit)
{
    // A text the rule leaves alone is not written back, so the edit's cursor and undo steps are
    // untouched unless the rule changed something.
    const QString text = cmd::applyEmptyFieldRule(edit.text());
    if (text != edit.text())
        setProgramText(edit, text);
    // Read from the edit again rather than from the local text, so that the payload carries what
    // the field holds after the write.
    return edit.text();
}

// The cheque buttons may first grow `ben` by a carriage return; the edit keeps it.
cmd::ChequeEdits chequeEdits(Ui::TForm1 &ui)
{
    // Must run before the texts are collected below, so that the returned ben already includes the
    // change. Each press applies the rule to whatever the previous press left in the edit.
    const QString ben = cmd::benAfterPress(ui.ben->text(), ui.cb1->isChecked());
    if (ben != ui.ben->text())
        setProgramText(*ui.ben, ben);
    // Positional again: amount edit mon first, then ben, fec and c1 to c4, in the order of
    // ChequeEdits' members.
    return {ui.mon->text(), ui.ben->text(), ui.fec->text(), ui.c1->text(),
            ui.c2->text(),  ui.c3->text(),  ui.c4->text()};
}

} // namespace

// Fiscal and non-fiscal documents.

void TForm1::btabrefiscalClick()
{
    const bool withCustomer = ui->datoscliente->isChecked();
    // Without the box the six customer edits are not read at all.
    sendCommand(cmd::btabrefiscalPayload(withCustomer,
                                         withCustomer ? customerData(*ui) : cmd::CustomerData{}));
}

void TForm1::DevolucionClick()
{
    sendCommand(cmd::devolucionPayload(customerData(*ui)));
}

void TForm1::btrenglonClick()
{
    sendCommand(cmd::btrenglonPayload(itemLine(*ui->Descripcion, *ui->cantidad, *ui->monto),
                                      radioItemText(ui->IVA, 0)));
}

void TForm1::DevClick()
{
    sendCommand(cmd::devPayload(itemLine(*ui->Descripcion, *ui->cantidad, *ui->monto),
                                radioItemText(ui->IVA, 0)));
}

void TForm1::vengClick()
{
    sendCommand(
        cmd::vengPayload(itemLine(*ui->desg, *ui->cang, *ui->mong), radioItemText(ui->IVA, 1)));
}

void TForm1::devgClick()
{
    sendCommand(
        cmd::devgPayload(itemLine(*ui->desg, *ui->cang, *ui->mong), radioItemText(ui->IVA, 1)));
}

void TForm1::venrClick()
{
    sendCommand(
        cmd::venrPayload(itemLine(*ui->desr, *ui->canr, *ui->monr), radioItemText(ui->IVA, 2)));
}

void TForm1::devrClick()
{
    sendCommand(
        cmd::devrPayload(itemLine(*ui->desr, *ui->canr, *ui->monr), radioItemText(ui->IVA, 2)));
}

void TForm1::venaClick()
{
    sendCommand(
        cmd::venaPayload(itemLine(*ui->desa, *ui->cana, *ui->mona), radioItemText(ui->IVA, 3)));
}

void TForm1::devaClick()
{
    sendCommand(
        cmd::devaPayload(itemLine(*ui->desa, *ui->cana, *ui->mona), radioItemText(ui->IVA, 3)));
}

void TForm1::Button32Click()
{
    sendCommand(cmd::button32Payload(itemLine(*ui->Edit9, *ui->Edit10, *ui->Edit11)));
}

void TForm1::Button31Click()
{
    sendCommand(cmd::button31Payload(itemLine(*ui->Edit9, *ui->Edit10, *ui->Edit11)));
}

void TForm1::TfiscalClick()
{
    sendCommand(cmd::tfiscalPayload(ui->textadic->text()));
}

void TForm1::Button21Click()
{
    sendCommand(cmd::button21Payload(ui->montop->text()));
}

void TForm1::Button14Click()
{
    sendCommand(cmd::button14Payload());
}

void TForm1::PagoClick()
{
    sendCommand(cmd::pagoPayload(ui->montop->text()));
}

void TForm1::CancelaDocClick()
{
    sendCommand(cmd::cancelaDocPayload(ui->monto->text()));
}

void TForm1::DescuentoClick()
{
    // The operator types the percentage with the decimal separator of their region.
    const auto payload = cmd::descuentoPayload(ui->montod->text(), ui->edbarra->text(),
                                               QLocale::system().decimalPoint().front());
    if (payload)
        sendCommand(*payload);
}

void TForm1::Descuento2Click()
{
    sendCommand(cmd::descuento2Payload(ui->eddesc->text()));
}

void TForm1::PromocionClick()
{
    sendCommand(cmd::promocionPayload(ui->monto->text(), radioSelectedText(ui->IVA)));
}

void TForm1::bttotalClick()
{
    sendCommand(cmd::bttotalPayload());
}

void TForm1::bttotaligtfClick()
{
    sendCommand(cmd::bttotaligtfPayload(ui->eddesc->text()));
}

void TForm1::parcialClick()
{
    sendCommand(cmd::parcialPayload());
}

void TForm1::cierrePigtfClick()
{
    sendCommand(cmd::cierrePigtfPayload(ui->eddesc->text()));
}

void TForm1::Button25Click()
{
    sendCommand(cmd::button25Payload(ui->mtoper->text()));
}

void TForm1::toteconomicoClick()
{
    sendCommand(cmd::toteconomicoPayload());
}

void TForm1::BarraClick()
{
    sendCommand(cmd::barraPayload(ui->edbarra->text()));
}

void TForm1::AbreNFClick()
{
    sendCommand(cmd::abreNFPayload());
}

void TForm1::LineaNFClick()
{
    if (const auto payload = cmd::lineaNFPayload(ui->edlinea->text()))
        sendCommand(*payload);
}

void TForm1::CierraNFClick()
{
    sendCommand(cmd::cierraNFPayload());
}

// Reports, queries and printer services.

void TForm1::btrepzClick()
{
    sendCommand(cmd::btrepzPayload());
}

void TForm1::btrepxClick()
{
    sendCommand(cmd::btrepxPayload());
}

void TForm1::repMemNFClick()
{
    sendCommand(
        cmd::repMemNFPayload(ui->desf->text(), ui->hasf->text(), ui->modmem->currentText()));
}

void TForm1::RepMemoriaNumeroClick()
{
    sendCommand(cmd::repMemoriaNumeroPayload(ui->desn->text(), ui->hasn->text(),
                                             ui->modmem->currentText()));
}

void TForm1::Button15Click()
{
    sendCommand(cmd::button15Payload(ui->edtipd->currentIndex(), ui->ednum->text()));
}

void TForm1::estatusClick()
{
    // The picked entry counts, never the text the box shows.
    const int picked = ui->opciones->currentIndex();
    sendCommand(cmd::estatusPayload(picked, ui->opciones->itemText(picked)));
}

void TForm1::BtSerialClick()
{
    sendCommand(cmd::btSerialPayload());
}

void TForm1::LeerelojClick()
{
    sendCommand(cmd::leerelojPayload());
}

void TForm1::btcambiofechaClick()
{
    sendCommand(cmd::btcambiofechaPayload(ui->edfecha->text(), ui->edhora->text()));
}

// Only fills the two edits; nothing reaches the printer until btcambiofechaClick reads them, so
// the operator can still correct them.
void TForm1::btactualClick()
{
    // From 2100 on the year takes three digits, one more than the operator may type.
    const cmd::ClockTexts texts = cmd::btactualTexts(m_clock());
    // Both texts come from one clock reading, so a date from before midnight cannot be paired with
    // a time from after it.
    setProgramText(*ui->edfecha, texts.edfecha);
    setProgramText(*ui->edhora, texts.edhora);
}

void TForm1::CortarClick()
{
    sendCommand(cmd::cortarPayload());
}

void TForm1::GavetaClick()
{
    sendCommand(cmd::gavetaPayload());
}

void TForm1::Button1Click()
{
    sendCommand(cmd::button1Payload());
}

void TForm1::Button23Click()
{
    sendCommand(cmd::button23Payload(ui->cbreg->currentIndex()));
}

void TForm1::Button24Click()
{
    sendCommand(cmd::button24Payload());
}

void TForm1::Button5Click()
{
    sendCommand(cmd::button5Payload());
}

void TForm1::btresetClick()
{
    // The reset bytes are not a frame: no sequence number, no echo, no pause.
    m_edenvio.setText(cmd::btresetEchoText());
    // The echo text is set by hand above because this path does not go through SendCommand; it is
    // set before the write, whatever the write's outcome.
    writeUnframed(cmd::btresetBytes());
}

// numeroDblClick makes this button visible together with intr and intq. Unlike btresetClick, the
// three handlers set no echo text themselves.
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
    sendCommand(cmd::logoPayload());
}

void TForm1::Display471Click()
{
    sendCommand(cmd::display471Payload(ui->edlinea->text()));
}

// Cheques, endorsements and the slip station.

void TForm1::ChequeClick()
{
    sendCommand(cmd::chequePayload(chequeEdits(*ui)));
}

void TForm1::Cheque2Click()
{
    const cmd::ChequeEdits edits = chequeEdits(*ui);
    sendCommand(cmd::cheque2Payload(edits, ui->campo1->text(), ui->campo2->text()));
}

void TForm1::btendosoClick()
{
    sendCommand(cmd::btendosoPayload(ui->campo1->text(), ui->campo2->text(), ui->campo3->text(),
                                     ui->tipoendoso->currentText()));
}

void TForm1::SlipONClick()
{
    sendCommand(cmd::slipONPayload());
}

void TForm1::SLIPOFFClick()
{
    sendCommand(cmd::slipOFFPayload());
}

void TForm1::VolteaClick()
{
    sendCommand(cmd::volteaPayload());
}

// Configuration.

void TForm1::cambiatasaClick()
{
    // A date field that does not convert throws before anything reaches the port or the
    // traffic fields.
    sendCommand(cmd::cambiatasaPayload({ui->t1->text(), ui->t2->text(), ui->t3->text(),
                                        ui->dd->text(), ui->mm->text(), ui->aa->text()}));
}

void TForm1::Button33Click()
{
    if (const auto payload = cmd::button33Payload(radioIndex(ui->TCC)))
        sendCommand(*payload);
}

void TForm1::FiscalizaClick()
{
    sendCommand(cmd::fiscalizaPayload(ui->Razon->text(), ui->Rif->text()));
}

void TForm1::Button3Click()
{
    sendCommand(cmd::button3Payload(ui->serial->text()));
}

void TForm1::Button4Click()
{
    sendCommand(cmd::button4Payload());
}

void TForm1::Button8Click()
{
    sendCommand(cmd::button8Payload());
}

void TForm1::Button10Click()
{
    sendCommand(cmd::button10Payload(lineEditAfterEmptyFieldRule(*ui->Edit1)));
}

void TForm1::Button11Click()
{
    sendCommand(cmd::button11Payload(lineEditAfterEmptyFieldRule(*ui->Edit2)));
}

void TForm1::Button12Click()
{
    sendCommand(cmd::button12Payload(lineEditAfterEmptyFieldRule(*ui->Edit3)));
}

void TForm1::Button13Click()
{
    sendCommand(cmd::button13Payload(lineEditAfterEmptyFieldRule(*ui->Edit4)));
}

void TForm1::Button16Click()
{
    sendCommand(cmd::button16Payload(lineEditAfterEmptyFieldRule(*ui->Edit5)));
}

void TForm1::Button17Click()
{
    sendCommand(cmd::button17Payload(lineEditAfterEmptyFieldRule(*ui->Edit6)));
}

void TForm1::Button18Click()
{
    sendCommand(cmd::button18Payload(lineEditAfterEmptyFieldRule(*ui->Edit7)));
}

void TForm1::Button19Click()
{
    sendCommand(cmd::button19Payload(lineEditAfterEmptyFieldRule(*ui->Edit8)));
}

void TForm1::Button26Click()
{
    sendCommand(cmd::button26Payload(lineEditAfterEmptyFieldRule(*ui->Edit4)));
}

void TForm1::Button27Click()
{
    sendCommand(cmd::button27Payload(lineEditAfterEmptyFieldRule(*ui->Edit5)));
}

void TForm1::Button28Click()
{
    sendCommand(cmd::button28Payload(lineEditAfterEmptyFieldRule(*ui->Edit6)));
}

void TForm1::Button29Click()
{
    sendCommand(cmd::button29Payload(lineEditAfterEmptyFieldRule(*ui->Edit7)));
}

void TForm1::Button30Click()
{
    sendCommand(cmd::button30Payload(lineEditAfterEmptyFieldRule(*ui->Edit8)));
}

// The printer's network module.

void TForm1::Button37Click()
{
    sendCommand(cmd::button37Payload());
}

void TForm1::Button36Click()
{
    sendCommand(cmd::button36Payload());
}

void TForm1::Button34Click()
{
    sendCommand(cmd::button34Payload(ui->nzc->text()));
}

void TForm1::Button20Click()
{
    sendCommand(cmd::button20Payload());
}

void TForm1::Button35Click()
{
    // The password is the last field; its bytes are masked in the echo only.
    const cmd::MaskedPayload wifi = cmd::button35Payload(ui->ssid->text(), ui->pass->text());
    sendCommand(wifi.payload, wifi.maskLength);
}

void TForm1::Button7Click()
{
    sendCommand(cmd::button7Payload());
}

void TForm1::Button40Click()
{
    sendCommand(cmd::button40Payload(
        {radioIndex(ui->dhcp), ui->ip->text(), ui->mask->text(), ui->gw->text(), ui->dns->text()}));
}

void TForm1::Button41Click()
{
    sendCommand(cmd::button41Payload());
}

void TForm1::Button6Click()
{
    sendCommand(cmd::button6Payload());
}

void TForm1::Button39Click()
{
    sendCommand(cmd::button39Payload());
}

void TForm1::Button42Click()
{
    sendCommand(cmd::button42Payload());
}

void TForm1::Button43Click()
{
    sendCommand(cmd::button43Payload());
}

void TForm1::Button45Click()
{
    sendCommand(cmd::button45Payload());
}

void TForm1::setantenaClick()
{
    sendCommand(cmd::setantenaPayload(radioIndex(ui->radioantena)));
}

void TForm1::Button44Click()
{
    sendCommand(cmd::button44Payload());
}

} // namespace fiscal
