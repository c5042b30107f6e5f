/*
 * Turns a port that would not open into a message for the operator: a fixed English first line,
 * then Spanish text on the cause and what to do about it. The kind of failure is worked out from
 * the device and the port's error; the message step then collects what that kind needs from the
 * system and hands it to text builders that only read the facts they are given. The port mapping
 * runs through it all, since the place a setting came from decides which change would take effect.
 * Windows has builders of its own behind the same entry points, because ports are named, listed
 * and refused differently there.
 */
#include "link/openfailure.h"

#include "base/outsidetext.h"
#include "link/portmapping.h"
#include "settings/settings.h"

#include <QFileInfo>
#include <algorithm>

#ifdef Q_OS_WIN
#include "base/windowsapi.h"
#else
#include <QSerialPortInfo>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

#ifndef Q_OS_WIN
QString portNumber(const QString &deviceName)
{
    // The rest after the prefix is returned as it stands, without a check that it is a number; a
    // name without the prefix gives an empty string, which mappingHint() replaces.
    return deviceName.startsWith(kComPrefix, Qt::CaseInsensitive)
               ? deviceName.mid(kComPrefix.size())
               : QString();
}

// A path as one word of a shell command line: quoted when it holds anything the shell reads.
QString shellWord(const QString &path)
{
    // Letters are those of Unicode, so an accented name stays unquoted, while a space, a quote or
    // a $ forces the quotes.
    const auto plain = [](QChar c) {
        return c.isLetterOrNumber() || QStringLiteral("/._-+,:@%=").contains(c);
    };
    // all_of() holds for an empty range, so the empty path is tested apart: it must become '' or
    // the command would lose a word.
    if (!path.isEmpty() && std::all_of(path.cbegin(), path.cend(), plain))
        return path;
    // Nothing but the closing quote has a meaning inside single quotes. Each quote in the path
    // therefore closes the word, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    return QLatin1Char('\'') + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''"))
           + QLatin1Char('\'');
}

// How to map the example as the port, said where it counts: a variable wins over every file,
// and in a file a port's own COM<n> entry wins over its directory.
QString mappingHint(const OpenFailureFacts &facts, const QString &example)
{
    // Every part of it may come from outside (a setting, a variable, a device's name): quoted
    // with the bound of a message.
    QString number = quoteOutside(portNumber(facts.deviceName));
    // The hints need some number for their COM<n> entries and links, so a name that gives none is
    // shown as port 1.
    if (number.isEmpty())
        number = QStringLiteral("1");
    const QString shownExample = quoteOutside(example);
    const QString asPort = QStringLiteral("Para usar uno de ellos como puerto %1").arg(number);
    using Kind = PortMapping::Source::Kind;
    // The mapping is a precondition of every text built here: the pointer is followed without a
    // check, and openFailureMessage() always sets it.
    const PortMapping::Source &source = facts.mapping->source;
    // The link is made in the directory the ports are looked up in, and -f replaces a COM<n> link
    // already there. Both words go in through one arg() call, so a %2 inside the first path is not
    // taken for a place to fill.
    const QString link =
        QStringLiteral("  ln -sf %1 %2")
            .arg(quoteOutside(shellWord(example)),
                 quoteOutside(shellWord(source.directory + QStringLiteral("/COM") + number)));
    switch (source.kind) {
    case Kind::Variable:
        return QStringLiteral("La variable de entorno %1 decide los puertos y gana sobre el "
                              "archivo de configuración: una entrada de [ports] en el archivo "
                              "no cambiaría nada. %2, cree el enlace COM%3 en su directorio, "
                              "%4:\n%5")
            .arg(quoteOutside(source.variable), asPort, number, quoteOutside(source.directory),
                 link);
    case Kind::FileDirectory:
        // Two ways out are offered because both work here: a link in the directory, or an entry in
        // the file, which wins over it. The number fills %2 in both places.
        return QStringLiteral("%1, cree el enlace COM%2 en el directorio %3:\n%4\no escriba en "
                              "el archivo %5, bajo [ports] (esa entrada gana sobre el "
                              "directorio):\nCOM%2=%6")
            .arg(asPort, number, quoteOutside(source.directory), link, quoteOutside(source.file),
                 shownExample);
    case Kind::FileDevice: {
        // A line of 0 or less means that no line is known, and only the file is named.
        const QString where = source.line > 0 ? QStringLiteral("la línea %1 del archivo %2")
                                                    .arg(source.line)
                                                    .arg(quoteOutside(source.file))
                                              : QStringLiteral("el archivo %1").arg(source.file);
        return QStringLiteral("%1, cambie %2:\nCOM%3=%4").arg(asPort, where, number, shownExample);
    }
    // Nothing has been set up yet, so the common ending below shows a whole [ports] section to
    // write rather than an entry to change.
    case Kind::BuiltIn:
        break;
    }
    return QStringLiteral("%1, escriba en %2:\n[ports]\nCOM%3=%4")
        .arg(asPort, quoteOutside(facts.settingsFile), number, shownExample);
}

QString availablePortsText(const OpenFailureFacts &facts)
{
    // Past this point at least one of the two lists holds something, which the choice of the
    // example below relies on: constFirst() must not be called on an empty list.
    if (facts.ports.isEmpty() && facts.stableNames.isEmpty())
        return QStringLiteral("El sistema no muestra ningún puerto serie: conecte el adaptador "
                              "USB y vuelva a intentarlo.");
    QStringList paragraphs;
    if (!facts.ports.isEmpty()) {
        QString text = QStringLiteral("Puertos serie del sistema:");
        for (const AvailablePort &port : facts.ports) {
            text += QStringLiteral("\n  ") + quoteOutside(port.path);
            if (!port.description.isEmpty())
                text += QStringLiteral(" (") + quoteOutside(port.description) + QLatin1Char(')');
        }
        paragraphs.append(text);
    }
    // The better choice for an adapter: the name follows it when it comes back as another
    // ttyUSB.
    if (!facts.stableNames.isEmpty()) {
        QString text = QStringLiteral("Nombres estables de los adaptadores USB (no cambian al "
                                      "volver a conectarlos):");
        for (const StableName &name : facts.stableNames)
            text += QStringLiteral("\n  ") + quoteOutside(name.link) + QStringLiteral(" -> ")
                    + quoteOutside(name.device);
        paragraphs.append(text);
    }
    // The example is what the operator is told to copy, so a stable name is preferred. The first
    // port is used only when there is no stable name, and then the check at the top ensures that
    // there is one.
    const QString example = facts.stableNames.isEmpty() ? facts.ports.constFirst().path
                                                        : facts.stableNames.constFirst().link;
    paragraphs.append(mappingHint(facts, example));
    return paragraphs.join(QLatin1Char('\n'));
}

// Both permissions must be there: a class of users that may only read the device counts as having
// no access.
bool readWrite(QFileDevice::Permissions permissions, QFileDevice::Permission read,
               QFileDevice::Permission write)
{
    return permissions.testFlag(read) && permissions.testFlag(write);
}

// As "ls -l" shows the mode, without the file type.
QString modeText(QFileDevice::Permissions permissions)
{
    using P = QFileDevice::Permission;
    // The order of the table is the order of the letters in the text, owner, group, others, so it
    // must not be changed. Mode 0660 gives rw-rw----.
    const std::pair<P, char> bits[] = {
        {P::ReadOwner, 'r'}, {P::WriteOwner, 'w'}, {P::ExeOwner, 'x'},
        {P::ReadGroup, 'r'}, {P::WriteGroup, 'w'}, {P::ExeGroup, 'x'},
        {P::ReadOther, 'r'}, {P::WriteOther, 'w'}, {P::ExeOther, 'x'},
    };
    QString text;
    for (const auto &[bit, letter] : bits)
        text += QLatin1Char(permissions.testFlag(bit) ? letter : '-');
    return text;
}

// Access only an administrator can give: a udev rule for the device, named after the kernel's
// name for it.
QString administratorAdvice(const QString &device)
{
    // The rule matches the last part of the path, so /dev/ttyUSB0 gives KERNEL=="ttyUSB0".
    // Reloading the rules does not touch a device already present, hence the advice to plug it in
    // again afterwards.
    return QStringLiteral(
               "Un administrador debe darle acceso, por ejemplo con una regla de udev en "
               "/etc/udev/rules.d/70-fiscal-console-serial.rules:\n"
               "SUBSYSTEM==\"tty\", KERNEL==\"%1\", TAG+=\"uaccess\"\n"
               "y luego: sudo udevadm control --reload, y vuelva a conectar el dispositivo.")
        .arg(quoteOutside(QFileInfo(device).fileName()));
}

// Joining a group helps only when that group may read and write the device; root's group is
// no group to put an operator in. Otherwise the operator is told who may use the device and
// that an administrator must give access.
QString permissionAdvice(const OpenFailureFacts &facts)
{
    // detail() leaves its sentence open, without a full stop, and each path here closes it.
    // Without known access there is no owner or mode to show, and the mapped path has to serve for
    // the rule.
    if (!facts.access)
        return QStringLiteral(". ") + administratorAdvice(facts.mapping->device);
    const DeviceAccess &access = *facts.access;
    using P = QFileDevice::Permission;
    const bool ownerMay = readWrite(access.permissions, P::ReadOwner, P::WriteOwner);
    const bool groupMay = readWrite(access.permissions, P::ReadGroup, P::WriteGroup);
    const bool othersMay = readWrite(access.permissions, P::ReadOther, P::WriteOther);

    QString text = QStringLiteral(" (dueño %1, grupo %2, permisos %3).")
                       .arg(quoteOutside(access.owner), quoteOutside(access.group),
                            modeText(access.permissions));
    // The group must have a name because usermod is shown with it; a bare number stands in the
    // field otherwise. With -a the user keeps the other groups, and a new session is needed
    // because membership is taken on at login. A device of root and dialout with rw-rw---- ends
    // here.
    if (groupMay && access.groupHasName && access.group != QLatin1String("root")) {
        return text
               + QStringLiteral(" Agregue el usuario al grupo %1 (sudo usermod -aG %1 <usuario>) "
                                "y vuelva a iniciar la sesión.")
                     .arg(access.group);
    }
    // The group gets into this list only when it is root's or has no name, since any other that
    // may use the device was answered above.
    QStringList who;
    if (ownerMay)
        who.append(QStringLiteral("el usuario ") + access.owner);
    if (groupMay)
        who.append(QStringLiteral("el grupo ") + access.group);
    // A mode that lets everyone in says nothing about who may: something else refuses (an
    // access control list, a security module).
    if (!othersMay) {
        // The list holds two entries at most, so the last branch can name both. Owner and group
        // root with rw------- gives "Solo puede usarlo el usuario root."; with rw-rw---- both the
        // user and the group are named.
        if (who.isEmpty())
            text += QStringLiteral(" Nadie puede leerlo y escribirlo.");
        else if (who.size() == 1)
            text += QStringLiteral(" Solo puede usarlo %1.").arg(who.constFirst());
        else
            text += QStringLiteral(" Solo pueden usarlo %1 y %2.").arg(who[0], who[1]);
    }
    // The resolved device is used here, not the mapped name: the rule's KERNEL is compared with
    // the node's own name, which a link such as COM1 does not carry.
    return text + QLatin1Char(' ') + administratorAdvice(access.device);
}

QString detail(const OpenFailureFacts &facts)
{
    const PortMapping &mapping = *facts.mapping;
    // The device's path is the settings' words; where it came from quotes its own.
    const QString device = quoteOutside(mapping.device);
    // Empty when the origin is unknown, so that the sentences read on without a gap or empty
    // parentheses.
    const QString via =
        mapping.origin.isEmpty() ? QString() : QStringLiteral(" (según %1)").arg(mapping.origin);
    switch (facts.failure) {
    case OpenFailure::NotMapped:
        // A problem found while mapping the name is already a full explanation, so it replaces the
        // whole text, list of ports included.
        if (!mapping.problem.isEmpty())
            return mapping.problem;
        return QStringLiteral("El nombre %1 no corresponde a ningún dispositivo: los puertos se "
                              "numeran desde 1.\n")
                   .arg(quoteOutside(facts.deviceName))
               + availablePortsText(facts);
    case OpenFailure::Missing:
        return QStringLiteral("El puerto corresponde al dispositivo %1%2, que no existe en este "
                              "sistema.\n")
                   .arg(device, via)
               + availablePortsText(facts);
    case OpenFailure::PermissionDenied:
        return QStringLiteral("El usuario no tiene permiso para abrir el dispositivo %1%2")
                   .arg(device, via)
               + permissionAdvice(facts);
    case OpenFailure::Held:
        return QStringLiteral("El dispositivo %1%2 está en uso por otro programa (u otra "
                              "consola). Cierre ese programa y vuelva a intentarlo.")
            .arg(device, via);
    case OpenFailure::Other:
        break;
    }
    QString text = QStringLiteral("No se pudo abrir el dispositivo %1%2").arg(device, via);
    if (!facts.systemError.isEmpty())
        text += QStringLiteral(": ") + quoteOutside(facts.systemError);
    return text + QLatin1Char('.');
}

#else
// "COM3" out of "\\.\COM3", as Device Manager names the port.
QString windowsPortName(const QString &device)
{
    // With the escapes resolved this is \\.\, the prefix Windows needs to open ports from COM10
    // on. A device without it is shown unchanged.
    static const QString local = QStringLiteral("\\\\.\\");
    return device.startsWith(local) ? device.mid(local.size()) : device;
}

QString windowsPortsText(const OpenFailureFacts &facts)
{
    if (facts.ports.isEmpty())
        return QStringLiteral("Windows no muestra ningún puerto serie: conecte el adaptador USB "
                              "(o instale su controlador) y vuelva a intentarlo.");
    QStringList names;
    for (const AvailablePort &port : facts.ports)
        names.append(quoteOutside(port.path));
    return QStringLiteral("Puertos serie de este equipo: %1.")
        .arg(names.join(QStringLiteral(", ")));
}

// Where a Windows user finds the port's number.
QString deviceManagerHint()
{
    return QStringLiteral(
        "El número del puerto de la impresora está en el Administrador de "
        "dispositivos, en «Puertos (COM y LPT)» (por ejemplo «USB Serial Port "
        "(COM4)»): escriba ese número en «Puerto» (--port en la línea de órdenes).");
}

QString windowsDetail(const OpenFailureFacts &facts)
{
    const PortMapping &mapping = *facts.mapping;
    const QString port = quoteOutside(windowsPortName(mapping.device));
    const QString via =
        mapping.origin.isEmpty() ? QString() : QStringLiteral(" (según %1)").arg(mapping.origin);
    switch (facts.failure) {
    case OpenFailure::NotMapped:
        if (!mapping.problem.isEmpty())
            return mapping.problem;
        return QStringLiteral("El nombre %1 no corresponde a ningún puerto: los puertos se "
                              "numeran desde 1.\n")
                   .arg(quoteOutside(facts.deviceName))
               + deviceManagerHint() + QLatin1Char('\n') + windowsPortsText(facts);
    case OpenFailure::Missing:
        return QStringLiteral("El puerto %1%2 no existe en este equipo.\n").arg(port, via)
               + deviceManagerHint() + QLatin1Char('\n') + windowsPortsText(facts);
    // classifyOpenFailure() gives Held for a refused port on Windows; PermissionDenied shares the
    // text so that a caller passing it gets the same advice.
    case OpenFailure::PermissionDenied:
    case OpenFailure::Held:
        return QStringLiteral("El puerto %1%2 está en uso por otro programa (u otra consola): "
                              "Windows no deja abrir un puerto serie dos veces. Cierre el otro "
                              "programa que lo usa (otra consola, un programa de la impresora, "
                              "una terminal serie) y vuelva a intentarlo.")
            .arg(port, via);
    case OpenFailure::Other:
        break;
    }
    QString text = QStringLiteral("No se pudo abrir el puerto %1%2").arg(port, via);
    if (!facts.systemError.isEmpty())
        text += QStringLiteral(": ") + quoteOutside(facts.systemError);
    return text + QLatin1Char('.');
}

// The serial ports Windows lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), in the order of their
// numbers; at most a few hundred.
QList<AvailablePort> windowsPorts()
{
    constexpr DWORD kMaxPorts = 256;
    QList<AvailablePort> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return ports;
    // The bound ends the loop even if the system never reports the end of the list.
    for (DWORD index = 0; index < kMaxPorts; ++index) {
        wchar_t name[256];
        // Both lengths are set anew on each turn because the call overwrites them with what it
        // stored: characters for the name, bytes for the value.
        DWORD nameLength = 256;
        wchar_t value[64];
        DWORD valueBytes = sizeof value;
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                            reinterpret_cast<BYTE *>(value), &valueBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // One entry that cannot be read, or is not a string, is passed over; the index still moves
        // on, so the ports after it are listed.
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        // The length comes in bytes and may count a closing null. "COM3" with its null is 10
        // bytes, so 5 characters are taken, and the loop below cuts the last one off.
        QString port = QString::fromWCharArray(value, qsizetype(valueBytes / sizeof(wchar_t)));
        while (port.endsWith(QChar(0)))
            port.chop(1);
        if (!port.isEmpty())
            ports.append({port.trimmed(), QString::fromWCharArray(name, qsizetype(nameLength))});
    }
    ::RegCloseKey(key);
    // Compared as text, COM10 would come before COM3; by the number after the first three
    // characters 3 comes before 10. A name with no number there counts as 0 and sorts first, and
    // equal numbers fall back to the text, which keeps the order strict as std::sort needs.
    const auto number = [](const AvailablePort &port) { return port.path.mid(3).toInt(); };
    std::sort(ports.begin(), ports.end(), [&](const AvailablePort &a, const AvailablePort &b) {
        return number(a) != number(b) ? number(a) < number(b) : a.path < b.path;
    });
    return ports;
}
#endif

} // namespace

QString openFailureText(const OpenFailureFacts &facts)
{
    const QString first = QStringLiteral("Unable to open ") + quoteOutside(facts.deviceName);
#ifdef Q_OS_WIN
    return first + QStringLiteral("\n\n") + windowsDetail(facts);
#else
    return first + QStringLiteral("\n\n") + detail(facts);
#endif
}

// Never gives NotMapped: a name that leads to no device has nothing to classify, so the caller has
// to pass that kind itself.
OpenFailure classifyOpenFailure(const QString &device, SerialPort::SerialPortError error)
{
#ifdef Q_OS_WIN
    // A port's name is no file there: the port itself says what went wrong. Windows refuses a
    // port that is open elsewhere with "access denied", and an operator may open any port.
    Q_UNUSED(device);
    if (error == SerialPort::DeviceNotFoundError)
        return OpenFailure::Missing;
    if (error == SerialPort::PermissionError)
        return OpenFailure::Held;
#else
    // exists() follows links, so a link whose target is gone counts as missing whatever error the
    // port reported. This comes before the permission test, because access() fails for a missing
    // device too.
    if (error == SerialPort::DeviceNotFoundError || !QFileInfo::exists(device))
        return OpenFailure::Missing;
#ifdef Q_OS_UNIX
    // Only EACCES is taken as a lack of permission; errno is read straight after access(), before
    // another call can change it. Whatever else brings one of these two errors is reported as
    // held.
    if (error == SerialPort::PermissionError || error == SerialPort::OpenError) {
        // A device the user may not open fails access(); one that is held passes it.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0 && errno == EACCES)
            return OpenFailure::PermissionDenied;
        return OpenFailure::Held;
    }
#endif
#endif
    return OpenFailure::Other;
}

QString openFailureMessage(const QString &deviceName, const PortMapping &mapping,
                           OpenFailure failure, const QString &systemError)
{
    // Filled by position, so the values must follow the order of the struct's fields. The mapping
    // is only pointed to, which holds because the text is finished before this function returns.
    OpenFailureFacts facts{deviceName,           &mapping, failure,    {},
                           settings::userFile(), {},       systemError};
    // Only the texts for these two kinds list ports, so the system is not asked for them
    // otherwise.
    if (failure == OpenFailure::Missing || failure == OpenFailure::NotMapped) {
#ifdef Q_OS_WIN
        facts.ports = windowsPorts();
#else
        // systemLocation() gives the full path, such as /dev/ttyUSB0, which can be copied into a
        // setting or a link; the port's short name could not.
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &port : ports)
            facts.ports.append({port.systemLocation(), port.description()});
        facts.stableNames = stableNames(stableNameFolder());
#endif
    }
#ifndef Q_OS_WIN
    if (failure == OpenFailure::PermissionDenied) {
        // Links are followed to the node itself. If the path leads nowhere by now the result is
        // empty, access stays unset and permissionAdvice() falls back to the mapped name.
        const QString real = QFileInfo(mapping.device).canonicalFilePath();
        if (!real.isEmpty()) {
            const QFileInfo info(real);
            const QString owner = info.owner();
            const QString group = info.group();
            // An id without an account has an empty name, so its number is shown, for example
            // 1001. The flag records whether the group's name was real, since the text alone no
            // longer tells.
            facts.access =
                DeviceAccess{real, owner.isEmpty() ? QString::number(info.ownerId()) : owner,
                             group.isEmpty() ? QString::number(info.groupId()) : group,
                             !group.isEmpty(), info.permissions()};
        }
    }
#endif
    return openFailureText(facts);
}

} // namespace fiscal
