// The real program's command line: --help and --version print and end, anything else is
// refused with status 2. None of them needs a display.

#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QString>("err");

        const QStringList help{"fiscal-console",
                               "/fiscal-console/fiscal-console.conf",
                               "/etc/xdg/fiscal-console/fiscal-console.conf",
                               "COM1=/dev/ttyUSB0",
                               "[provisioning]",
                               "url=",
                               "[firmware]",
                               "directory=",
                               "FISCAL_CONSOLE_PORTS",
                               "FISCAL_CONSOLE_SERVICE_URL",
                               "FISCAL_CONSOLE_FIRMWARE_DIR"};
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
        QTest::newRow("--version")
            << QStringList{"--version"} << 0
            << QStringList{"fiscal-console " FISCAL_PROJECT_VERSION "\n"} << "";
        QTest::newRow("unknown option") << QStringList{"--port=3"} << 2 << QStringList() << "port";
        QTest::newRow("a positional argument")
            << QStringList{"COM3"} << 2 << QStringList() << "COM3";
        QTest::newRow("help and more") << QStringList{"--help", "x"} << 2 << QStringList() << "x";
    }

    void arguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, out);
        QFETCH(QString, err);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display: the options must not need one.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(environment);
        program.start(FISCAL_CONSOLE_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        for (const QString &piece : out)
            QVERIFY2(stdOut.contains(piece), qPrintable(piece + " not in: " + stdOut));
        if (status == 0) {
            QCOMPARE(stdErr, QString());
        } else {
            QCOMPARE(stdOut, QString());
            QVERIFY2(stdErr.contains(err) && stdErr.contains("--help"), qPrintable(stdErr));
            // Short: the refusal and where to look.
            QVERIFY2(stdErr.count('\n') <= 2, qPrintable(stdErr));
        }
    }
};

// Creates a QCoreApplication, so the test needs no display either; the windowed program runs in
// its own process.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
