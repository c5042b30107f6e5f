#pragma once

class QWidget;

namespace fiscal {

// For bench/console-figures: measures, inside the real program, how long the event loop goes
// without running (a 1 ms probe timer and the gaps between its runs) while the console sits
// idle with port 1 open, around sends of "Reporte X", and through the firmware flow's holds,
// and how long after the press of "Reporte X" its whole reply shows in "Recibido". Prints the
// figures on stdout and ends the program. Port 1 must lead to a printer that answers, and the
// program's directory must hold the flashing tool and the firmware images.
void installFigures(QWidget &window);

} // namespace fiscal
