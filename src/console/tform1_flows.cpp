// The two multi-step flows: fetching and handing over the communication password, and
// flashing the network module's firmware.

#include "console/tform1.h"

#include "ui_tform1.h"

namespace fiscal {

void TForm1::Button38Click()
{
    // filled by the password flow
}

void TForm1::Button9Click()
{
    // filled by the password flow
}

void TForm1::Button46Click()
{
    // filled by the firmware flow
}

} // namespace fiscal
