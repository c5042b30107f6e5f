// What the operator is told when "Abrir Puerto" fails: the console's own line, then which
// device the number maps to, why the open failed and what to do. Real files, real
// pseudo-terminals, a real second process holding the device.

#include "link/openfailure.h"
#include "link/portmapping.h"
#include "link/seriallink.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace fiscal;

class TestOpenFailure : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        QDir(m_home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_home.path() + "/fiscal-console"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home.path() + "/none"));
        qunsetenv("FISCAL_CONSOLE_PORTS");
    }

    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("told"); // pieces the second paragraph holds

        const QString file = "fiscal-console.conf";
        QTest::newRow("mapped device missing")
            << "\\\\.\\COM3" << QByteArray("[ports]\nCOM3=/dev/no-such-adapter\n")
            << QStringList{"/dev/no-such-adapter", "no existe", "ports/COM3", file, "COM3="};
        QTest::newRow("default mapping, device missing")
            << "\\\\.\\COM77" << QByteArray() << QStringList{"/dev/ttyS76", "no existe"};
        QTest::newRow("link in a directory missing")
            << "\\\\.\\COM4" << QByteArray("[ports]\ndirectory=/nonexistent/ports\n")
            << QStringList{"/nonexistent/ports/COM4", "no existe", "ports/directory"};
        QTest::newRow("malformed device setting")
            << "\\\\.\\COM3" << QByteArray("[ports]\nCOM3=ttyUSB0\n")
            << QStringList{"ports/COM3", file, "ttyUSB0", "no es valida"};
        QTest::newRow("malformed directory setting")
            << "\\\\.\\COM3" << QByteArray("[ports]\ndirectory=ports\n")
            << QStringList{"ports/directory", file, "no es valida"};
        QTest::newRow("port 0 maps to nothing")
            << "\\\\.\\COM0" << QByteArray() << QStringList{"\\\\.\\COM0", "desde 1"};
        QTest::newRow("empty port number")
            << "\\\\.\\COM" << QByteArray() << QStringList{"desde 1"};
    }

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

    void missingDeviceListsTheSystemsPorts()
    {
        PortMapping mapping{"/dev/ttyUSB3", "la clave ports/COM2 del archivo /x.conf", {}};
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

        facts.ports.clear();
        QVERIFY(openFailureText(facts).contains("ningun puerto serie"));
    }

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

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(5000));
    }

    void permissionDenied()
    {
        PseudoTerminal printer;
        QVERIFY(printer.isValid());
        const QByteArray device = QFile::encodeName(printer.devicePath());
        QString message;
        if (::geteuid() == 0) {
            // Root opens anything: an ordinary user opens a device of root's with mode 600.
            const QString setpriv = QStandardPaths::findExecutable("setpriv");
            if (setpriv.isEmpty())
                QSKIP("running as root without setpriv: no ordinary user to try the open as");
            QVERIFY(::chown(device.constData(), 0, 0) == 0);
            QVERIFY(::chmod(device.constData(), 0600) == 0);
            QProcess helper;
            helper.setProcessEnvironment(QProcessEnvironment()); // nothing of root's
            helper.start(setpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                   OPEN_PORT_HELPER, printer.devicePath()});
            QVERIFY(helper.waitForFinished(10000));
            QVERIFY2(helper.exitCode() == 1, helper.readAllStandardError());
            message = QString::fromUtf8(helper.readAllStandardOutput());
            QVERIFY2(message.endsWith("\n--\n"), qPrintable(message));
            QCOMPARE(message.count("\n--\n"), 1);
            message.chop(4);
        } else {
            // The owner is refused too once the mode allows nobody.
            QVERIFY(::chmod(device.constData(), 0) == 0);
            RecordingReporter reporter;
            SerialLink port(reporter);
            port.OpenPort(printer.devicePath());
            QVERIFY(!port.isOpen());
            QCOMPARE(reporter.messages.size(), 1);
            message = reporter.messages[0];
            QVERIFY(::chmod(device.constData(), 0600) == 0);
        }
        QVERIFY2(message.startsWith("Unable to open " + printer.devicePath() + "\n\n"),
                 qPrintable(message));
        QVERIFY2(message.contains("no tiene permiso"), qPrintable(message));
        QVERIFY2(message.contains("usermod -aG"), qPrintable(message));
        QVERIFY2(message.contains("vuelva a iniciar la sesion"), qPrintable(message));
    }

private:
    void writeSettings(const QByteArray &text)
    {
        QFile file(m_home.path() + "/fiscal-console/fiscal-console.conf");
        if (text.isEmpty()) {
            file.remove();
            return;
        }
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestOpenFailure)
#include "test_open_failure.moc"
