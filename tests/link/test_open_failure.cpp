// What the operator is told when "Abrir Puerto" fails: the console's own line, then which
// device the number maps to, why the open failed and what to do. Real files, real
// pseudo-terminals, a real second process holding the device.

#include "link/openfailure.h"
#include "link/portmapping.h"
#include "link/seriallink.h"
#include "support/files.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace fiscal;

// Makes opens fail in known ways and checks the Spanish text that results. Most tests write a
// settings file into a private configuration home, open a port through SerialLink and read what
// RecordingReporter collected; others hand OpenFailureFacts straight to openFailureText, so that
// devices and owners need not exist. The process environment and the settings file are shared by
// the tests, and init resets them before each one. The tests of refused access depend on who runs
// them: root goes through a helper process that gives up its rights, and an ordinary user tries
// the open directly.
class TestOpenFailure : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees the settings file of the row before it.
    void init()
    {
        QVERIFY(m_home.isValid());
        // This removes the directory itself along with its contents, which is why mkpath then has
        // to build the whole path again and not just the last folder.
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.path() + "/fiscal-console"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        // The directory named here is never created, so settings installed system-wide on the test
        // machine cannot change the mappings under test.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home.path() + "/none"));
        qunsetenv("FISCAL_CONSOLE_PORTS");
    }

    // Each row pairs a port name and the text of a settings file with pieces the message must
    // contain. Where a setting is at fault or in use, the pieces include its key, so that the
    // operator can find the line to change.
    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("told"); // pieces the second paragraph holds

        const QString file = "fiscal-console.conf";
        QTest::newRow("mapped device missing")
            << "\\\\.\\COM3" << QByteArray("[ports]\nCOM3=/dev/no-such-adapter\n")
            << QStringList{"/dev/no-such-adapter", "no existe", "ports/COM3", file, "COM3="};
        // Without a settings file COM<n> maps to /dev/ttyS<n-1>, so COM77 becomes /dev/ttyS76. The
        // high number is there to name a device that the machine is unlikely to have.
        QTest::newRow("default mapping, device missing")
            << "\\\\.\\COM77" << QByteArray() << QStringList{"/dev/ttyS76", "no existe"};
        // A directory setting maps a port to the entry of that directory which bears the port's
        // name: COM4 becomes /nonexistent/ports/COM4.
        QTest::newRow("link in a directory missing")
            << "\\\\.\\COM4" << QByteArray("[ports]\ndirectory=/nonexistent/ports\n")
            << QStringList{"/nonexistent/ports/COM4", "no existe", "ports/directory"};
        // The value has no leading slash, so it is refused as a setting and is not looked for as a
        // device. The row therefore expects "no es válida" and not "no existe".
        QTest::newRow("malformed device setting")
            << "\\\\.\\COM3" << QByteArray("[ports]\nCOM3=ttyUSB0\n")
            << QStringList{"ports/COM3", file, "ttyUSB0", "no es válida"};
        QTest::newRow("malformed directory setting")
            << "\\\\.\\COM3" << QByteArray("[ports]\ndirectory=ports\n")
            << QStringList{"ports/directory", file, "no es válida"};
        // The system would read the path up to the NUL and open /dev/tty, another device.
        const char nul[] = "[ports]\nCOM3=/dev/tty\0S0\n";
        // The size is passed so that the array runs past the NUL inside; less 1, it leaves off the
        // terminator the compiler adds. In the message the NUL appears as "?" and is named by its
        // code point.
        QTest::newRow("a NUL in the device path")
            << "\\\\.\\COM3" << QByteArray(nul, sizeof nul - 1)
            << QStringList{"ports/COM3", file, "/dev/tty?S0", "carácter de control (U+0000)"};
        // The default mapping would need /dev/ttyS-1 here. The message must instead say that ports
        // count from 1, and quote the name as it was given.
        QTest::newRow("port 0 maps to nothing")
            << "\\\\.\\COM0" << QByteArray() << QStringList{"\\\\.\\COM0", "desde 1"};
        QTest::newRow("empty port number")
            << "\\\\.\\COM" << QByteArray() << QStringList{"desde 1"};
    }

    // The settings are in place before the port object is made, and a failed open must produce
    // exactly one message. Its first line repeats the name as the caller passed it, not the device
    // it maps to.
    void failures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, told);
        writeSettings(settings);

        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(name);
        QVERIFY(!port.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages[0];
        QVERIFY2(message.startsWith("Unable to open " + name + "\n\n"), qPrintable(message));
        for (const QString &piece : told)
            QVERIFY2(message.contains(piece), qPrintable(piece + " not in: " + message));
    }

    void aLongSettingIsQuotedShort_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("quoted"); // the start of the value, as the message shows it

        // Just under the bound of a settings file that is read at all.
        const QByteArray megabyte(1000 * 1000, 'a');
        // The slash counts towards the limit: "/" and 199 letters make the 200 characters that are
        // shown.
        QTest::newRow("a device path of a megabyte") << "[ports]\nCOM2=/" + megabyte + "\n"
                                                     << "/" + QString(199, QLatin1Char('a'));
        // Without a slash the value is malformed and takes another path to the message, yet the
        // same limit of 200 must hold.
        QTest::newRow("a malformed device of a megabyte") << "[ports]\nCOM2=" + megabyte + "\n"
                                                          << QString(200, QLatin1Char('a'));
        QTest::newRow("a directory of a megabyte") << "[ports]\ndirectory=/" + megabyte + "\n"
                                                   << "/" + QString(199, QLatin1Char('a'));
    }
    // A setting's value is quoted at most 200 characters, then "…": the message stays one
    // that a box shows at once.
    void aLongSettingIsQuotedShort()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, quoted);
        writeSettings(settings);
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort(QStringLiteral("\\\\.\\COM2"));
        QVERIFY(!port.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages[0];
        QVERIFY2(message.startsWith(QStringLiteral("Unable to open \\\\.\\COM2\n\n")),
                 qPrintable(message.left(300)));
        // The two checks fix the cut from both sides: the ellipsis (U+2026) must come right after
        // character 200, and a 201st letter must not appear anywhere. The size check then covers
        // the rest of the message, in case the value is repeated in another form.
        QVERIFY2(message.contains(quoted + QChar(0x2026)), qPrintable(message.left(300)));
        QVERIFY2(!message.contains(quoted + QLatin1Char('a')), qPrintable(message.left(300)));
        QVERIFY2(message.size() < 4000, QByteArray::number(message.size()));
    }

    void missingDeviceListsTheSystemsPorts()
    {
        PortMapping mapping{"/dev/ttyUSB3", "la clave ports/COM2 del archivo /x.conf", {}};
        // The facts hold the address of the mapping, so the mapping has to outlive them. The
        // second port has no description and must still be listed by its path.
        OpenFailureFacts facts{"\\\\.\\COM2",
                               &mapping,
                               OpenFailure::Missing,
                               {{"/dev/ttyUSB0", "CP2102 USB to UART"}, {"/dev/ttyS0", {}}},
                               "/home/t/.config/fiscal-console/fiscal-console.conf",
                               {},
                               {}};
        const QString text = openFailureText(facts);
        QVERIFY2(text.contains("/dev/ttyUSB0 (CP2102 USB to UART)"), qPrintable(text));
        QVERIFY2(text.contains("/dev/ttyS0"), qPrintable(text));
        // How to map the first one as the port that was asked for.
        QVERIFY2(text.contains("/home/t/.config/fiscal-console/fiscal-console.conf:\n[ports]\n"
                               "COM2=/dev/ttyUSB0"),
                 qPrintable(text));

        // The same facts without ports must yield a sentence saying that the system has none,
        // rather than an empty list.
        facts.ports.clear();
        QVERIFY(openFailureText(facts).contains("ningún puerto serie"));
    }

    // The stable names the system offers come with the ports, and the first one is the
    // example of how to map a port: it follows the adapter when it comes back as another
    // ttyUSB.
    void missingDeviceListsTheStableNames()
    {
        PortMapping mapping{"/dev/ttyUSB3", "la clave ports/COM2 del archivo /x.conf", {}};
        OpenFailureFacts facts{
            "\\\\.\\COM2",
            &mapping,
            OpenFailure::Missing,
            {{"/dev/ttyUSB0", "CP2102 USB to UART"}},
            "/x.conf",
            {},
            {},
            {{"/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0", "/dev/ttyUSB0"}}};
        const QString text = openFailureText(facts);
        QVERIFY2(text.contains("/dev/ttyUSB0 (CP2102 USB to UART)\n"
                               "Nombres estables de los adaptadores USB (no cambian al volver a "
                               "conectarlos):\n"
                               "  /dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0 -> "
                               "/dev/ttyUSB0\n"),
                 qPrintable(text));
        // The example line has to use the stable name even though /dev/ttyUSB0 is listed too. In
        // the test above, where no stable name is given, the example falls back to the first port.
        QVERIFY2(text.endsWith("/x.conf:\n[ports]\n"
                               "COM2=/dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0"),
                 qPrintable(text));
    }

    // An open that fails lists the stable names of the folder the console looks in.
    void openFailureNamesTheFoldersStableNames()
    {
        PseudoTerminal adapter;
        QTemporaryDir byId;
        QVERIFY(adapter.isValid() && byId.isValid());
        const QString name = byId.filePath("usb-Fiscal_Printer_XQZ4302718-if00-port0");
        QVERIFY(QFile::link(adapter.devicePath(), name));
        // A link whose adapter is not plugged in is no name the system offers.
        QVERIFY(QFile::link("/dev/no-such-adapter", byId.filePath("usb-Gone_0002-if00-port0")));
        // Points the search for stable names at the temporary folder, so the result does not
        // depend on the adapters plugged into the test machine.
        qputenv("FISCAL_CONSOLE_SERIAL_BY_ID", QFile::encodeName(byId.path()));
        writeSettings("[ports]\nCOM4=/dev/no-such-port\n");

        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort("\\\\.\\COM4");
        // This comes before the checks because a failing QVERIFY returns from the function at
        // once. The variable would then stay set for the tests that follow, and init does not
        // clear it.
        qunsetenv("FISCAL_CONSOLE_SERIAL_BY_ID");
        QVERIFY(!port.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages[0];
        QVERIFY2(message.contains("  " + name + " -> " + adapter.devicePath()),
                 qPrintable(message));
        QVERIFY2(message.endsWith("COM4=" + name), qPrintable(message));
        QVERIFY2(!message.contains("usb-Gone"), qPrintable(message));
    }

    // The counterpart of the failures: with a mapping to a live device the open succeeds, nothing
    // is reported, and the path kept is that of the device and not the COM name.
    void mappedThroughTheFileOpens()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        writeSettings("[ports]\nCOM9=" + QFile::encodeName(printer.devicePath()) + "\n");
        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort("\\\\.\\COM9");
        QVERIFY(port.isOpen());
        QCOMPARE(reporter.messages, QStringList());
        QCOMPARE(port.openDevicePath(), printer.devicePath());
    }

    void heldByAnotherProgram()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        writeSettings("[ports]\nCOM1=" + QFile::encodeName(printer.devicePath()) + "\n");
        QProcess holder;
        // flock takes the lock or fails at once (-n), and with -o the lock's descriptor is not
        // passed on to the shell. The word "held" is printed only after the lock is taken, so
        // waiting for it rules out a race with the open below. The shell then blocks in read and
        // keeps the lock in place.
        holder.start("flock", {"-n", "-o", printer.devicePath(), "-c", "echo held; read line"});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readAll(), QByteArray("held\n"));

        RecordingReporter reporter;
        SerialLink port(reporter);
        port.OpenPort("\\\\.\\COM1");
        QVERIFY(!port.isOpen());
        QCOMPARE(reporter.messages.size(), 1);
        const QString message = reporter.messages[0];
        QVERIFY2(message.startsWith("Unable to open \\\\.\\COM1\n\n"), qPrintable(message));
        QVERIFY2(message.contains(printer.devicePath()), qPrintable(message));
        QVERIFY2(message.contains("en uso por otro programa"), qPrintable(message));

        // End of input ends the shell's read, so the command finishes and flock exits, releasing
        // the device.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
    }

    // The rows vary owner, group and mode to reach each form of the advice. Joining the group is
    // advised when the group can both read and write, has a name and is not root's; the other rows
    // end in the udev rule.
    void permissionAdvice_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("groupHasName");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("advice"); // what follows the device's name

        // The rule names ttyUSB0, the kernel's name for the device, although the mapping in the
        // test goes through a by-id link. A rule matching KERNEL on the link's name would not
        // apply.
        const QString udev = " Un administrador debe darle acceso, por ejemplo con una regla de "
                             "udev en /etc/udev/rules.d/70-fiscal-console-serial.rules:\n"
                             "SUBSYSTEM==\"tty\", KERNEL==\"ttyUSB0\", TAG+=\"uaccess\"\n"
                             "y luego: sudo udevadm control --reload, y vuelva a conectar el "
                             "dispositivo.";
        QTest::newRow("group dialout may")
            << "root"
            << "dialout" << true << 0660
            << " (dueño root, grupo dialout, permisos rw-rw----). Agregue el usuario al grupo "
               "dialout (sudo usermod -aG dialout <usuario>) y vuelva a iniciar la sesión.";
        QTest::newRow("only root")
            << "root"
            << "root" << true << 0600
            << " (dueño root, grupo root, permisos rw-------). Solo puede usarlo el usuario root."
                   + udev;
        // The mode is the same as in the dialout row, but the group is root's. The text says who
        // may use the device and does not suggest joining that group.
        QTest::newRow("root and root's group")
            << "root"
            << "root" << true << 0660
            << " (dueño root, grupo root, permisos rw-rw----). Solo pueden usarlo el usuario "
               "root y el grupo root."
                   + udev;
        // Mode 0620 gives the group write without read. A serial port needs both, so the group is
        // not named among those who may use it.
        QTest::newRow("a group that may only write")
            << "root"
            << "tty" << true << 0620
            << " (dueño root, grupo tty, permisos rw--w----). Solo puede usarlo el usuario root."
                   + udev;
        // usermod could not be given a group that has no entry in the system, so the number is
        // shown and the udev rule is advised in spite of mode 0660.
        QTest::newRow("a group without a name")
            << "root"
            << "4242" << false << 0660
            << " (dueño root, grupo 4242, permisos rw-rw----). Solo pueden usarlo el usuario "
               "root y el grupo 4242."
                   + udev;
        QTest::newRow("only the group, not the owner")
            << "uucp"
            << "root" << true << 0060
            << " (dueño uucp, grupo root, permisos ---rw----). Solo puede usarlo el grupo root."
                   + udev;
        QTest::newRow("nobody") << "root"
                                << "dialout" << true << 0
                                << " (dueño root, grupo dialout, permisos ---------). Nadie puede "
                                   "leerlo y escribirlo."
                                       + udev;
        // Mode 0666 shuts nobody out, so the refusal has some other cause. The text names no one
        // who may use the device and goes straight to the rule.
        QTest::newRow("everyone, yet refused")
            << "root"
            << "root" << true << 0666 << " (dueño root, grupo root, permisos rw-rw-rw-)." + udev;
    }

    void permissionAdvice()
    {
        QFETCH(QString, owner);
        QFETCH(QString, group);
        QFETCH(bool, groupHasName);
        QFETCH(int, mode);
        QFETCH(QString, advice);
        PortMapping mapping{"/dev/serial/by-id/usb-adaptador",
                            "la clave ports/COM1 del archivo "
                            "/x.conf",
                            {}};
        const OpenFailureFacts facts{
            "\\\\.\\COM1",
            &mapping,
            OpenFailure::PermissionDenied,
            {},
            "/x.conf",
            DeviceAccess{"/dev/ttyUSB0", owner, group, groupHasName, permissions(mode)},
            {}};
        QCOMPARE(openFailureText(facts),
                 "Unable to open \\\\.\\COM1\n\nEl usuario no tiene permiso para abrir el "
                 "dispositivo /dev/serial/by-id/usb-adaptador (según la clave ports/COM1 del "
                 "archivo /x.conf)"
                     + advice);
    }

    // The same advice as above, but from a real refused open. Owner and group are those of an
    // actual device, so the pieces carry placeholders that the test fills in once it knows them.
    void permissionDenied_data()
    {
        QTest::addColumn<bool>("rootsGroup"); // else a group of the system other than root's
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("told"); // "%1": that group, "%2": the device's name
        QTest::addColumn<QStringList>("notTold");

        const QStringList administrator{"Un administrador debe darle acceso",
                                        "SUBSYSTEM==\"tty\", KERNEL==\"%2\", TAG+=\"uaccess\""};
        const QStringList noGroupAdvice{"Agregue el usuario al grupo", "usermod"};
        QTest::newRow("root:root 0600")
            << true << 0600
            << QStringList{"(dueño root, grupo root, permisos rw-------).",
                           "Solo puede usarlo el usuario root."}
                   + administrator
            << noGroupAdvice;
        QTest::newRow("root:root 0660")
            << true << 0660
            << QStringList{"Solo pueden usarlo el usuario root y el grupo root."} + administrator
            << noGroupAdvice;
        QTest::newRow("a group that may read and write")
            << false << 0660
            << QStringList{"(dueño root, grupo %1, permisos rw-rw----).",
                           "Agregue el usuario al grupo %1 (sudo usermod -aG %1 <usuario>) y "
                           "vuelva a iniciar la sesión."}
            << QStringList{"Un administrador"};
        QTest::newRow("a group that may not")
            << false << 0600 << QStringList{"Solo puede usarlo el usuario root."} + administrator
            << noGroupAdvice;
        QTest::newRow("nobody may")
            << true << 0 << QStringList{"Nadie puede leerlo y escribirlo."} + administrator
            << noGroupAdvice;
    }

    // Run as root, the test gives the device the row's group and mode and has another user open
    // it. Run as an ordinary user, it cannot give files away, so it can try just the row with mode
    // 0 and skips the others.
    void permissionDenied()
    {
        if (!anOrdinaryUserCanBeTried())
            QSKIP("running as root without setpriv: no ordinary user to try the open as");
        QFETCH(bool, rootsGroup);
        QFETCH(int, mode);
        QFETCH(QStringList, told);
        QFETCH(QStringList, notTold);
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        const QByteArray device = QFile::encodeName(printer.devicePath());
        // Holds for the rows that keep root's group. An ordinary user gets past the skip with mode
        // 0 alone, and that row has no %1 to fill in.
        QString group = "root";
        QString message;
        if (::geteuid() == 0) {
            // Root opens anything: an ordinary user opens a device of root's.
            gid_t gid = 0;
            if (!rootsGroup) {
                const std::optional<std::pair<gid_t, QString>> other = otherGroup();
                if (!other)
                    QSKIP("the system has no group other than root's and nobody's");
                std::tie(gid, group) = *other;
            }
            QVERIFY(::chown(device.constData(), 0, gid) == 0);
            QVERIFY(::chmod(device.constData(), mode_t(mode)) == 0);
            message = openAsNobody(printer.devicePath(), {});
        } else {
            // The owner is refused too once the mode allows nobody.
            if (mode != 0)
                QSKIP("only root can give a device to root");
            QVERIFY(::chmod(device.constData(), 0) == 0);
            RecordingReporter reporter;
            SerialLink port(reporter);
            port.OpenPort(printer.devicePath());
            QVERIFY(!port.isOpen());
            QCOMPARE(reporter.messages.size(), 1);
            message = reporter.messages[0];
            // Gives the owner access again before the pseudo-terminal is torn down.
            QVERIFY(::chmod(device.constData(), 0600) == 0);
        }
        QVERIFY2(message.startsWith("Unable to open " + printer.devicePath() + "\n\n"),
                 qPrintable(message));
        QVERIFY2(message.contains("El usuario no tiene permiso para abrir el dispositivo "
                                  + printer.devicePath()),
                 qPrintable(message));
        for (const QString &piece : told) {
            // The pieces are filled in by plain replacement because some have one placeholder,
            // some several and some none. %2 becomes the last part of the device's path, the form
            // in which a udev rule names it.
            const QString expected = QString(piece)
                                         .replace("%1", group)
                                         .replace("%2", QFileInfo(printer.devicePath()).fileName());
            QVERIFY2(message.contains(expected), qPrintable(expected + " not in: " + message));
        }
        for (const QString &piece : notTold)
            QVERIFY2(!message.contains(piece), qPrintable(piece + " in: " + message));
    }

    void anUnreadableSettingsFileIsNamedWithTheDefaultMapping()
    {
        if (!anOrdinaryUserCanBeTried())
            QSKIP("running as root without setpriv: no ordinary user to try the open as");
        // Where an ordinary user can reach it.
        QTemporaryDir home(QDir::rootPath() + "tmp/fiscal-console-XXXXXX");
        QVERIFY(home.isValid());
        QVERIFY(QDir().mkpath(home.path() + "/fiscal-console"));
        const QString file = home.path() + "/fiscal-console/fiscal-console.conf";
        QVERIFY(writeFile(file, "[ports]\nCOM77=/dev/ttyUSB0\n"));
        // Taking away all the bits shuts out the owner as well, so the file cannot be read when an
        // ordinary user runs the test either.
        QVERIFY(QFile::setPermissions(file, {}));
        QString message;
        if (::geteuid() == 0) {
            // Root reads any file.
            const auto traversable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                     | QFile::ReadOther | QFile::ExeOther;
            // QTemporaryDir makes its directory for the owner alone. Unless others may pass
            // through both folders, the helper would be stopped there and would not reach the
            // unreadable file itself.
            QVERIFY(QFile::setPermissions(home.path(), traversable));
            QVERIFY(QFile::setPermissions(home.path() + "/fiscal-console", traversable));
            // The helper starts with an empty environment, so the variables that lead it to the
            // settings have to be passed explicitly.
            message = openAsNobody("\\\\.\\COM77", {{"XDG_CONFIG_HOME", home.path()},
                                                    {"XDG_CONFIG_DIRS", home.path() + "/none"}});
        } else {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
            RecordingReporter reporter;
            SerialLink port(reporter);
            port.OpenPort("\\\\.\\COM77");
            QCOMPARE(reporter.messages.size(), 1);
            message = reporter.messages[0];
        }
        // The file maps COM77 to /dev/ttyUSB0. Seeing /dev/ttyS76 proves that the default was
        // used, and the message must also say which file could not be read, or the operator would
        // wonder why the setting has no effect.
        QVERIFY2(message.contains("/dev/ttyS76 (según la asignación por omisión, COM<n> = "
                                  "/dev/ttyS<n-1>; el archivo "
                                  + file + " no se pudo leer), que no existe"),
                 qPrintable(message));
    }

private:
    // Translates an octal mode, because Qt's flags have other values than the system's bits. The
    // table runs from the lowest bit up, so bit i of the mode selects entry i: 0660 sets bits 4,
    // 5, 7 and 8, which are write and read for the group and then for the owner.
    static QFileDevice::Permissions permissions(int mode)
    {
        QFileDevice::Permissions permissions;
        const QFileDevice::Permission bits[] = {
            QFile::ExeOther, QFile::WriteOther, QFile::ReadOther,
            QFile::ExeGroup, QFile::WriteGroup, QFile::ReadGroup,
            QFile::ExeOwner, QFile::WriteOwner, QFile::ReadOwner};
        for (int i = 0; i < 9; ++i) {
            if (mode & (1 << i))
                permissions |= bits[i];
        }
        return permissions;
    }

    static bool anOrdinaryUserCanBeTried()
    {
        return ::geteuid() != 0 || !QStandardPaths::findExecutable("setpriv").isEmpty();
    }

    // A group of the system that is neither root's nor nobody's.
    static std::optional<std::pair<gid_t, QString>> otherGroup()
    {
        std::optional<std::pair<gid_t, QString>> found;
        ::setgrent();
        while (const group *entry = ::getgrent()) {
            if (entry->gr_gid != 0 && entry->gr_gid != 65534 && entry->gr_name[0] != '\0') {
                // The entry lies in storage that the group functions reuse, so the name is copied
                // into a QString before endgrent is called.
                found = std::pair{entry->gr_gid, QString::fromLocal8Bit(entry->gr_name)};
                break;
            }
        }
        ::endgrent();
        return found;
    }

    // What the operator is told when an ordinary user (nobody, in no group) opens the port.
    static QString openAsNobody(const QString &name,
                                const QList<std::pair<QString, QString>> &environment)
    {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        QProcess helper;
        QProcessEnvironment variables; // nothing of root's
        for (const auto &[variable, value] : environment)
            variables.insert(variable, value);
        helper.setProcessEnvironment(variables);
        // Clearing the supplementary groups matters as much as changing the user: a group kept
        // from root could still grant access to the device and the open would not be refused.
        helper.start(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               OPEN_PORT_HELPER, name});
        // The helper must end within ten seconds with exit code 1. In any other case the text
        // returned is no valid message, so the caller's checks fail and print what went wrong.
        if (!helper.waitForFinished(10000) || helper.exitCode() != 1)
            return "the helper failed: " + QString::fromLocal8Bit(helper.readAllStandardError());
        QString message = QString::fromUtf8(helper.readAllStandardOutput());
        // The helper ends a message with a line holding "--". One such mark, at the very end,
        // means that exactly one message was reported; chop then removes its 4 characters.
        if (!message.endsWith("\n--\n") || message.count("\n--\n") != 1)
            return "not one message: " + message;
        message.chop(4);
        return message;
    }

    // Replaces the settings file for the next open; empty text means no file at all, which is how
    // rows ask for the default mapping. A failing QVERIFY here records the failure but returns
    // from this helper alone, so the calling test carries on.
    void writeSettings(const QByteArray &text)
    {
        QFile file(m_home.path() + "/fiscal-console/fiscal-console.conf");
        if (text.isEmpty()) {
            file.remove();
            return;
        }
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The bytes are flushed when the QFile goes out of scope, so the file is complete by the
        // time the caller opens a port.
        file.write(text);
    }

    // The path stays the same for the life of the test object, while init empties and rebuilds the
    // directory behind it.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
