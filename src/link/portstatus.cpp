#include "link/portstatus.h"

#include "link/portmapping.h"

namespace fiscal {

namespace {

QString portNumber(const QString &name)
{
    return name.startsWith(kComPrefix, Qt::CaseInsensitive) ? name.mid(kComPrefix.size()) : name;
}

} // namespace

QString portStatusText(const PortStatus &status)
{
    switch (status.state) {
    case PortState::Open:
        return QStringLiteral("Puerto %1 abierto: %2%3")
            .arg(portNumber(status.name), status.device,
                 status.reconnected ? QStringLiteral(" (reconectado)") : QString());
    case PortState::Disconnected:
        return QStringLiteral("Puerto %1 desconectado: %2")
            .arg(portNumber(status.name), status.device);
    case PortState::Closed:
        break;
    }
    // Closed ends here, and the name and device are ignored even if they are set.
    return QStringLiteral("Puerto cerrado");
}

} // namespace fiscal
