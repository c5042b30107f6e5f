#pragma once
// Whether the device behind a port's name is the one that went away. Names are reused: the
// system gives a freed pseudo-terminal number to the next program that asks for one (a shell, a
// socat), and a ttyUSB number to the next adapter plugged in. A device is opened again by itself
// only when something shows it is the same one, or when the name was pointed at a new target
// after the old one went away; never because the old name exists again.

#include <QList>
#include <QString>

namespace fiscal {

// One symbolic link on the way from the port's name to the device, as it stood.
struct NameLink {
    QString path;
    QString target; // as written in the link
    // Which link it is: a link removed and made again, even with the same target, is another.
    quint64 fileSystem = 0;
    quint64 inode = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    bool operator==(const NameLink &) const = default;
};

struct DeviceIdentity {
    // The name the port's number maps to (the settings' device, or <directory>/COM<n>).
    QString name;
    // The links from that name to the device, in order; none when the name is the device.
    QList<NameLink> links;
    // The device at the end, links followed; empty when there is none.
    QString device;
    quint64 deviceNumber = 0; // the device node's major and minor number
    // A serial device of the machine (a built-in port, a USB adapter): the system knows the
    // hardware behind it. A pseudo-terminal, or any device the system lists no hardware for,
    // is not one.
    bool serialHardware = false;
    // What the system tells of that hardware: the adapter's maker, model and serial number and,
    // without a serial number, where it is plugged in; the port's place for a built-in one.
    QString hardware;
};

// The identity of what the name leads to now.
DeviceIdentity identifyDevice(const QString &name);

// Whether a device may be opened again by itself in place of the one that went away, opened as
// `opened` described it: when the name now leads through other links (made again, re-pointed)
// or is another name altogether, to whatever device they lead to (a new target); otherwise only
// a serial device of the machine with the same device number and the same hardware. A
// pseudo-terminal behind unchanged names is never the same one, whatever its number.
bool mayReopen(const DeviceIdentity &opened, const DeviceIdentity &now);

} // namespace fiscal
