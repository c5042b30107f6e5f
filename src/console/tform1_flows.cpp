// The two multi-step flows: fetching and handing over the communication password, and
// flashing the network module's firmware.

#include "console/tform1.h"

#include "console/tform1controls.h"

namespace fiscal {

namespace {

PasswordFlow::Controls passwordControls(Ui::TForm1 &ui)
{
    return {*ui.respuesta, *ui.lserial, *ui.passcom, *ui.Button9};
}

} // namespace

void TForm1::Button38Click()
{
    m_passwordFlow.fetch(passwordControls(*ui));
}

void TForm1::Button9Click()
{
    m_passwordFlow.send(passwordControls(*ui));
}

void TForm1::Button46Click()
{
    m_firmwareFlow.run({*ui->Button46, *ui->Label45});
}

} // namespace fiscal
