#pragma once
// The window's controls under their designer names, so that handlers read ui->control: the
// frame with the page the window opens on (tform1.ui), and the pages "General"
// (generalpage.ui) and "Avanzadas" (avanzadaspage.ui), which the program builds just after the
// window's first paint. Until a page is built its controls are null.

#include "ui_avanzadaspage.h"
#include "ui_generalpage.h"
#include "ui_tform1.h"

namespace Ui {

class TForm1 : public TForm1Frame, public GeneralPage, public AvanzadasPage {};

} // namespace Ui
