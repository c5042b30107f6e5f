#pragma once
// What the settings files hold that the console cannot use, told once at start-up.

class QWidget;

namespace fiscal {

// Once the window has painted for the first time, checks the settings files and shows what
// was found, if anything, in one message box over the window (the application title as its
// caption). Reading the files waits for that paint: the window must come up as fast as
// without them.
void reportSettingsFindingsOnceShown(QWidget &window);

} // namespace fiscal
