#pragma once
// Why a port could not be opened, told to the operator below the console's own first line
// ("Unable to open \\.\COM3").

#include <QList>
#include <QSerialPort>
#include <QString>

namespace fiscal {

struct PortMapping;

enum class OpenFailure {
    NotMapped,        // the name maps to no device, or a setting for it is malformed
    Missing,          // the device does not exist
    PermissionDenied, // the user may not open it
    Held,             // another program (or another console) holds it
    Other,
};

// A serial port the system lists, as the operator may map it.
struct AvailablePort {
    QString path;
    QString description;
};

struct OpenFailureFacts {
    QString deviceName;         // as the window built it
    PortMapping const *mapping; // what it mapped to
    OpenFailure failure = OpenFailure::Other;
    QList<AvailablePort> ports; // what the system lists
    QString settingsFile;       // the user's settings file
    QString deviceGroup;        // the group that owns the device, when known
    QString systemError;        // the platform's text for Other
};

// The whole message: "Unable to open <name>", then on systems other than Windows an empty
// line and a paragraph in Spanish with the device, the reason and what to do.
QString openFailureText(const OpenFailureFacts &facts);

// Tells the kinds apart after QSerialPort::open failed on an existing device: Qt reports a
// refused permission and a device in use with the same error.
OpenFailure classifyOpenFailure(const QString &device, QSerialPort::SerialPortError error);

// openFailureText with the ports the system lists and the user's settings file.
QString openFailureMessage(const QString &deviceName, const PortMapping &mapping,
                           OpenFailure failure, const QString &systemError = {});

} // namespace fiscal
