#pragma once
// Why a port could not be opened, told to the operator below the console's own first line
// ("Unable to open \\.\COM3").

#include "link/serialport.h"
#include "link/stablename.h"

#include <QFileDevice>
#include <QList>
#include <QString>
#include <optional>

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

// Who may use a device, as the system says: its owner, its group and its mode.
struct DeviceAccess {
    QString device; // the device itself, links followed
    QString owner;  // the name, or the number when the system has no name for it
    QString group;  // the same
    bool groupHasName = false;
    QFileDevice::Permissions permissions;
};

struct OpenFailureFacts {
    QString deviceName;         // as the window built it
    PortMapping const *mapping; // what it mapped to
    OpenFailure failure = OpenFailure::Other;
    QList<AvailablePort> ports; // what the system lists
    QString settingsFile;       // the user's settings file
    // For PermissionDenied, when the device could be looked at.
    std::optional<DeviceAccess> access;
    QString systemError; // the platform's text for Other
    // The stable names the system offers (stablename.h), for Missing and NotMapped.
    QList<StableName> stableNames = {};
};

// The whole message: "Unable to open <name>", then an empty line and a paragraph in Spanish
// with the device, the reason and what to do (on Windows in its terms: the port's number in
// Device Manager, a port another program holds).
QString openFailureText(const OpenFailureFacts &facts);

// Tells the kinds apart after SerialPort::open failed on an existing device: Qt reports a
// refused permission and a device in use with the same error.
OpenFailure classifyOpenFailure(const QString &device, SerialPort::SerialPortError error);

// openFailureText with the ports and stable names the system lists and the user's settings
// file.
QString openFailureMessage(const QString &deviceName, const PortMapping &mapping,
                           OpenFailure failure, const QString &systemError = {});

} // namespace fiscal
