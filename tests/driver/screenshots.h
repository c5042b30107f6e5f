#pragma once

class QString;
class QWidget;

namespace fiscal {

// Saves a picture of each page of the window into the directory, and one more of the second
// page after a double-click on the port number has revealed its three hidden buttons; then
// ends the program. Used to look at the layout on a virtual display: a page that needs more
// room than the window gives it is named on stderr, since its controls are squeezed.
void saveScreenshotsAndQuit(QWidget &window, const QString &directory);

} // namespace fiscal
