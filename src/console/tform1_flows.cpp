// The two multi-step flows: fetching and handing over the communication password, and
// flashing the network module's firmware.

#include "console/firmwareflow.h"
#include "console/passwordflow.h"
#include "console/tform1.h"

#include "ui_tform1.h"

namespace fiscal {

namespace {

PasswordFlow::Controls passwordControls(Ui::TForm1 &ui)
{
    return {*ui.respuesta, *ui.lserial, *ui.passcom, *ui.Button9};
}

} // namespace

void TForm1::Button38Click()
{
    PasswordFlow::of(*this).fetch(passwordControls(*ui));
}

void TForm1::Button9Click()
{
    PasswordFlow::of(*this).send(passwordControls(*ui));
}

void TForm1::Button46Click()
{
    FirmwareFlow::of(*this).run({*ui->Button46, *ui->Label45});
}

} // namespace fiscal
