#pragma once
// The stable names of serial devices. udev keeps a folder of links named after each USB serial
// adapter's maker, model and serial number (/dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0)
// that follows the adapter when it comes back under another ttyUSB number.

#include <QList>
#include <QString>

namespace fiscal {

// $FISCAL_CONSOLE_SERIAL_BY_ID when it is set and not empty, else /dev/serial/by-id.
QString stableNameFolder();

struct StableName {
    QString link;   // the link in the folder
    QString device; // the device it resolves to
};

// The folder's links whose device exists, in the order of their names; none when there is no
// such folder (no USB serial adapter plugged in).
QList<StableName> stableNames(const QString &folder);

// The link of the folder that resolves to the device (links followed), empty when none does.
QString stableNameOf(const QString &device, const QString &folder);

// Where the device of a port opened by portName ("\\.\COM1") is back, after it went away:
// with a stable name, the device that name resolves to now and nothing else (another adapter
// may have taken the old device's place); without one, the device portName maps to now. Empty
// while it is not back.
QString returningDevice(const QString &stableName, const QString &portName);

} // namespace fiscal
