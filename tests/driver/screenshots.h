#pragma once

class QString;
class QWidget;

namespace fiscal {

// Saves a picture of each page of the window into the directory, and one more of the second
// page after a double-click on the port number has revealed its three hidden buttons; then
// ends the program. Used to look at the layout on a virtual display: a page that needs more
// room than the window gives it is named on stderr, since its controls are squeezed.
//
// Then the README's pictures, made by pressing the window as an operator would:
//   window-maximised.png   the window as large as the screen
//   waiting-status.png     "Obtener PASS" waiting for port 2's printer, which does not answer;
//                          "Cerrar Puerto" ends the wait
//   box-write-failure.png  "Reporte X" on a closed port
//   box-provisioning.png   "Obtener PASS" on port 1 against a service that does not answer
// Port 1 must lead to a printer that answers and port 2 to one that does not, and the settings
// must name a provisioning service that refuses the connection (scripts/screenshots sets all
// three up). Each message box is saved as it appears and then confirmed.
void saveScreenshotsAndQuit(QWidget &window, const QString &directory);

} // namespace fiscal
