// What "Actualizar FW" checks before the Z report, on a real file system: the flashing tool
// in the firmware directory or on PATH, the three images, a writable script file.

#include "firmware/firmwarechecks.h"
#include "support/fakeflashtool.h"
#include "support/files.h"
#include "support/ordinaryuser.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Kind = fiscal::FirmwareCheckFailure::Kind;
// Lets the data table hold this enum in a column and QFETCH read it back.
Q_DECLARE_METATYPE(Kind)

namespace {

// The loop in checks_data() makes one row from each name. The joined lists in the expected
// messages name missing images in this same order.
const QStringList kImages = {"vor261.bin", "system-part1.bin", "system-part2.bin"};

} // namespace

// Builds a scratch firmware directory for a test, calls checkFirmwareInstallation() on it directly
// and compares the failure it returns, where an empty optional means that the installation passed.
// checks() runs the table of checks_data(); the other slots cover cases that need their own setup.
// Tests share only m_root and m_path: init() sets both, and cleanup() puts PATH back and deletes
// the directory, so no test sees what another left.
class TestFirmwareChecks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void existingScriptKeepsItsContent();
    void refusedDirectory();
    void aLongDirectoryIsQuotedShort();
    void unwritableDirectoryForAnOrdinaryUser();

private:
    // Valid only between init() and cleanup(), while m_root is set.
    QString path(const QString &name) const { return m_root->filePath(name); }
    QString makeDirectory(const QString &name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }
    // A firmware directory (its name holds spaces) with the given files, the tool on PATH
    // or not.
    QString prepare(const QStringList &files, bool toolOnPath);

    std::unique_ptr<QTemporaryDir> m_root;
    // PATH as it was before the test. It belongs to the whole process, so a test that changes it
    // relies on cleanup() to restore it.
    QByteArray m_path;
};

// QTest calls this before each data row too, so every row starts with an empty directory.
void TestFirmwareChecks::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_path = qgetenv("PATH");
}

void TestFirmwareChecks::cleanup()
{
    qputenv("PATH", m_path);
    // A directory without write permission does not let its entries be deleted, so the tree could
    // not be removed after unwritableDirectoryForAnOrdinaryUser(). Each subdirectory gets its
    // owner's rights back first.
    QDirIterator it(m_root->path(), QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Deletes the tree, so it must come after the permissions are restored.
    m_root.reset();
}

QString TestFirmwareChecks::prepare(const QStringList &files, bool toolOnPath)
{
    const QString firmware = makeDirectory("Firmware de la consola");
    const QString bin = makeDirectory("bin");
    for (const QString &name : files) {
        if (name == "dfu-util")
            fake_flash_tool::install(firmware);
        else if (name == "prog.bat/")
            QDir().mkpath(firmware + "/prog.bat");
        else
            writeFile(firmware + '/' + name, "imagen " + name.toLatin1());
    }
    if (toolOnPath)
        fake_flash_tool::install(bin);
    // sh and the system's tools stay reachable; no other dfu-util is.
    qputenv("PATH", (bin + ":/nonexistent").toLocal8Bit());
    return firmware;
}

void TestFirmwareChecks::checks_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("toolOnPath");
    QTest::addColumn<bool>("passes");
    // Rows that pass still need a value here and in the label and message columns, but checks()
    // compares these only when there is a failure.
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("label");
    // %1 stands for the firmware directory, %2 for the one folder of PATH.
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("error");

    // The tool comes first, so mid(1) on a list that still has it leaves only images.
    const QStringList all = QStringList{"dfu-util"} + kImages;
    const auto without = [&all](const QString &name) {
        QStringList files = all;
        files.removeAll(name);
        return files;
    };
    // Starts with a space because it is appended to a finished sentence. Each expected message in
    // the table ends with it.
    const QString nothingSent = " No se envió nada a la impresora.";
    // Where it was looked for, and how to get it.
    const QString toolMissing =
        "dfu-util No encontrado\n\n«Actualizar FW» escribe el firmware con dfu-util. Se buscó "
        "en el directorio de firmware:\n  %1\ny en las carpetas del PATH:\n  %2\n  /nonexistent\n"
        "Instálelo con (Debian y Ubuntu):\n  sudo apt install dfu-util\no copie el programa "
        "dfu-util en el directorio de firmware, y vuelva a pulsar «Actualizar FW».";
    // Labels and messages are compared character for character, so a change of wording in the
    // checks must be made here too.
    const QString imagesMissing = "No se encotraron archivos. Favor reinstalar";
    const QString copyImages = "\n  %1\nCopie allí las imágenes del firmware del módulo de red y "
                               "vuelva a pulsar «Actualizar FW»."
                               + nothingSent;
    // Wording for a single image. The rows that lack several spell out the plural themselves.
    const auto imageMissing = [&copyImages](const QString &image) {
        return "Error actualizando firware \n\nNo se encontró " + image
               + " en el directorio de firmware:" + copyImages;
    };

    QTest::newRow("all in the firmware directory")
        << all << false << true << Kind::ToolMissing << ""
        << "" << false;
    QTest::newRow("tool on PATH only (Debian's dfu-util)")
        << kImages << true << true << Kind::ToolMissing << ""
        << "" << false;
    // All images are present, so the message has no sentence about missing files.
    QTest::newRow("tool missing") << kImages << false << false << Kind::ToolMissing
                                  << "Mal instalado" << toolMissing + nothingSent << false;
    // Every missing piece is named in one press.
    QTest::newRow("nothing there")
        << QStringList{} << false << false << Kind::ToolMissing << "Mal instalado"
        << toolMissing
               + " Faltan también en el directorio de firmware: vor261.bin, system-part1.bin y "
                 "system-part2.bin."
               + nothingSent
        << false;
    // without() gives the tool and two images, and mid(1) drops the tool. The missing tool decides
    // kind and label; the one image is added in the singular, "Falta".
    QTest::newRow("tool and one image missing")
        << without("vor261.bin").mid(1) << false << false << Kind::ToolMissing << "Mal instalado"
        << toolMissing + " Falta también en el directorio de firmware: vor261.bin." + nothingSent
        << false;
    for (const QString &image : kImages) {
        QTest::addRow("%s missing", qPrintable(image))
            << without(image) << false << false << Kind::ImageMissing << imagesMissing
            << imageMissing(image) << false;
    }
    QTest::newRow("two images missing")
        << QStringList{"dfu-util", "system-part1.bin"} << false << false << Kind::ImageMissing
        << imagesMissing
        << "Error actualizando firware \n\nNo se encontraron vor261.bin y system-part2.bin en "
           "el directorio de firmware:"
               + copyImages
        << false;
    // The same empty directory as in "nothing there", but the tool on PATH moves the failure on to
    // the images.
    QTest::newRow("tool on PATH, no image")
        << QStringList{} << true << false << Kind::ImageMissing << imagesMissing
        << "Error actualizando firware \n\nNo se encontraron vor261.bin, system-part1.bin y "
           "system-part2.bin en el directorio de firmware:"
               + copyImages
        << false;
    // Not even root can write a file where a directory stands.
    QTest::newRow("script path taken by a directory")
        << all + QStringList{"prog.bat/"} << false << false << Kind::ScriptNotWritable << ""
        << "Cannot create file %1/prog.bat\n\nNo se puede escribir prog.bat en el directorio de "
           "firmware:\n  %1\nDele permiso de escritura a su usuario, o elija otro directorio "
           "para el firmware."
               + nothingSent
        << true;
}

// The last check uses isFile() rather than exists(), because one row has a directory named
// prog.bat.
void TestFirmwareChecks::checks()
{
    QFETCH(QStringList, files);
    QFETCH(bool, toolOnPath);
    QFETCH(bool, passes);
    QFETCH(Kind, kind);
    QFETCH(QString, label);
    QFETCH(QString, message);
    QFETCH(bool, error);
    const QString firmware = prepare(files, toolOnPath);

    const std::optional<fiscal::FirmwareCheckFailure> failure =
        fiscal::checkFirmwareInstallation(firmware);

    QCOMPARE(!failure.has_value(), passes);
    if (failure) {
        QCOMPARE(failure->kind, kind);
        QCOMPARE(failure->label, label);
        // Both placeholders are filled in one pass, so a percent sign in the first path would not
        // be expanded again.
        QCOMPARE(failure->message, message.arg(firmware, path("bin")));
        QCOMPARE(failure->error, error);
    }
    // Checking writes nothing.
    QCOMPARE(QFileInfo(firmware + "/prog.bat").isFile(), false);
}

// The check for a writable script must not truncate or rewrite one that exists; the bytes are
// compared whole, line ends included.
void TestFirmwareChecks::existingScriptKeepsItsContent()
{
    const QString firmware = prepare(QStringList{"dfu-util"} + kImages, false);
    const QByteArray old = "dfu-util -d 2b04:d006 -a 0 -s 0x08020000 -D \"x\"\r\nviejo\r\n";
    QVERIFY(writeFile(firmware + "/prog.bat", old));
    QVERIFY(!fiscal::checkFirmwareInstallation(firmware));
    QCOMPARE(readFile(firmware + "/prog.bat"), old);
}

// One character of the refused set, $, is enough. The directory is also empty, with no images, yet
// the refusal is what gets reported.
void TestFirmwareChecks::refusedDirectory()
{
    // Refused before anything else is looked at.
    const QString firmware = makeDirectory("Firmware $HOME");
    const std::optional<fiscal::FirmwareCheckFailure> failure =
        fiscal::checkFirmwareInstallation(firmware);
    QVERIFY(failure);
    QCOMPARE(failure->kind, Kind::DirectoryRefused);
    QCOMPARE(failure->label, QStringLiteral("Mal instalado"));
    QCOMPARE(failure->message, "El directorio de firmware no se puede usar para actualizar.\n\n"
                               "Su nombre contiene \", $, ` o \\, que el guion de la "
                               "actualización no puede nombrar:\n  "
                                   + firmware
                                   + "\nElija otro directorio para el firmware. No se envió "
                                     "nada a la impresora.");
}

// The directory does not exist, and the failure reported is still the missing tool.
void TestFirmwareChecks::aLongDirectoryIsQuotedShort()
{
    // A setting's value of nearly a megabyte: the message quotes its first 200 characters.
    const QString firmware = QLatin1Char('/') + QString(1000 * 1000, QLatin1Char('f'));
    // Whatever the machine has on PATH, no dfu-util is found.
    qputenv("PATH", "/nonexistent");
    const std::optional<fiscal::FirmwareCheckFailure> failure =
        fiscal::checkFirmwareInstallation(firmware);
    QVERIFY(failure);
    QCOMPARE(failure->kind, Kind::ToolMissing);
    // The slash and 199 letters make the 200 characters, followed by the ellipsis.
    const QString quoted = QLatin1Char('/') + QString(199, QLatin1Char('f')) + u'…';
    QVERIFY2(failure->message.contains(quoted), qPrintable(failure->message.left(400)));
    // Fails if the full path turns up anywhere else in the message.
    QVERIFY2(failure->message.size() < 1000, QByteArray::number(failure->message.size()));
}

void TestFirmwareChecks::unwritableDirectoryForAnOrdinaryUser()
{
    // Permission bits do not hold root back, so the directory would stay writable for it.
    RUN_AS_ORDINARY_USER();
    const QString firmware = prepare(QStringList{"dfu-util"} + kImages, false);
    // Done after prepare(), which has to write there. Read and execute rights stay, so the tool
    // and images can still be found and only creating prog.bat fails.
    QVERIFY(QFile::setPermissions(firmware, QFile::ReadOwner | QFile::ExeOwner));

    const std::optional<fiscal::FirmwareCheckFailure> failure =
        fiscal::checkFirmwareInstallation(firmware);

    QVERIFY(failure);
    QCOMPARE(failure->kind, Kind::ScriptNotWritable);
    QCOMPARE(failure->message, "Cannot create file " + firmware
                                   + "/prog.bat\n\nNo se puede escribir prog.bat en el "
                                     "directorio de firmware:\n  "
                                   + firmware
                                   + "\nDele permiso de escritura a su usuario, o elija otro "
                                     "directorio para el firmware. No se envió nada a la "
                                     "impresora.");
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFirmwareChecks)
#include "test_firmware_checks.moc"
