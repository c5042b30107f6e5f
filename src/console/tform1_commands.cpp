// The command buttons of the catalogue: each handler reads its controls at the press,
// builds its payload and sends it once.

#include "console/tform1.h"

#include "ui_tform1.h"

namespace fiscal {

// Fiscal and non-fiscal documents.

void TForm1::btabrefiscalClick()
{
    // filled by the catalogue
}

void TForm1::DevolucionClick()
{
    // filled by the catalogue
}

void TForm1::btrenglonClick()
{
    // filled by the catalogue
}

void TForm1::DevClick()
{
    // filled by the catalogue
}

void TForm1::vengClick()
{
    // filled by the catalogue
}

void TForm1::devgClick()
{
    // filled by the catalogue
}

void TForm1::venrClick()
{
    // filled by the catalogue
}

void TForm1::devrClick()
{
    // filled by the catalogue
}

void TForm1::venaClick()
{
    // filled by the catalogue
}

void TForm1::devaClick()
{
    // filled by the catalogue
}

void TForm1::Button32Click()
{
    // filled by the catalogue
}

void TForm1::Button31Click()
{
    // filled by the catalogue
}

void TForm1::TfiscalClick()
{
    // filled by the catalogue
}

void TForm1::Button21Click()
{
    // filled by the catalogue
}

void TForm1::Button14Click()
{
    // filled by the catalogue
}

void TForm1::PagoClick()
{
    // filled by the catalogue
}

void TForm1::CancelaDocClick()
{
    // filled by the catalogue
}

void TForm1::DescuentoClick()
{
    // filled by the catalogue
}

void TForm1::Descuento2Click()
{
    // filled by the catalogue
}

void TForm1::PromocionClick()
{
    // filled by the catalogue
}

void TForm1::bttotalClick()
{
    // filled by the catalogue
}

void TForm1::bttotaligtfClick()
{
    // filled by the catalogue
}

void TForm1::parcialClick()
{
    // filled by the catalogue
}

void TForm1::cierrePigtfClick()
{
    // filled by the catalogue
}

void TForm1::Button25Click()
{
    // filled by the catalogue
}

void TForm1::toteconomicoClick()
{
    // filled by the catalogue
}

void TForm1::BarraClick()
{
    // filled by the catalogue
}

void TForm1::AbreNFClick()
{
    // filled by the catalogue
}

void TForm1::LineaNFClick()
{
    // filled by the catalogue
}

void TForm1::CierraNFClick()
{
    // filled by the catalogue
}

// Reports, queries and printer services.

void TForm1::btrepzClick()
{
    // filled by the catalogue
}

void TForm1::btrepxClick()
{
    // filled by the catalogue
}

void TForm1::repMemNFClick()
{
    // filled by the catalogue
}

void TForm1::RepMemoriaNumeroClick()
{
    // filled by the catalogue
}

void TForm1::Button15Click()
{
    // filled by the catalogue
}

void TForm1::estatusClick()
{
    // filled by the catalogue
}

void TForm1::BtSerialClick()
{
    // filled by the catalogue
}

void TForm1::LeerelojClick()
{
    // filled by the catalogue
}

void TForm1::btcambiofechaClick()
{
    // filled by the catalogue
}

void TForm1::btactualClick()
{
    // filled by the catalogue
}

void TForm1::CortarClick()
{
    // filled by the catalogue
}

void TForm1::GavetaClick()
{
    // filled by the catalogue
}

void TForm1::Button1Click()
{
    // filled by the catalogue
}

void TForm1::Button23Click()
{
    // filled by the catalogue
}

void TForm1::Button24Click()
{
    // filled by the catalogue
}

void TForm1::Button5Click()
{
    // filled by the catalogue
}

void TForm1::btresetClick()
{
    // filled by the catalogue
}

void TForm1::intsClick()
{
    // filled by the catalogue
}

void TForm1::intrClick()
{
    // filled by the catalogue
}

void TForm1::intqClick()
{
    // filled by the catalogue
}

void TForm1::LogoClick()
{
    // filled by the catalogue
}

void TForm1::Display471Click()
{
    // filled by the catalogue
}

// Cheques, endorsements and the slip station.

void TForm1::ChequeClick()
{
    // filled by the catalogue
}

void TForm1::Cheque2Click()
{
    // filled by the catalogue
}

void TForm1::btendosoClick()
{
    // filled by the catalogue
}

void TForm1::SlipONClick()
{
    // filled by the catalogue
}

void TForm1::SLIPOFFClick()
{
    // filled by the catalogue
}

void TForm1::VolteaClick()
{
    // filled by the catalogue
}

// Configuration.

void TForm1::cambiatasaClick()
{
    // filled by the catalogue
}

void TForm1::Button33Click()
{
    // filled by the catalogue
}

void TForm1::FiscalizaClick()
{
    // filled by the catalogue
}

void TForm1::Button3Click()
{
    // filled by the catalogue
}

void TForm1::Button4Click()
{
    // filled by the catalogue
}

void TForm1::Button8Click()
{
    // filled by the catalogue
}

void TForm1::Button10Click()
{
    // filled by the catalogue
}

void TForm1::Button11Click()
{
    // filled by the catalogue
}

void TForm1::Button12Click()
{
    // filled by the catalogue
}

void TForm1::Button13Click()
{
    // filled by the catalogue
}

void TForm1::Button16Click()
{
    // filled by the catalogue
}

void TForm1::Button17Click()
{
    // filled by the catalogue
}

void TForm1::Button18Click()
{
    // filled by the catalogue
}

void TForm1::Button19Click()
{
    // filled by the catalogue
}

void TForm1::Button26Click()
{
    // filled by the catalogue
}

void TForm1::Button27Click()
{
    // filled by the catalogue
}

void TForm1::Button28Click()
{
    // filled by the catalogue
}

void TForm1::Button29Click()
{
    // filled by the catalogue
}

void TForm1::Button30Click()
{
    // filled by the catalogue
}

// The printer's network module.

void TForm1::Button37Click()
{
    // filled by the catalogue
}

void TForm1::Button36Click()
{
    // filled by the catalogue
}

void TForm1::Button34Click()
{
    // filled by the catalogue
}

void TForm1::Button20Click()
{
    // filled by the catalogue
}

void TForm1::Button35Click()
{
    // filled by the catalogue
}

void TForm1::Button7Click()
{
    // filled by the catalogue
}

void TForm1::Button40Click()
{
    // filled by the catalogue
}

void TForm1::Button41Click()
{
    // filled by the catalogue
}

void TForm1::Button6Click()
{
    // filled by the catalogue
}

void TForm1::Button39Click()
{
    // filled by the catalogue
}

void TForm1::Button42Click()
{
    // filled by the catalogue
}

void TForm1::Button43Click()
{
    // filled by the catalogue
}

void TForm1::Button45Click()
{
    // filled by the catalogue
}

void TForm1::setantenaClick()
{
    // filled by the catalogue
}

void TForm1::Button44Click()
{
    // filled by the catalogue
}

} // namespace fiscal
