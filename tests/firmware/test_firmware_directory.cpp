// The firmware directory: the decision, and the real one on a real file system; the flashing
// tool's lookup; the file checks that must not change what they look at.

#include "firmware/firmwaredirectory.h"
#include "support/ordinaryuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// True only if the file opened, took all the bytes and got its permissions, tried in that order.
// The default permissions leave out execution, so a file meant to be found as a tool needs
// kExecutable. An existing file is replaced.
bool writeFile(const QString &path, const QByteArray &bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size() && file.setPermissions(permissions);
}

// A file that cannot be opened gives the same empty array as an empty file. The tests here compare
// against text that is not empty, so an unreadable file still makes them fail.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Serves files and directories alike: the execute bit lets a tool run, and on a directory it
// allows reaching the entries inside.
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

// The decision tests pass plain strings to chooseFirmwareDirectory(), while the others work on
// real files in a temporary tree that init() makes and cleanup() removes. PATH belongs to the
// whole process and findFlashTool() replaces it, so it is saved and restored around each run.
// Tests that depend on missing permissions ask for an ordinary user first, since root can write
// regardless of mode bits.
class TestFirmwareDirectory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decision_data();
    void decision();
    void configuredDirectoryIsUsedAsGiven();
    void writableProgramDirectory();
    void unwritableProgramDirectoryGivesTheDataDirectory();
    void directoryWritable();
    void unwritableDirectoryForAnOrdinaryUser();
    void findFlashTool_data();
    void findFlashTool();
    void fileWritableLeavesTheFileAsItWas();
    void writeFileWhole();

private:
    // Gives a name below the temporary root without creating it, which suits the tests that need a
    // path that does not exist.
    QString path(const QString &name) const { return m_root->filePath(name); }
    QString makeDirectory(const QString &name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }

    // A fresh directory for each test.
    std::unique_ptr<QTemporaryDir> m_root;
    // The PATH found by init(), put back by cleanup().
    QByteArray m_path;
};

// Runs before each test function and each data row.
void TestFirmwareDirectory::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_path = qgetenv("PATH");
}

void TestFirmwareDirectory::cleanup()
{
    qputenv("PATH", m_path);
    // Read-only directories left by a failed test would stop the removal.
    QDirIterator it(m_root->path(), QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), kExecutable);
    // Deletes the tree, so it has to follow the loop that makes the directories writable again.
    m_root.reset();
}

// None of these paths has to exist: the function decides from its arguments, and whether the
// program directory is writable is passed in as a flag.
void TestFirmwareDirectory::decision_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("programWritable");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("setting, program directory writable")
        << "/srv/firmware" << true << "/srv/firmware";
    // The trailing slash is dropped from the result, so "/srv/firmware/" comes out as
    // "/srv/firmware". The setting also wins when the program directory is read-only.
    QTest::newRow("setting, program directory read-only")
        << "/srv/firmware/" << false << "/srv/firmware";
    // An empty setting counts as no setting. The program directory is then taken if it can be
    // written, and the data directory otherwise.
    QTest::newRow("no setting, program directory writable") << "" << true << "/opt/consola";
    QTest::newRow("no setting, program directory read-only")
        << "" << false << "/home/u/.local/share/fiscal-console/firmware";
}

// The program and data directories are the same for all rows; only the setting and the flag vary.
void TestFirmwareDirectory::decision()
{
    QFETCH(QString, configured);
    QFETCH(bool, programWritable);
    QFETCH(QString, chosen);
    QCOMPARE(fiscal::chooseFirmwareDirectory(configured, "/opt/consola", programWritable,
                                             "/home/u/.local/share/fiscal-console/firmware"),
             chosen);
}

void TestFirmwareDirectory::configuredDirectoryIsUsedAsGiven()
{
    // Not made by the console: the checks report what is missing there.
    const QString configured = path("Firmware configurado");
    QCOMPARE(fiscal::resolveFirmwareDirectory(configured), configured);
    // Resolving a configured directory must not create it, otherwise a mistyped setting would turn
    // into an empty directory.
    QVERIFY(!QFileInfo::exists(configured));
    // A relative setting is taken from the current directory.
    QCOMPARE(fiscal::resolveFirmwareDirectory("relativo/fw"),
             QDir::current().filePath("relativo/fw"));
}

void TestFirmwareDirectory::writableProgramDirectory()
{
    // The tests run from the build tree, which whoever built it can write.
    const QString program = QCoreApplication::applicationDirPath();
    // The case cannot be produced when the build tree belongs to someone else, so the test is
    // skipped instead of failing.
    if (!fiscal::directoryWritable(program))
        QSKIP("the build tree is not writable by this user");
    // A null string stands for no setting.
    QCOMPARE(fiscal::resolveFirmwareDirectory(QString()), program);
}

void TestFirmwareDirectory::unwritableProgramDirectoryGivesTheDataDirectory()
{
    // An ordinary user cannot write the build tree of root, as a packaged program's /usr/bin.
    RUN_AS_ORDINARY_USER();
    const QString program = QCoreApplication::applicationDirPath();
    // The opposite condition of writableProgramDirectory(): here the program directory must be
    // read-only for the fallback to be taken.
    if (fiscal::directoryWritable(program))
        QSKIP("the program directory is writable by this user");
    // Moves the data directory into the temporary tree, so the test does not touch the real one of
    // whoever runs it. It has to be set before the first call that looks the directory up.
    qputenv("XDG_DATA_HOME", path("datos").toLocal8Bit());
    const QString data = path("datos") + '/' + QCoreApplication::applicationName() + "/firmware";
    QCOMPARE(fiscal::firmwareDataDirectory(), data);
    // Asking for the path must not create it; that is left to resolveFirmwareDirectory().
    QVERIFY(!QFileInfo::exists(data));

    // Created on first use.
    QCOMPARE(fiscal::resolveFirmwareDirectory(QString()), data);
    QVERIFY(QFileInfo(data).isDir());
    QVERIFY(fiscal::directoryWritable(data));
    // The second call meets the directory made by the first and must give the same answer.
    QCOMPARE(fiscal::resolveFirmwareDirectory(QString()), data);
}

// Collects the cases that hold for root as well, because they rest on what stands at the path and
// not on permission bits.
void TestFirmwareDirectory::directoryWritable()
{
    QVERIFY(fiscal::directoryWritable(m_root->path()));
    // A directory that does not exist counts as not writable, even though its parent would allow
    // creating it.
    QVERIFY(!fiscal::directoryWritable(path("no existe")));
    // Not even root writes below a regular file.
    QVERIFY(writeFile(path("archivo"), "x"));
    QVERIFY(!fiscal::directoryWritable(path("archivo")));
    QVERIFY(!fiscal::directoryWritable(path("archivo/firmware")));
    QVERIFY(!fiscal::fileWritable(path("archivo/prog.bat")));
    // A directory standing where the script goes.
    QVERIFY(QDir().mkpath(path("prog.bat")));
    // The parent can be written, but a directory cannot be opened as a file for writing.
    QVERIFY(!fiscal::fileWritable(path("prog.bat")));
}

void TestFirmwareDirectory::unwritableDirectoryForAnOrdinaryUser()
{
    RUN_AS_ORDINARY_USER();
    const QString directory = makeDirectory("solo lectura");
    // Written while the directory still allows it; the next line takes that away.
    QVERIFY(writeFile(directory + "/prog.bat", "antes\r\n"));
    QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!fiscal::directoryWritable(directory));
    QVERIFY(!fiscal::fileWritable(directory + "/nuevo.bat"));
    // The refused attempt must leave no file behind.
    QVERIFY(!QFileInfo::exists(directory + "/nuevo.bat"));
    // A writable file in a read-only directory can still be written.
    QVERIFY(fiscal::fileWritable(directory + "/prog.bat"));
    // Changing a file's mode needs ownership of it and search permission on its directory, so this
    // works although the directory is read-only.
    QVERIFY(QFile::setPermissions(directory + "/prog.bat", QFile::ReadOwner));
    QVERIFY(!fiscal::fileWritable(directory + "/prog.bat"));
    QVERIFY(!fiscal::writeFileWhole(directory + "/prog.bat", "nuevo\r\n"));
    // A failed write must leave the old script whole, not truncated.
    QCOMPARE(readFile(directory + "/prog.bat"), QByteArray("antes\r\n"));
    QVERIFY(QFile::setPermissions(directory, kExecutable));
}

// The column "found" names the directory whose copy is expected, and is empty when no tool should
// be found. Without a copy in the firmware directory, firmwareCopyExecutable has no effect.
void TestFirmwareDirectory::findFlashTool_data()
{
    QTest::addColumn<bool>("inFirmware");
    QTest::addColumn<bool>("firmwareCopyExecutable");
    QTest::addColumn<bool>("onPath");
    QTest::addColumn<QString>("found");
    QTest::newRow("both: the firmware directory's") << true << true << true << "firmware";
    QTest::newRow("firmware directory only") << true << true << false << "firmware";
    QTest::newRow("PATH only (Debian's package)") << false << false << true << "bin";
    // A copy without the execute bit is passed over and the search goes on to PATH. The next row
    // shows that it is not returned as a last resort either.
    QTest::newRow("not executable beside, on PATH") << true << false << true << "bin";
    QTest::newRow("not executable beside, not on PATH") << true << false << false << "";
    QTest::newRow("nowhere") << false << false << false << "";
}

void TestFirmwareDirectory::findFlashTool()
{
    QFETCH(bool, inFirmware);
    QFETCH(bool, firmwareCopyExecutable);
    QFETCH(bool, onPath);
    QFETCH(QString, found);
    const QString firmware = makeDirectory("firmware");
    const QString bin = makeDirectory("bin");
    if (inFirmware) {
        QVERIFY(
            writeFile(firmware + "/dfu-util", "#!/bin/sh\n",
                      firmwareCopyExecutable ? kExecutable : QFile::ReadOwner | QFile::WriteOwner));
    }
    if (onPath)
        QVERIFY(writeFile(bin + "/dfu-util", "#!/bin/sh\n", kExecutable));
    // Replaces PATH instead of extending it, so a dfu-util installed on the machine running the
    // tests cannot be found.
    qputenv("PATH", (bin + ":/nonexistent").toLocal8Bit());

    const QString tool = fiscal::findFlashTool(firmware, "dfu-util");
    // For the value "bin" the expected result is the full path of bin/dfu-util below the temporary
    // root, not just the tool's name.
    QCOMPARE(tool, found.isEmpty() ? QString() : path(found) + "/dfu-util");
}

// Covers both sides of the check: an existing file keeps its bytes, and a file that was not there
// is reported as writable but does not remain afterwards.
void TestFirmwareDirectory::fileWritableLeavesTheFileAsItWas()
{
    const QByteArray script = "linea 1\r\nlinea 2\r\nlinea 3\r\n";
    QVERIFY(writeFile(path("prog.bat"), script));
    QVERIFY(fiscal::fileWritable(path("prog.bat")));
    QCOMPARE(readFile(path("prog.bat")), script);

    QVERIFY(fiscal::fileWritable(path("nuevo.bat")));
    QVERIFY(!QFileInfo::exists(path("nuevo.bat")));
}

void TestFirmwareDirectory::writeFileWhole()
{
    // The old content is far longer than the new, 500 bytes against 6, so a write that did not
    // shorten the file would leave a tail of x and fail the comparison.
    QVERIFY(writeFile(path("prog.bat"), QByteArray(500, 'x')));
    QVERIFY(fiscal::writeFileWhole(path("prog.bat"), "a\r\nb\r\n"));
    QCOMPARE(readFile(path("prog.bat")), QByteArray("a\r\nb\r\n"));
    // A missing parent directory makes the write fail, and it is not created on the way.
    QVERIFY(!fiscal::writeFileWhole(path("no existe/prog.bat"), "a\r\n"));
    QVERIFY(!QFileInfo::exists(path("no existe")));
}

QTEST_GUILESS_MAIN(TestFirmwareDirectory)
#include "test_firmware_directory.moc"
