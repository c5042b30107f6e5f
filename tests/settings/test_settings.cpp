// The settings as the console reads them: real files in a scratch XDG_CONFIG_HOME (the
// user's) and XDG_CONFIG_DIRS (the system-wide one), and the environment variables.

#include "settings/settings.h"
#include "support/ordinaryuser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

using namespace fiscal;
using Findings = QList<settings::Finding>;
// Makes the list known to the meta-type system, through which addColumn() and QFETCH carry it in
// the rows of findings().
Q_DECLARE_METATYPE(Findings)

namespace {

// The variables init() clears. One that the settings read but that is absent here would let the
// environment of whoever runs the tests change the results.
const QByteArray kVariables[] = {settings::kPortsVariable, settings::kServiceUrlVariable,
                                 settings::kFirmwareDirVariable};

} // namespace

// Each test writes its files and variables first and then calls the settings functions. All tests
// run in one process with the same paths, so they count on a lookup seeing the files and the
// environment as they are at that moment.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        // Removes the root as well as its content; the mkpath() calls below make it again under
        // the same path, which m_root still holds.
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(userDir()));
        QVERIFY(QDir().mkpath(systemDir()));
        // These name the parents of userDir() and systemDir(): the "fiscal-console" part of the
        // path is added by the settings code. Pointing both at the scratch root keeps the real
        // configuration of the machine out of the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path() + "/user"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root.path() + "/system"));
        for (const QByteArray &variable : kVariables)
            qunsetenv(variable.constData());
    }

    void userFileIsUnderXdgConfigHome()
    {
        QCOMPARE(settings::userFile(), userDir() + "/fiscal-console.conf");
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("user");     // empty: no file
        QTest::addColumn<QByteArray>("system");   // empty: no file
        QTest::addColumn<QByteArray>("variable"); // set to "value" of the variable column
        QTest::addColumn<QByteArray>("variableValue");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from"); // variable, user, system or nothing

        const QByteArray url = settings::kServiceUrlVariable;
        const QByteArray firmware = settings::kFirmwareDirVariable;
        const QString urlKey = settings::kServiceUrlKey;
        const QString firmwareKey = settings::kFirmwareDirKey;
        // Nothing set gives an empty text and isSet() false, unlike the last row, where the text
        // is empty but set.
        QTest::newRow("no file at all")
            << QByteArray() << QByteArray() << url << QByteArray() << urlKey << ""
            << "nothing";
        QTest::newRow("url from the user's file")
            << QByteArray("[provisioning]\nurl=http://127.0.0.1:8080\n") << QByteArray() << url
            << QByteArray() << urlKey << "http://127.0.0.1:8080"
            << "user";
        QTest::newRow("url from the system-wide file")
            << QByteArray() << QByteArray("[provisioning]\nurl=https://claves.ejemplo\n") << url
            << QByteArray() << urlKey << "https://claves.ejemplo"
            << "system";
        QTest::newRow("the user's file wins") << QByteArray("[provisioning]\nurl=http://mio\n")
                                              << QByteArray("[provisioning]\nurl=http://todos\n")
                                              << url << QByteArray() << urlKey << "http://mio"
                                              << "user";
        // The search goes on key by key: the user's file exists and is valid, but says nothing of
        // the url, so the system-wide file is asked.
        QTest::newRow("a file without the key gives way")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n")
            << QByteArray("[provisioning]\nurl=http://todos\n") << url << QByteArray() << urlKey
            << "http://todos"
            << "system";
        QTest::newRow("the variable wins over the file")
            << QByteArray("[provisioning]\nurl=http://archivo\n") << QByteArray() << url
            << QByteArray("http://variable") << urlKey << "http://variable"
            << "variable";
        // QByteArray("") is empty but not null, so lookup() does set the variable, to nothing. The
        // rows with QByteArray() leave it unset.
        QTest::newRow("an empty variable gives way")
            << QByteArray("[provisioning]\nurl=http://archivo\n") << QByteArray() << url
            << QByteArray("") << urlKey << "http://archivo"
            << "user";
        QTest::newRow("firmware directory from the file")
            << QByteArray("[firmware]\ndirectory=/srv/fw\n") << QByteArray() << firmware
            << QByteArray() << firmwareKey << "/srv/fw"
            << "user";
        QTest::newRow("firmware directory from the variable")
            << QByteArray("[firmware]\ndirectory=/srv/fw\n") << QByteArray() << firmware
            << QByteArray("/opt/fw") << firmwareKey << "/opt/fw"
            << "variable";
        // QSettings' INI format would split an unquoted value at its commas into a list; here the
        // value has to come back as one string.
        QTest::newRow("a value with commas is kept whole")
            << QByteArray("[provisioning]\nurl=http://h/a,b\n") << QByteArray() << url
            << QByteArray() << urlKey << "http://h/a,b"
            << "user";
        QTest::newRow("a value with \", \" is read as written")
            << QByteArray("[firmware]\ndirectory=/srv/fw, 1\n") << QByteArray() << firmware
            << QByteArray() << firmwareKey << "/srv/fw, 1"
            << "user";
        // Only the outer quotes go. The space before the closing one stays, which is how a value
        // can end in a space.
        QTest::newRow("quotes around the whole value go")
            << QByteArray("[firmware]\ndirectory=\"/srv/fw, 1 \"\n") << QByteArray() << firmware
            << QByteArray() << firmwareKey << "/srv/fw, 1 "
            << "user";
        // The spaces around "=" and at the end of the line are dropped. The file holds a single
        // backslash, which escapes nothing, and the ";" starts no comment in the middle of a line.
        QTest::newRow("backslashes and semicolons are part of the value")
            << QByteArray("[provisioning]\nurl = http://h/a\\b;c \n") << QByteArray() << url
            << QByteArray() << urlKey << "http://h/a\\b;c"
            << "user";
        QTest::newRow("the last line with the key wins")
            << QByteArray("[provisioning]\nurl=http://primero\nurl=http://segundo\n")
            << QByteArray() << url << QByteArray() << urlKey << "http://segundo"
            << "user";
        QTest::newRow("lines ended by CR LF")
            << QByteArray("[provisioning]\r\nurl=http://h\r\n") << QByteArray() << url
            << QByteArray() << urlKey << "http://h"
            << "user";
        // Section names are compared with their case, so [Provisioning] gives nothing and the
        // system-wide file answers.
        QTest::newRow("a key under an unknown section is not used")
            << QByteArray("[Provisioning]\nurl=http://mio\n")
            << QByteArray("[provisioning]\nurl=http://todos\n") << url << QByteArray() << urlKey
            << "http://todos"
            << "system";
        QTest::newRow("a key outside every section is not used")
            << QByteArray("url=http://mio\n") << QByteArray() << url << QByteArray() << urlKey << ""
            << "nothing";
        QTest::newRow("an empty value is set and empty")
            << QByteArray("[provisioning]\nurl=\n") << QByteArray("[provisioning]\nurl=http://t\n")
            << url << QByteArray() << urlKey << ""
            << "user";
    }

    void lookup()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, variableValue);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, from);
        write(userDir(), user);
        write(systemDir(), system);
        // Tests for null, not for empty, so that the row with an empty variable really sets one.
        if (!variableValue.isNull())
            qputenv(variable.constData(), variableValue);

        const settings::Value value = settings::lookup(variable.constData(), key);
        QCOMPARE(value.text, text);
        // isSet() depends on where the value was found and not on its text, which may be empty.
        QCOMPARE(value.isSet(), from != "nothing");
        QCOMPARE(!value.variable.isEmpty(), from == "variable");
        // Only a value from a file carries a file and a key to check; one from the environment
        // names its variable instead.
        if (from == "user" || from == "system") {
            QCOMPARE(value.file,
                     (from == "user" ? userDir() : systemDir()) + "/fiscal-console.conf");
            QCOMPARE(value.key, key);
        }
        // The two named lookups are the same lookups.
        if (key == settings::kServiceUrlKey)
            QCOMPARE(settings::serviceUrl().text, text);
        else
            QCOMPARE(settings::firmwareDirectory().text, text);
    }

    void portSetting_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");

        using Kind = settings::PortSetting::Kind;
        // The number is passed without its prefix: "1" is looked up as the key COM1 of [ports].
        QTest::newRow("nothing set")
            << QByteArray() << QByteArray() << QByteArray() << "1" << int(Kind::None) << "";
        QTest::newRow("a device for the number")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n") << QByteArray() << QByteArray() << "1"
            << int(Kind::Device) << "/dev/ttyUSB0";
        QTest::newRow("another number is not mapped")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n") << QByteArray() << QByteArray() << "2"
            << int(Kind::None) << "";
        // For a directory the text is the directory itself; it doesn't include the port's number.
        QTest::newRow("a directory of links")
            << QByteArray("[ports]\ndirectory=/srv/ports\n") << QByteArray() << QByteArray() << "5"
            << int(Kind::Directory) << "/srv/ports";
        // The directory line comes first in the file and still loses, so it is the kind of key
        // that decides and not the order of the lines.
        QTest::newRow("the number wins over the directory in one file")
            << QByteArray("[ports]\ndirectory=/srv/ports\nCOM5=/dev/ttyACM0\n") << QByteArray()
            << QByteArray() << "5" << int(Kind::Device) << "/dev/ttyACM0";
        // The file comes before the kind of key: whatever the user's file says about the port,
        // even just a directory, is taken before the system-wide file is asked for COM5.
        QTest::newRow("the user's directory wins over the system's number")
            << QByteArray("[ports]\ndirectory=/home/ports\n")
            << QByteArray("[ports]\nCOM5=/dev/ttyS4\n") << QByteArray() << "5"
            << int(Kind::Directory) << "/home/ports";
        QTest::newRow("the system-wide file")
            << QByteArray() << QByteArray("[ports]\nCOM12=/dev/ttyUSB1\n") << QByteArray() << "12"
            << int(Kind::Device) << "/dev/ttyUSB1";
        // The variable always means a directory, and it beats even an exact COM1 in the user's
        // file.
        QTest::newRow("the variable wins")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n") << QByteArray()
            << QByteArray("/tmp/links") << "1" << int(Kind::Directory) << "/tmp/links";
    }

    void portSetting()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, variable);
        QFETCH(QString, number);
        QFETCH(int, kind);
        QFETCH(QString, text);
        write(userDir(), user);
        write(systemDir(), system);
        if (!variable.isEmpty())
            qputenv(settings::kPortsVariable, variable);

        const settings::PortSetting setting = settings::portSetting(number);
        QCOMPARE(int(setting.kind), kind);
        QCOMPARE(setting.value.text, text);
    }

    void malformedValueNamesFileAndKey()
    {
        write(userDir(), "[provisioning]\nurl=ftp://claves\n");
        const settings::Value value = settings::serviceUrl();
        const QString message = settings::malformedMessage(value, QStringLiteral("se espera http"));
        QVERIFY2(message.contains(settings::userFile()), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("provisioning/url")), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("ftp://claves")), qPrintable(message));

        // The file is still there with its bad url. As the variable wins, the message has to blame
        // the variable and leave the file out, or the user would mend the wrong place.
        qputenv(settings::kServiceUrlVariable, "claves");
        const QString fromVariable =
            settings::malformedMessage(settings::serviceUrl(), QStringLiteral("se espera http"));
        QVERIFY2(fromVariable.contains(QLatin1String(settings::kServiceUrlVariable)),
                 qPrintable(fromVariable));
        QVERIFY2(!fromVariable.contains(settings::userFile()), qPrintable(fromVariable));
    }

    // A value is quoted at most 200 characters, then "…".
    void aLongValueIsQuotedShort()
    {
        // The file comes to 1000020 bytes, under the limit of 1048576, so it is read and only the
        // quoting shortens the value.
        write(userDir(), "[provisioning]\nurl=" + QByteArray(1000 * 1000, 'u') + "\n");
        const QString message =
            settings::malformedMessage(settings::serviceUrl(), QStringLiteral("se espera http"));
        QVERIFY2(message.contains("\"" + QString(200, QLatin1Char('u')) + u'…' + "\""),
                 qPrintable(message.left(400)));
        // 200 characters of value leave 400 for the path, the key and the wording around them.
        QVERIFY2(message.size() < 600, QByteArray::number(message.size()));
    }

    void aFileThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a directory") << "directory"
                                     << "es un directorio";
        QTest::newRow("a named pipe, never waited on") << "fifo"
                                                       << "es una tubería con nombre (FIFO)";
        QTest::newRow("a link in a loop") << "loop"
                                          << "es un enlace simbólico que forma un ciclo";
        QTest::newRow("a link to nothing") << "dangling"
                                           << "es un enlace simbólico a un archivo que no existe";
        // The limit is 1024 * 1024 = 1048576 bytes, and this file has one more.
        QTest::newRow("a byte over the megabyte")
            << "large"
            << "mide 1048577 bytes, más que el límite de 1048576 bytes";
        // 50 * 1024 * 1024 = 52428800; the message gives the file's real size.
        QTest::newRow("fifty megabytes, not read")
            << "huge"
            << "mide 52428800 bytes, más que el límite de 1048576 bytes";
    }
    // Whatever stands where the user's file should be, and cannot be read as one, is a finding
    // that names the file and says what it is; the console goes on with the system-wide file.
    void aFileThatCannotBeRead()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString user = settings::userFile();
        const QByteArray name = QFile::encodeName(user);
        // A good system-wide file, so that the last check can tell "goes on with the other file"
        // from "found nothing".
        write(systemDir(), "[provisioning]\nurl=http://todos\n");
        if (kind == "directory") {
            QVERIFY(QDir().mkpath(user));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "loop") {
            // Two links that point at each other. The first can be made before its target exists,
            // because a symbolic link only stores a name.
            QVERIFY(QFile::link(user + ".otro", user));
            QVERIFY(QFile::link(user, user + ".otro"));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(user + ".nada", user));
        } else {
            QFile file(user);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A valid setting first: none of a file that is not read may count.
            file.write("[provisioning]\nurl=http://mio\n");
            // resize() stretches the file past the text just written, so no large buffer has to be
            // built.
            QVERIFY(file.resize(kind == "large" ? settings::kMaxFileBytes + 1
                                                : qint64(50) * 1024 * 1024));
        }

        const QList<settings::FileFindings> checked = settings::checkFiles();
        // Only files with something to report are listed; the system-wide file is clean and
        // doesn't appear.
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked[0].file, user);
        const Findings expected{
            {0, "no se pudo leer el archivo (" + reason + "); no se usa ninguno de sus valores"}};
        QCOMPARE(checked[0].findings, expected);
        QVERIFY(settings::findingsText(checked).contains(user + ":\n  no se pudo leer"));
        // Even a link to nothing or a link in a loop counts as existing: something stands at that
        // name. value(0) gives an empty string for an empty list, so a failure shows as a mismatch
        // and not as an assertion.
        QCOMPARE(settings::existingFiles().value(0), user);
        QCOMPARE(settings::unreadableFiles(), QStringList{user});
        QCOMPARE(settings::serviceUrl().text, QStringLiteral("http://todos"));
    }

    // A file of exactly the bound is read like any other.
    void aFileOfTheBoundIsRead()
    {
        QByteArray text = "[provisioning]\nurl=http://mio\n";
        // The setting takes 30 bytes, and the "#" and the line end 2 more, so 1048576 - 30 - 2 =
        // 1048544 letters fill the file to the limit. They form a comment line, which gives no
        // finding.
        text += "#" + QByteArray(settings::kMaxFileBytes - text.size() - 2, 'x') + "\n";
        QCOMPARE(qint64(text.size()), settings::kMaxFileBytes);
        write(userDir(), text);
        QCOMPARE(settings::checkFiles().size(), 0);
        QCOMPARE(settings::serviceUrl().text, QStringLiteral("http://mio"));
    }

    void aControlCharacterInAValue_data()
    {
        QTest::addColumn<QByteArray>("character");
        QTest::addColumn<QString>("codePoint");
        // Built from a count and a character, because a QByteArray made from the literal "\0"
        // would end at the NUL and be empty.
        QTest::newRow("NUL") << QByteArray(1, '\0') << "U+0000";
        QTest::newRow("tab") << QByteArray("\t") << "U+0009";
        // A CR right before the LF belongs to the end of the line and is accepted; this one stands
        // inside the value.
        QTest::newRow("carriage return inside the line") << QByteArray("\r") << "U+000D";
        QTest::newRow("escape") << QByteArray("\x1b") << "U+001B";
        QTest::newRow("DEL") << QByteArray("\x7f") << "U+007F";
        // Two bytes in the file but one character once decoded, so the check has to look at code
        // points and not at bytes.
        QTest::newRow("C1 control in UTF-8") << QByteArray("\xc2\x85") << "U+0085";
    }
    // A device path with a control character in it would open another device than the one it
    // shows (the system reads a path up to its NUL): the value is a finding at start-up and,
    // when the port is used, a malformed value; it is never used, nor is the next file's.
    void aControlCharacterInAValue()
    {
        QFETCH(QByteArray, character);
        QFETCH(QString, codePoint);
        // The character lands in the middle of the path, where trimming the ends of the value
        // can't remove it.
        write(userDir(), "[ports]\nCOM2=/dev/tty" + character + "USB0\n");
        write(systemDir(), "[ports]\nCOM2=/dev/ttyS9\n");

        const QList<settings::FileFindings> checked = settings::checkFiles();
        QCOMPARE(checked.size(), 1);
        const Findings expected{{2, "el valor de la clave COM2 de [ports] tiene un carácter de "
                                    "control ("
                                        + codePoint + ") y no se usa"}};
        QCOMPARE(checked[0].findings, expected);

        // The port still counts as mapped by the user's file, so COM2 doesn't fall through to
        // /dev/ttyS9. Whoever uses a setting has to look at value.problem before using its text.
        const settings::PortSetting setting = settings::portSetting("2");
        QCOMPARE(int(setting.kind), int(settings::PortSetting::Kind::Device));
        QCOMPARE(setting.value.file, settings::userFile());
        QCOMPARE(setting.value.problem, "tiene un carácter de control (" + codePoint + ")");
        // The value's own problem takes the place of the expectation passed in, which is why "se
        // espera una ruta" must not appear.
        const QString message = settings::malformedMessage(setting.value, "se espera una ruta");
        QVERIFY2(message.contains("ports/COM2") && message.contains(settings::userFile())
                     && message.contains("(tiene un carácter de control (" + codePoint + ")).")
                     && !message.contains("se espera una ruta"),
                 qPrintable(message));
        // Quoted with "?" in its place, so that the message shows where it is.
        QVERIFY2(message.contains("\"/dev/tty?USB0\"") || message.contains("\"/dev/tty\tUSB0\""),
                 qPrintable(message));
    }

    void aControlCharacterInAVariable()
    {
        // The escape ends at the dot, which is no hexadecimal digit; a letter from a to f there
        // would be taken as part of it.
        qputenv(settings::kServiceUrlVariable, "http://claves\x1b.example");
        const settings::Value value = settings::serviceUrl();
        QCOMPARE(value.variable, QLatin1String(settings::kServiceUrlVariable));
        QCOMPARE(value.problem, QStringLiteral("tiene un carácter de control (U+001B)"));
    }

    void aGarbledFileIsNoCrash()
    {
        // The length is given because the text starts with a NUL and would otherwise count as
        // empty. The 26 bytes hold stray brackets, a lone "=", a section left open and a key
        // without a value.
        write(userDir(), QByteArray("\x00\xff[[[\n=\n[provisioning\nurl\n", 26));
        // Only that the call returns matters here; what it returns is left open.
        const settings::Value value = settings::serviceUrl();
        Q_UNUSED(value);
        QCOMPARE(int(settings::portSetting("1").kind), int(settings::PortSetting::Kind::None));
    }

    void findings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Findings>("expected");

        // Covers what must stay silent: both comment signs, blank lines, spaces around "=", a port
        // number 0, an empty url and a comma in a value.
        QTest::newRow("nothing to say")
            << QByteArray("; comentario\n# otro\n\n[ports]\nCOM1=/dev/ttyUSB0\ndirectory=/p\n"
                          "COM12 = /dev/ttyS3\nCOM0=/dev/x\n[provisioning]\nurl=\n"
                          "[firmware]\ndirectory=/srv/fw, 1\n")
            << Findings{};
        QTest::newRow("CR LF and spaces")
            << QByteArray("  [ports]  \r\n\tCOM1 = /dev/ttyUSB0\r\n") << Findings{};
        // One finding for the section is enough: the COM1 line below it gets none of its own, as
        // the message already says that its keys are not used.
        QTest::newRow("a section in capitals")
            << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n")
            << Findings{{1, "la sección [Ports] no es conocida y sus claves no se usan; ¿quiso "
                            "decir [ports]?"}};
        // The suggestion goes beyond spelling: a Spanish name is matched to the section it stands
        // for.
        QTest::newRow("a section in Spanish")
            << QByteArray("[puertos]\nCOM1=/dev/ttyUSB0\n")
            << Findings{{1, "la sección [puertos] no es conocida y sus claves no se usan; "
                            "¿quiso decir [ports]?"}};
        // With no name close enough to suggest, the message lists the known sections instead of
        // guessing.
        QTest::newRow("a section like no other")
            << QByteArray("[General]\nx=1\n")
            << Findings{{1, "la sección [General] no es conocida y sus claves no se usan (las "
                            "secciones conocidas son [ports], [provisioning] y [firmware])"}};
        QTest::newRow("a line without =")
            << QByteArray("[ports]\nCOM1 /dev/ttyUSB0\n")
            << Findings{{2, "\"COM1 /dev/ttyUSB0\" no tiene la forma clave=valor y no se usa"}};
        QTest::newRow("a line without a key")
            << QByteArray("[ports]\n=/dev/ttyUSB0\n")
            << Findings{{2, "\"=/dev/ttyUSB0\" no tiene clave antes de \"=\" y no se usa"}};
        // The broken header also ends [ports]. The url below it belongs to no section and gets no
        // finding of its own until the next header.
        QTest::newRow("a section left open")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n[provisioning\nurl=http://h\n")
            << Findings{{3, "\"[provisioning\" no tiene la forma [sección]; las claves que le "
                            "siguen no se usan hasta la próxima sección"}};
        QTest::newRow("a port key in small letters")
            << QByteArray("[ports]\ncom1=/dev/ttyUSB0\n")
            << Findings{{2, "la clave com1 de [ports] no es conocida y no se usa; ¿quiso decir "
                            "COM1?"}};
        // COM01 is not taken as another way to write COM1, so it maps nothing; the message offers
        // the form without the zero.
        QTest::newRow("a port number with a leading zero")
            << QByteArray("[ports]\nCOM01=/dev/ttyUSB0\n")
            << Findings{{2, "la clave COM01 de [ports] no es conocida y no se usa; ¿quiso "
                            "decir COM1?"}};
        QTest::newRow("a key misspelt")
            << QByteArray("[firmware]\ndirectorio=/srv/fw\n")
            << Findings{{2, "la clave directorio de [firmware] no es conocida y no se usa; "
                            "¿quiso decir directory?"}};
        // A key that is right elsewhere is traced to its section, so the user learns that the line
        // is misplaced and not misspelt.
        QTest::newRow("a key of another section")
            << QByteArray("[ports]\nurl=http://h\n")
            << Findings{{2, "la clave url de [ports] no es conocida y no se usa; ¿quiso decir "
                            "url en [provisioning]?"}};
        // The wording follows the number of known keys: singular for the one of [provisioning],
        // plural in the next row for [ports].
        QTest::newRow("a key like no other, one known")
            << QByteArray("[provisioning]\nservidor=http://h\n")
            << Findings{{2, "la clave servidor de [provisioning] no es conocida y no se usa "
                            "(la clave de [provisioning] es url)"}};
        QTest::newRow("a key like no other, two known")
            << QByteArray("[ports]\nvelocidad=9600\n")
            << Findings{{2, "la clave velocidad de [ports] no es conocida y no se usa (las "
                            "claves de [ports] son COM<n> y directory)"}};
        QTest::newRow("a key before every section")
            << QByteArray("url=http://h\n[provisioning]\n")
            << Findings{{1, "la clave url está fuera de toda sección y no se usa; ¿quiso decir "
                            "url en [provisioning]?"}};
        // As directory exists in two sections, both are offered.
        QTest::newRow("a key of two sections before every section")
            << QByteArray("directory=/x\n")
            << Findings{{1, "la clave directory está fuera de toda sección y no se usa; ¿quiso "
                            "decir directory en [ports] o [firmware]?"}};
        QTest::newRow("an unknown key before every section")
            << QByteArray("\nclave=1\n")
            << Findings{{2, "la clave clave está fuera de toda sección y no se usa (las claves "
                            "van en [ports], [provisioning] o [firmware])"}};
        QTest::newRow("a key twice")
            << QByteArray("[provisioning]\nurl=http://a\n[provisioning]\nurl=http://b\n")
            << Findings{{4, "la clave url de [provisioning] ya está en la línea 2; vale la de "
                            "esta línea"}};
        // The line has 71 characters. The first 60 are shown, the control character as "?" and 59
        // of the 70 letters, and then "…".
        QTest::newRow("control characters and a long line are shown short")
            << QByteArray("[ports]\n\x01" + QByteArray(70, 'x') + "\n")
            << Findings{{2, "\"?" + QString(59, 'x')
                                + "…\" no tiene la forma clave=valor y no "
                                  "se usa"}};
        QTest::newRow("one finding per line, in order, each with its number")
            << QByteArray("[Ports]\nCOM1=/dev/ttyUSB0\n\n[ports]\nCOM2 /dev/ttyUSB1\n"
                          "[provisioning]\nurl=http://h\nuri=http://i\n")
            << Findings{{1, "la sección [Ports] no es conocida y sus claves no se usan; ¿quiso "
                            "decir [ports]?"},
                        {5, "\"COM2 /dev/ttyUSB1\" no tiene la forma clave=valor y no se usa"},
                        {8, "la clave uri de [provisioning] no es conocida y no se usa; "
                            "¿quiso decir url?"}};
    }

    void findings()
    {
        QFETCH(QByteArray, file);
        QFETCH(Findings, expected);
        const Findings found = settings::findings(file);
        // The common part is compared before the sizes, so that a failure shows the first line or
        // text that differs and not just two counts.
        for (qsizetype i = 0; i < std::min(found.size(), expected.size()); ++i) {
            QCOMPARE(found[i].line, expected[i].line);
            QCOMPARE(found[i].problem, expected[i].problem);
        }
        QCOMPARE(found.size(), expected.size());
    }

    void theShippedExampleHasNoFindings()
    {
        // The example's path comes in as a macro. The test ties the example to the parser: a
        // section or key renamed in only one of them fails here.
        QFile example(FISCAL_SETTINGS_EXAMPLE);
        QVERIFY(example.open(QIODevice::ReadOnly));
        QCOMPARE(settings::findings(example.readAll()), Findings{});
    }

    void goesOnWithWhatItCouldRead()
    {
        // One good value among bad lines: the unknown section and the line without "=" cost only
        // themselves, and the url after them is still used.
        write(userDir(),
              "[Ports]\nCOM1=/dev/ttyUSB0\nsin igual\n[provisioning]\nurl=http://sigue\n");
        write(systemDir(), "[ports]\nCOM1=/dev/ttyS9\n");
        // The url comes from the damaged file, while COM1, lost with its [Ports] section, comes
        // from the system-wide one.
        QCOMPARE(settings::serviceUrl().text, QStringLiteral("http://sigue"));
        QCOMPARE(settings::portSetting("1").value.text, QStringLiteral("/dev/ttyS9"));
    }

    void checkFilesNamesEachFileAndLine()
    {
        write(userDir(), "[Ports]\nCOM1=/dev/ttyUSB0\n");
        write(systemDir(), "[provisioning]\nurl http://h\n");
        const QList<settings::FileFindings> checked = settings::checkFiles();
        // The user's file is listed first, in the order in which the files are searched.
        QCOMPARE(checked.size(), 2);
        QCOMPARE(checked[0].file, settings::userFile());
        QCOMPARE(checked[0].findings.size(), 1);
        QCOMPARE(checked[0].findings[0].line, 1);
        QCOMPARE(checked[1].file, systemDir() + "/fiscal-console.conf");
        QCOMPARE(checked[1].findings.size(), 1);
        QCOMPARE(checked[1].findings[0].line, 2);

        // The text is an opening sentence, a blank line and then each file with its findings
        // indented. A finding that ends in "?" is left as it is; the other gets a full stop.
        QCOMPARE(settings::findingsText(checked),
                 "La consola no pudo usar todo lo que dicen sus archivos de configuración y "
                 "sigue con lo que pudo leer:\n\n"
                     + settings::userFile()
                     + ":\n  línea 1: la sección [Ports] no es conocida y sus claves no se "
                       "usan; ¿quiso decir [ports]?\n"
                     + systemDir()
                     + "/fiscal-console.conf:\n  línea 2: \"url http://h\" no tiene la forma "
                       "clave=valor y no se usa.\n");
    }

    void cleanAndMissingFilesAreNoFindings()
    {
        // At this point neither file exists, and a missing file is no finding. The check is made
        // again below with a valid file.
        QCOMPARE(settings::checkFiles().size(), 0);
        // No findings give an empty text, so a caller can tell from it that there is nothing to
        // show.
        QCOMPARE(settings::findingsText({}), QString());
        write(userDir(), "[ports]\nCOM1=/dev/ttyUSB0\n");
        QCOMPARE(settings::checkFiles().size(), 0);
    }

    void aFileOfGarbageGivesAShortText()
    {
        QByteArray garbage;
        // No line has an "=" or a section header, so each of the 200 becomes a finding.
        for (int i = 0; i < 200; ++i)
            garbage += "basura " + QByteArray::number(i) + '\n';
        write(userDir(), garbage);
        const QList<settings::FileFindings> checked = settings::checkFiles();
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked[0].findings.size(), 200);
        const QString text = settings::findingsText(checked);
        // checkFiles() keeps all 200 findings, and only the text is cut: 15 are shown and 200 - 15
        // = 185 counted. With two line ends for the opening, one for the file and one for the
        // count, that makes 19, below the 25 allowed.
        QVERIFY2(text.count('\n') < 25, qPrintable(text));
        QVERIFY2(text.endsWith("  ... y 185 más.\n"), qPrintable(text));
    }

    void anUnreadableFileIsReported()
    {
        // Root reads any file: the file is refused to an ordinary user.
        RUN_AS_ORDINARY_USER();
        write(userDir(), "[provisioning]\nurl=http://mio\n");
        write(systemDir(), "[provisioning]\nurl=http://todos\n");
        // An empty set takes every permission away, the owner's too. The file can still be seen in
        // its directory but not opened.
        QVERIFY(QFile::setPermissions(settings::userFile(), {}));

        const QList<settings::FileFindings> checked = settings::checkFiles();
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked[0].file, settings::userFile());
        const Findings unreadable{{0, "no se pudo leer el archivo (sin permiso de lectura); no "
                                      "se usa ninguno de sus valores"}};
        QCOMPARE(checked[0].findings, unreadable);
        QVERIFY2(settings::findingsText(checked).contains(settings::userFile()
                                                          + ":\n  no se pudo leer el archivo"),
                 qPrintable(settings::findingsText(checked)));
        // The console goes on with the other file.
        QCOMPARE(settings::serviceUrl().text, QStringLiteral("http://todos"));
    }

    void aFileInADirectoryThatCannotBeEnteredIsReported()
    {
        RUN_AS_ORDINARY_USER();
        write(userDir(), "[provisioning]\nurl=http://mio\n");
        // Without permission to enter the directory, the file can't even be looked up. That must
        // not be taken for a missing file, which would be passed over in silence.
        QVERIFY(QFile::setPermissions(userDir(), {}));
        const QList<settings::FileFindings> checked = settings::checkFiles();
        // The permissions are given back before the first check that could leave the test, since a
        // directory closed to its owner couldn't be emptied by the next init().
        QVERIFY(QFile::setPermissions(userDir(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(checked.size(), 1);
        QCOMPARE(checked[0].file, settings::userFile());
        QCOMPARE(checked[0].findings.size(), 1);
        QCOMPARE(checked[0].findings[0].line, 0);
        QVERIFY2(checked[0].findings[0].problem.contains("sin permiso"),
                 qPrintable(checked[0].findings[0].problem));
    }

    void theProgramNeverWrites()
    {
        write(userDir(), "[provisioning]\nurl=http://h\n");
        const QByteArray before = readUserFile();
        // Each of the named lookups is run for its side effects alone, so the results are dropped.
        settings::serviceUrl();
        settings::portSetting("1");
        settings::firmwareDirectory();
        QCOMPARE(readUserFile(), before);
        // The listing catches a file left beside the settings, which comparing the content alone
        // would miss.
        QCOMPARE(QDir(userDir()).entryList(QDir::Files), QStringList{"fiscal-console.conf"});
    }

private:
    QString userDir() const { return m_root.path() + "/user/fiscal-console"; }
    QString systemDir() const { return m_root.path() + "/system/fiscal-console"; }
    static void write(const QString &directory, const QByteArray &text)
    {
        // An empty text means "no such file" in the rows. Nothing is created, but a file written
        // earlier in the same test isn't removed either.
        if (text.isEmpty())
            return;
        QFile file(directory + "/fiscal-console.conf");
        // In a helper QVERIFY marks the test as failed but returns only from the helper, so the
        // calling test runs on. The text reaches the disk when the file is closed at the end of
        // the function.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray readUserFile() const
    {
        QFile file(userDir() + "/fiscal-console.conf");
        // A file that can't be opened reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // One directory for the whole run: init() empties it before each row, and it is deleted
    // together with the test object.
    QTemporaryDir m_root;
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below supplies
// the meta-object code of the class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
