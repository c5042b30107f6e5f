// The settings as the console reads them: real files in a scratch XDG_CONFIG_HOME (the
// user's) and XDG_CONFIG_DIRS (the system-wide one), and the environment variables.

#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace fiscal;

namespace {

const QByteArray kVariables[] = {settings::kPortsVariable, settings::kServiceUrlVariable,
                                 settings::kFirmwareDirVariable};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_root.isValid());
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(userDir()));
        QVERIFY(QDir().mkpath(systemDir()));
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
        QTest::newRow("a file without the key gives way")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n")
            << QByteArray("[provisioning]\nurl=http://todos\n") << url << QByteArray() << urlKey
            << "http://todos"
            << "system";
        QTest::newRow("the variable wins over the file")
            << QByteArray("[provisioning]\nurl=http://archivo\n") << QByteArray() << url
            << QByteArray("http://variable") << urlKey << "http://variable"
            << "variable";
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
        QTest::newRow("a value with commas is kept whole")
            << QByteArray("[provisioning]\nurl=http://h/a,b\n") << QByteArray() << url
            << QByteArray() << urlKey << "http://h/a,b"
            << "user";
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
        if (!variableValue.isNull())
            qputenv(variable.constData(), variableValue);

        const settings::Value value = settings::lookup(variable.constData(), key);
        QCOMPARE(value.text, text);
        QCOMPARE(value.isSet(), from != "nothing");
        QCOMPARE(!value.variable.isEmpty(), from == "variable");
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
        QTest::newRow("nothing set")
            << QByteArray() << QByteArray() << QByteArray() << "1" << int(Kind::None) << "";
        QTest::newRow("a device for the number")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n") << QByteArray() << QByteArray() << "1"
            << int(Kind::Device) << "/dev/ttyUSB0";
        QTest::newRow("another number is not mapped")
            << QByteArray("[ports]\nCOM1=/dev/ttyUSB0\n") << QByteArray() << QByteArray() << "2"
            << int(Kind::None) << "";
        QTest::newRow("a directory of links")
            << QByteArray("[ports]\ndirectory=/srv/ports\n") << QByteArray() << QByteArray() << "5"
            << int(Kind::Directory) << "/srv/ports";
        QTest::newRow("the number wins over the directory in one file")
            << QByteArray("[ports]\ndirectory=/srv/ports\nCOM5=/dev/ttyACM0\n") << QByteArray()
            << QByteArray() << "5" << int(Kind::Device) << "/dev/ttyACM0";
        QTest::newRow("the user's directory wins over the system's number")
            << QByteArray("[ports]\ndirectory=/home/ports\n")
            << QByteArray("[ports]\nCOM5=/dev/ttyS4\n") << QByteArray() << "5"
            << int(Kind::Directory) << "/home/ports";
        QTest::newRow("the system-wide file")
            << QByteArray() << QByteArray("[ports]\nCOM12=/dev/ttyUSB1\n") << QByteArray() << "12"
            << int(Kind::Device) << "/dev/ttyUSB1";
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

        qputenv(settings::kServiceUrlVariable, "claves");
        const QString fromVariable =
            settings::malformedMessage(settings::serviceUrl(), QStringLiteral("se espera http"));
        QVERIFY2(fromVariable.contains(QLatin1String(settings::kServiceUrlVariable)),
                 qPrintable(fromVariable));
        QVERIFY2(!fromVariable.contains(settings::userFile()), qPrintable(fromVariable));
    }

    void aGarbledFileIsNoCrash()
    {
        write(userDir(), QByteArray("\x00\xff[[[\n=\n[provisioning\nurl\n", 26));
        const settings::Value value = settings::serviceUrl();
        Q_UNUSED(value);
        QCOMPARE(int(settings::portSetting("1").kind), int(settings::PortSetting::Kind::None));
    }

    void theProgramNeverWrites()
    {
        write(userDir(), "[provisioning]\nurl=http://h\n");
        const QByteArray before = readUserFile();
        settings::serviceUrl();
        settings::portSetting("1");
        settings::firmwareDirectory();
        QCOMPARE(readUserFile(), before);
        QCOMPARE(QDir(userDir()).entryList(QDir::Files), QStringList{"fiscal-console.conf"});
    }

private:
    QString userDir() const { return m_root.path() + "/user/fiscal-console"; }
    QString systemDir() const { return m_root.path() + "/system/fiscal-console"; }
    static void write(const QString &directory, const QByteArray &text)
    {
        if (text.isEmpty())
            return;
        QFile file(directory + "/fiscal-console.conf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray readUserFile() const
    {
        QFile file(userDir() + "/fiscal-console.conf");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_root;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
