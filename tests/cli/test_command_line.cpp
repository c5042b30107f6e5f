// The real program's command line: --help and --version print and end, also beside Qt's
// standard options, which are left to Qt; anything else is refused with status 2, naming the
// argument as typed. None of them needs a display.

#include "support/files.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// The heading the help puts above its findings. The tests look for its absence with good settings
// and its presence with bad ones, so a change of wording in the program must be made here too, or
// the absence check proves nothing.
const QString kFindings = "La consola no pudo usar todo lo que dicen sus archivos de "
                          "configuración y sigue con lo que pudo leer:";

// The outcome of one run. A status of -1 means that the program did not start, did not end in time
// or crashed, so comparing with 0 catches these cases as well as a refusal.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// The program with its settings files under `config` (user/ and system/), as the given user.
Run runHelp(const QString &config, bool asNobody)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that the child has no display to reach even when the test runs inside a desktop
    // session.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    // Settings are looked up under these two directories by the XDG rules: the user's own first,
    // then the system's. Pointing both into the test's directory keeps the machine's real settings
    // from adding findings of their own.
    environment.insert("XDG_CONFIG_HOME", config + "/user");
    environment.insert("XDG_CONFIG_DIRS", config + "/system");
    program.setProcessEnvironment(environment);
    if (asNobody) {
        // setpriv takes on the other user and group, drops the supplementary groups and then
        // executes the program in its own place, so the exit status and output collected below are
        // the program's.
        program.start(
            QStandardPaths::findExecutable("setpriv"),
            {"--reuid=65534", "--regid=65534", "--clear-groups", FISCAL_CONSOLE_PROGRAM, "--help"});
    } else {
        program.start(FISCAL_CONSOLE_PROGRAM, {"--help"});
    }
    Run run;
    // waitForFinished is also false when the program could not be started. Returning here leaves
    // status at -1, and the QProcess destructor kills a program that is still running.
    if (!program.waitForFinished(10000) || program.exitStatus() != QProcess::NormalExit)
        return run;
    run.status = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

} // namespace

// Each test starts the built program at FISCAL_CONSOLE_PROGRAM as a child process, waits at most
// ten seconds and then judges its exit status and output. arguments() takes its cases from a
// table, with standard output and standard error checked apart. The tests of settings files go
// through runHelp(), which points the child at files written for the test. Where the environment
// is changed, it is changed in a copy given to the child, so the tests do not affect one another.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Our own Spanish, with its accents: words the help once wrote without them.
    void helpIsWrittenInSpanish()
    {
        QProcess program;
        program.start(FISCAL_CONSOLE_PROGRAM, {"--help"});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const QString help = QString::fromUtf8(program.readAllStandardOutput());
        for (const char *word : {"envía cada comando", "el tráfico", "Archivo de configuración",
                                 "imágenes", "muestra la versión",
                                 "lo lee cada vez que usa un "
                                 "valor",
                                 "man fiscal-console"})
            QVERIFY2(help.contains(QString::fromUtf8(word)), word);
        // Spellings without their accents. The spaces are part of the test: " version " does not
        // match the option --version, which has a dash before the word.
        for (const char *word :
             {"envia ", "trafico", "configuracion", "imagenes", " version ", "indico", "linea "})
            QVERIFY2(!help.contains(QString::fromUtf8(word)), word);
    }

    void arguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // Of standard output only pieces are checked: each string in "out" must occur somewhere in
        // it. An empty list goes with a refusal, where arguments() wants standard output empty.
        QTest::addColumn<QStringList>("out");
        // The refusal's first line, after "fiscal-console: ".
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
                               "FISCAL_CONSOLE_FIRMWARE_DIR",
                               "opciones estándar de Qt",
                               "-style <estilo>",
                               "-platform <plataforma[:opciones]>",
                               "-reverse",
                               "QT_*",
                               "en X11: -display <pantalla>",
                               "--sequence ARCHIVO",
                               "--keep-going"};
        // The line break belongs to the piece: without it 1.2 would also be found in the output of
        // 1.20.
        const QStringList version{"fiscal-console " FISCAL_PROJECT_VERSION "\n"};
        QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";

        // Qt's standard options, with their values, beside ours: Qt acts on them once the
        // window starts, so --version and --help still end at once, without a display.
        const QList<QStringList> qtOptions{
            {"-style", "Fusion"},
            {"--style", "Fusion"},
            {"-style=Fusion"},
            {"--style=Fusion"},
            {"-stylesheet", "/nonexistent.qss"},
            {"-stylesheet=/nonexistent.qss"},
            {"-platform", "xcb"},
            {"--platform", "offscreen"},
            {"-platformpluginpath", "/nonexistent"},
            {"-platformtheme", "gtk3"},
            {"-plugin", "evdevtouch"},
            {"-qwindowgeometry", "640x480+10+10"},
            {"-qwindowicon", "/nonexistent.png"},
            {"-qwindowtitle", "Otra consola"},
            {"-reverse"},
            {"--reverse"},
            {"-widgetcount"},
            {"-session", "1234"},
            {"-qmljsdebugger=port:3768"},
            {"-qmljsdebugger", "port:3768"},
            {"-display", ":7"},
            {"-geometry", "640x480"},
            {"-title", "Otra consola"},
            {"-icon", "/nonexistent.png"},
            {"-name", "consola"},
            {"-visual", "0x21"},
            {"-nograb"},
            {"-dograb"},
            // A value that looks like an option is the option's value, as Qt takes it.
            {"-qwindowtitle", "--bogus"},
            {"-style", "Fusion", "-reverse", "-platform", "xcb"},
        };
        // --version stands last to show that the option took exactly its own values. Were -style
        // read as having none, Fusion would be refused as a positional argument; were -reverse
        // read as having one, it would swallow --version.
        for (const QStringList &qt : qtOptions) {
            QTest::addRow("%s --version", qPrintable(qt.join(' ')))
                << qt + QStringList{"--version"} << 0 << version << "";
        }
        QTest::newRow("-v -platform xcb")
            << QStringList{"-v", "-platform", "xcb"} << 0 << version << "";
        QTest::newRow("-platform xcb --help")
            << QStringList{"-platform", "xcb", "--help"} << 0 << help << "";

        // Refused: the whole argument as typed, whatever Qt options stand around it.
        const QString unknown = QStringLiteral("opción desconocida: ");
        const QString positional = QStringLiteral("argumento no reconocido: ");
        QTest::newRow("--bogus") << QStringList{"--bogus"} << 2 << QStringList()
                                 << unknown + "--bogus";
        // One dash and several letters is still named whole: not split into -b, -o and so on.
        QTest::newRow("-bogus") << QStringList{"-bogus"} << 2 << QStringList()
                                << unknown + "-bogus";
        QTest::newRow("-x") << QStringList{"-x"} << 2 << QStringList() << unknown + "-x";
        QTest::newRow("--bogus=3")
            << QStringList{"--bogus=3"} << 2 << QStringList() << unknown + "--bogus=3";
        // The options of --sequence: alone, out of range, or without their value.
        QTest::newRow("--port=3") << QStringList{"--port=3"} << 2 << QStringList()
                                  << QStringLiteral("--port solo vale con --sequence");
        QTest::newRow("--keep-going") << QStringList{"--keep-going"} << 2 << QStringList()
                                      << QStringLiteral("--keep-going solo vale con --sequence");
        QTest::newRow("--sequence without its file")
            << QStringList{"--sequence"} << 2 << QStringList()
            << QStringLiteral("falta el valor de la opción: --sequence");
        QTest::newRow("--port without its number")
            << QStringList{"--sequence", "a.txt", "--port"} << 2 << QStringList()
            << QStringLiteral("falta el valor de la opción: --port");
        // 101 and, in the next row, 0 lie one step outside the accepted ranges 0 to 100 and 1 to
        // 100000. Nothing here creates a.txt, yet the number is what gets refused: the arguments
        // are checked before the file is opened.
        QTest::newRow("--port 101")
            << QStringList{"--sequence", "a.txt", "--port", "101"} << 2 << QStringList()
            << QStringLiteral("--port: se espera un número de 0 a "
                              "100, no 101");
        QTest::newRow("--repeat 0")
            << QStringList{"--sequence", "a.txt", "--repeat", "0"} << 2 << QStringList()
            << QStringLiteral("--repeat: se espera un número de "
                              "veces de 1 a 100000, no 0");
        QTest::newRow("--timeout=abc")
            << QStringList{"--sequence=a.txt", "--timeout=abc"} << 2 << QStringList()
            << QStringLiteral("--timeout: se esperan milisegundos, de 1 a 600000, no abc");
        QTest::newRow("--sequence and --bogus") << QStringList{"--sequence", "a.txt", "--bogus"}
                                                << 2 << QStringList() << unknown + "--bogus";
        QTest::newRow("--sequence and a positional argument")
            << QStringList{"--sequence", "a.txt", "b.txt"} << 2 << QStringList()
            << positional + "b.txt";
        // The refusal wins over --version later on the line: nothing is printed until the whole
        // line has been accepted.
        QTest::newRow("a Qt option, then --bogus")
            << QStringList{"-style", "Fusion", "--bogus", "--version"} << 2 << QStringList()
            << unknown + "--bogus";
        QTest::newRow("--help=yes")
            << QStringList{"--help=yes"} << 2 << QStringList() << unknown + "--help=yes";
        // Options of older Qt versions that Qt 6 no longer acts on.
        QTest::newRow("-fn") << QStringList{"-fn", "fixed", "--version"} << 2 << QStringList()
                             << unknown + "-fn";
        QTest::newRow("-bg") << QStringList{"-bg", "red"} << 2 << QStringList() << unknown + "-bg";
        // A joined value only where Qt reads one.
        QTest::newRow("-platform=xcb") << QStringList{"-platform=xcb", "--version"} << 2
                                       << QStringList() << unknown + "-platform=xcb";
        QTest::newRow("-reverse=1")
            << QStringList{"-reverse=1"} << 2 << QStringList() << unknown + "-reverse=1";
        // Here --version comes first and is still not acted on, because -style at the end has no
        // value.
        QTest::newRow("a Qt option without its value")
            << QStringList{"--version", "-style"} << 2 << QStringList()
            << QStringLiteral("falta el valor de la opción: -style");
        QTest::newRow("a positional argument")
            << QStringList{"COM3"} << 2 << QStringList() << positional + "COM3";
        QTest::newRow("help and more")
            << QStringList{"--help", "x"} << 2 << QStringList() << positional + "x";
        // Two dashes alone do not mark the end of the options; they are refused as an argument.
        QTest::newRow("--") << QStringList{"--"} << 2 << QStringList() << positional + "--";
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
        // For a refusal the list is empty and the loop checks nothing; the comparison with an
        // empty string below does the work.
        for (const QString &piece : out)
            QVERIFY2(stdOut.contains(piece), qPrintable(piece + " not in: " + stdOut));
        if (status == 0) {
            QCOMPARE(stdErr, QString());
        } else {
            QCOMPARE(stdOut, QString());
            // The table leaves out the prefix; the rest must match the whole first line, as in
            // "fiscal-console: opción desconocida: --bogus".
            QCOMPARE(stdErr.section('\n', 0, 0), "fiscal-console: " + err);
            QVERIFY2(stdErr.contains("--help"), qPrintable(stdErr));
            // Short: the refusal and where to look.
            QVERIFY2(stdErr.count('\n') <= 2, qPrintable(stdErr));
        }
    }

    // --help, --version and --sequence build no GUI application: no platform plugin (nor any
    // other Qt plugin) is looked for, which Qt's plugin loader would tell on standard error
    // under QT_DEBUG_PLUGINS. The platform named does not exist and there is no display.
    void loadsNoQtPlugin_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("--help") << QStringList{"--help"} << 0;
        QTest::newRow("--version") << QStringList{"--version"} << 0;
        QTest::newRow("Qt's options and --version")
            << QStringList{"-style", "Fusion", "-platform", "xcb", "--version"} << 0;
        // Status 2 comes from the missing file, so the run gets as far as reading the sequence
        // without needing a printer.
        QTest::newRow("--sequence, file missing")
            << QStringList{"--sequence", "/nonexistent/steps.txt"} << 2;
    }

    void loadsNoQtPlugin()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // With this name a GUI application cannot start: Qt ends the process with an abort, which
        // the exit status checks below would show.
        environment.insert("QT_QPA_PLATFORM", "nonexistent");
        environment.insert("QT_DEBUG_PLUGINS", "1");
        program.setProcessEnvironment(environment);
        program.start(FISCAL_CONSOLE_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(!stdErr.contains("qt.core.plugin") && !stdErr.contains("plugin"),
                 qPrintable(stdErr));
    }

    void helpShowsTheSettingsFindings()
    {
        QTemporaryDir config;
        QVERIFY(config.isValid());
        // The program looks for fiscal-console/fiscal-console.conf below each XDG directory, so
        // the paths must follow the user/ and system/ names that runHelp() sets.
        const QString user = config.path() + "/user/fiscal-console/fiscal-console.conf";
        const QString system = config.path() + "/system/fiscal-console/fiscal-console.conf";
        QVERIFY(QDir().mkpath(config.path() + "/user/fiscal-console"));
        QVERIFY(QDir().mkpath(config.path() + "/system/fiscal-console"));

        QVERIFY(writeFile(user, "[ports]\nCOM1=/dev/ttyUSB0\n"));
        Run run = runHelp(config.path(), false);
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.out.contains(kFindings), qPrintable(run.out));

        QVERIFY(writeFile(user, "[Ports]\nCOM1=/dev/ttyUSB0\n"));
        QVERIFY(writeFile(system, "[provisioning]\nurl http://h\n"));
        run = runHelp(config.path(), false);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
        // endsWith fixes the layout as well as the words: the findings close the help, the user's
        // file comes before the system's, and each finding is indented under its file's path.
        QVERIFY2(run.out.endsWith("\n\n" + kFindings + "\n\n" + user
                                  + ":\n  línea 1: la sección [Ports] no es conocida y sus claves "
                                    "no se usan; ¿quiso decir [ports]?\n"
                                  + system
                                  + ":\n  línea 2: \"url http://h\" no tiene la forma "
                                    "clave=valor y no se usa.\n"),
                 qPrintable(run.out));
    }

    void helpShowsAnUnreadableSettingsFile()
    {
        // Root reads any file: the program runs as an ordinary user, who may enter the
        // directories but not read the file.
        const bool asNobody = ::geteuid() == 0;
        // The check is made before anything is created; without setpriv a run by root would read
        // the file and find nothing wrong.
        if (asNobody && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("runs as root and cannot run as another user");
        // A place under the root's tmp, not QDir::tempPath(): that one follows TMPDIR, which may
        // lie in a directory that another user cannot enter.
        QTemporaryDir config(QDir::rootPath() + "tmp/fiscal-console-XXXXXX");
        QVERIFY(config.isValid());
        const QString user = config.path() + "/user/fiscal-console/fiscal-console.conf";
        QVERIFY(QDir().mkpath(config.path() + "/user/fiscal-console"));
        QVERIFY(writeFile(user, "[ports]\nCOM1=/dev/ttyUSB0\n"));
        // No permission at all, taken away after the content is written. The owner cannot read it
        // either, so the test also works when run by an ordinary user.
        QVERIFY(QFile::setPermissions(user, {}));
        // QTemporaryDir gives its directory to the owner alone. Without entry for others the
        // program could not reach the file at all, and the test would no longer be about an
        // unreadable file. The owner keeps write permission, which removing the directory at the
        // end needs.
        const auto enterable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                               | QFile::ReadOther | QFile::ExeOther;
        for (const QString &directory :
             {config.path(), config.path() + "/user", config.path() + "/user/fiscal-console"})
            QVERIFY(QFile::setPermissions(directory, enterable));

        const Run run = runHelp(config.path(), asNobody);
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.contains(kFindings + "\n\n" + user
                                  + ":\n  no se pudo leer el archivo (sin permiso de lectura); no "
                                    "se usa ninguno de sus valores.\n"),
                 qPrintable(run.out + run.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
