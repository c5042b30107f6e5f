#include "link/openfailure.h"

#include "link/portmapping.h"
#include "settings/settings.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

QString portNumber(const QString &deviceName)
{
    return deviceName.startsWith(kComPrefix, Qt::CaseInsensitive)
               ? deviceName.mid(kComPrefix.size())
               : QString();
}

QString mappingHint(const OpenFailureFacts &facts, const QString &example)
{
    const QString number = portNumber(facts.deviceName);
    return QStringLiteral(
               "Para usar uno de ellos como puerto %1, escriba en %2:\n[ports]\nCOM%1=%3")
        .arg(number.isEmpty() ? QStringLiteral("1") : number, facts.settingsFile, example);
}

QString availablePortsText(const OpenFailureFacts &facts)
{
    if (facts.ports.isEmpty())
        return QStringLiteral("El sistema no muestra ningun puerto serie: conecte el adaptador "
                              "USB y vuelva a intentarlo.");
    QString text = QStringLiteral("Puertos serie del sistema:");
    for (const AvailablePort &port : facts.ports) {
        text += QStringLiteral("\n  ") + port.path;
        if (!port.description.isEmpty())
            text += QStringLiteral(" (") + port.description + QLatin1Char(')');
    }
    return text + QStringLiteral("\n") + mappingHint(facts, facts.ports.constFirst().path);
}

QString detail(const OpenFailureFacts &facts)
{
    const PortMapping &mapping = *facts.mapping;
    const QString device = mapping.device;
    const QString via =
        mapping.origin.isEmpty() ? QString() : QStringLiteral(" (segun %1)").arg(mapping.origin);
    switch (facts.failure) {
    case OpenFailure::NotMapped:
        if (!mapping.problem.isEmpty())
            return mapping.problem;
        return QStringLiteral("El nombre %1 no corresponde a ningun dispositivo: los puertos se "
                              "numeran desde 1.\n")
                   .arg(facts.deviceName)
               + availablePortsText(facts);
    case OpenFailure::Missing:
        return QStringLiteral("El puerto corresponde al dispositivo %1%2, que no existe en este "
                              "sistema.\n")
                   .arg(device, via)
               + availablePortsText(facts);
    case OpenFailure::PermissionDenied: {
        const QString group =
            facts.deviceGroup.isEmpty() ? QStringLiteral("dialout") : facts.deviceGroup;
        return QStringLiteral("El usuario no tiene permiso para abrir el dispositivo %1%2. "
                              "Agregue el usuario al grupo %3 (sudo usermod -aG %3 <usuario>) y "
                              "vuelva a iniciar la sesion.")
            .arg(device, via, group);
    }
    case OpenFailure::Held:
        return QStringLiteral("El dispositivo %1%2 esta en uso por otro programa (u otra "
                              "consola). Cierre ese programa y vuelva a intentarlo.")
            .arg(device, via);
    case OpenFailure::Other:
        break;
    }
    QString text = QStringLiteral("No se pudo abrir el dispositivo %1%2").arg(device, via);
    if (!facts.systemError.isEmpty())
        text += QStringLiteral(": ") + facts.systemError;
    return text + QLatin1Char('.');
}

} // namespace

QString openFailureText(const OpenFailureFacts &facts)
{
    const QString first = QStringLiteral("Unable to open ") + facts.deviceName;
#ifdef Q_OS_WIN
    return first;
#else
    return first + QStringLiteral("\n\n") + detail(facts);
#endif
}

OpenFailure classifyOpenFailure(const QString &device, QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::DeviceNotFoundError || !QFileInfo::exists(device))
        return OpenFailure::Missing;
#ifdef Q_OS_UNIX
    if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
        // A device the user may not open fails access(); one that is held passes it.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return OpenFailure::PermissionDenied;
        return OpenFailure::Held;
    }
#else
    if (error == QSerialPort::PermissionError)
        return OpenFailure::Held;
#endif
    return OpenFailure::Other;
}

QString openFailureMessage(const QString &deviceName, const PortMapping &mapping,
                           OpenFailure failure, const QString &systemError)
{
    OpenFailureFacts facts{deviceName,           &mapping, failure,    {},
                           settings::userFile(), {},       systemError};
    if (failure == OpenFailure::Missing || failure == OpenFailure::NotMapped) {
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &port : ports)
            facts.ports.append({port.systemLocation(), port.description()});
    }
    if (failure == OpenFailure::PermissionDenied)
        facts.deviceGroup = QFileInfo(mapping.device).canonicalFilePath().isEmpty()
                                ? QString()
                                : QFileInfo(QFileInfo(mapping.device).canonicalFilePath()).group();
    return openFailureText(facts);
}

} // namespace fiscal
