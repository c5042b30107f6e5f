#pragma once
// The state of the console's one port as the operator reads it at the bottom of the window.

#include <QString>

namespace fiscal {

enum class PortState {
    Closed, // never opened, or closed by "Cerrar Puerto" or the firmware flow
    Open,
    Disconnected, // the device went away while the port was open; the port was released
};

struct PortStatus {
    PortState state = PortState::Closed;
    // The name the port was opened by ("\\.\COM1"), and the device it resolved to. Both are
    // kept while disconnected.
    QString name;
    QString device;
    // Open again by itself after the device came back.
    bool reconnected = false;
};

// "Puerto 1 abierto: /dev/ttyUSB0", "Puerto cerrado", "Puerto 1 desconectado: /dev/ttyUSB0",
// "Puerto 1 abierto: /dev/ttyUSB1 (reconectado)".
// The number is the one of the name the port was opened by; any other name shows whole.
QString portStatusText(const PortStatus &status);

} // namespace fiscal
