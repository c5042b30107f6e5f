// The two multi-step flows: fetching and handing over the communication password, and
// flashing the network module's firmware. The flows (flows/) see the window's controls through
// the holders of widgets/flowcontrols.h, made here for each press.

#include "widgets/tform1.h"

#include "ui_tform1.h"
#include "widgets/flashdialog.h"

namespace fiscal {

void TForm1::Button38Click()
{
    LabelHolder serial(*ui->lserial);
    LineEditHolder password(*ui->passcom);
    ButtonSwitch send(*ui->Button9);
    m_passwordFlow.fetch({m_respuesta, serial, password, send});
}

void TForm1::Button9Click()
{
    LabelHolder serial(*ui->lserial);
    LineEditHolder password(*ui->passcom);
    ButtonSwitch send(*ui->Button9);
    m_passwordFlow.send({m_respuesta, serial, password, send});
}

void TForm1::Button46Click()
{
    ButtonSwitch start(*ui->Button46);
    LabelHolder status(*ui->Label45);
    m_firmwareFlow.run({start, status});
}

FlashingView &TForm1::flashingView()
{
    if (!m_flashDialog) {
        m_flashDialog = new FlashDialog(this);
        // The console's closing takes the dialog along: the operator has agreed to end the run.
        connect(&m_closing, &WindowClosing::closing, m_flashDialog, &QWidget::hide);
    }
    return *m_flashDialog;
}

} // namespace fiscal
