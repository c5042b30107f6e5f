// What the settings files hold that the console cannot use, as the operator learns it at
// start-up: one message box over the real window once it is on screen, naming each file, the
// line and what is wrong. Real files in a scratch XDG_CONFIG_HOME and XDG_CONFIG_DIRS.

#include "support/files.h"
#include "support/ordinaryuser.h"
#include "support/recording.h"
#include "widgets/messagebox.h"
#include "widgets/settingsfindings.h"
#include "widgets/tform1.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using fiscal::TForm1;

namespace {

// Records the order in which the window paints and the box arrives.
class Order final : public QObject {
public:
    bool painted = false;
    bool boxBeforePaint = false;
    int boxes = 0;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        if (event->type() == QEvent::ChildPolished
            && qobject_cast<QMessageBox *>(static_cast<QChildEvent *>(event)->child())) {
            ++boxes;
            boxBeforePaint = boxBeforePaint || !painted;
        }
        return false;
    }
};

} // namespace

class TestSettingsFindings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shownOnceOverTheWindowAfterItsFirstPaint();
    void noFindingsNoBox();
    void anUnreadableFileIsShown();

private:
    QString userFile() const { return m_root->path() + "/user/fiscal-console/fiscal-console.conf"; }
    QString systemFile() const
    {
        return m_root->path() + "/system/fiscal-console/fiscal-console.conf";
    }
    // The window as the program starts it, watched.
    void start();
    QMessageBox *box() const { return m_form->findChild<QMessageBox *>(); }
    // The box's whole text as the console gave it: its text, then its informative text.
    QString shownText() const
    {
        const QString informative = box()->informativeText();
        return fiscal::joinBrokenLines(box()->text())
               + (informative.isEmpty() ? QString()
                                        : "\n\n" + fiscal::joinBrokenLines(informative));
    }

    std::unique_ptr<QTemporaryDir> m_root;
    RecordingReporter m_reporter;
    RecordingPause m_pause;
    std::unique_ptr<TForm1> m_form;
    Order m_order;
};

void TestSettingsFindings::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(m_root->path() + "/user/fiscal-console"));
    QVERIFY(QDir().mkpath(m_root->path() + "/system/fiscal-console"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root->path() + "/user"));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_root->path() + "/system"));
    m_order.painted = false;
    m_order.boxBeforePaint = false;
    m_order.boxes = 0;
}

void TestSettingsFindings::cleanup()
{
    m_form.reset();
    m_root.reset();
}

void TestSettingsFindings::start()
{
    m_form = std::make_unique<TForm1>(m_reporter, m_pause,
                                      [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    m_form->buildPages();
    m_form->installEventFilter(&m_order);
    fiscal::reportSettingsFindingsOnceShown(*m_form);
    m_form->show();
}

void TestSettingsFindings::shownOnceOverTheWindowAfterItsFirstPaint()
{
    QVERIFY(writeFile(userFile(), "[Ports]\nCOM1=/dev/ttyUSB0\nCOM2 /dev/ttyUSB1\n"
                                  "[provisioning]\nurl=http://127.0.0.1:1\n"));
    QVERIFY(writeFile(systemFile(), "[firmware]\n\ndirectorio=/srv/fw\n"));
    start();

    QTRY_VERIFY_WITH_TIMEOUT(box() && box()->isVisible(), 10000);
    QVERIFY(!m_order.boxBeforePaint);
    QCOMPARE(box()->parentWidget(), m_form.get());
    QCOMPARE(box()->windowTitle(), QString::fromUtf8(fiscal::kApplicationTitle));
    QCOMPARE(box()->textFormat(), Qt::PlainText);
    QCOMPARE(shownText(),
             "La consola no pudo usar todo lo que dicen sus archivos de configuración y sigue "
             "con lo que pudo leer:\n\n"
                 + userFile()
                 + ":\n  línea 1: la sección [Ports] no es conocida y sus claves no se usan; "
                   "¿quiso decir [ports]?\n  línea 3: \"COM2 /dev/ttyUSB1\" no tiene la forma "
                   "clave=valor y no se usa.\n"
                 + systemFile()
                 + ":\n  línea 3: la clave directorio de [firmware] no es conocida y no se usa; "
                   "¿quiso decir directory?\n");
    // Nothing went through the window's own message boxes.
    QCOMPARE(m_reporter.messages, QStringList());

    // Pressed away; later paints show it no more.
    QTest::keyClick(box(), Qt::Key_Return);
    QTRY_VERIFY(!box());
    m_form->hide();
    m_form->show();
    m_form->repaint();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(box(), nullptr);
    QCOMPARE(m_order.boxes, 1);
}

void TestSettingsFindings::noFindingsNoBox()
{
    QVERIFY(writeFile(userFile(), "[ports]\nCOM1=/dev/ttyUSB0\n"));
    start();
    QTRY_VERIFY(m_order.painted);
    // The check runs as the paint's queued follow-up.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(box(), nullptr);
    QCOMPARE(m_order.boxes, 0);
}

void TestSettingsFindings::anUnreadableFileIsShown()
{
    // Root reads any file: the file is refused to an ordinary user.
    RUN_AS_ORDINARY_USER();
    QVERIFY(writeFile(userFile(), "[ports]\nCOM1=/dev/ttyUSB0\n"));
    QVERIFY(QFile::setPermissions(userFile(), {}));
    start();
    QTRY_VERIFY_WITH_TIMEOUT(box() && box()->isVisible(), 10000);
    QVERIFY2(shownText().contains(userFile()
                                  + ":\n  no se pudo leer el archivo (sin permiso de lectura); "
                                    "no se usa ninguno de sus valores.\n"),
             qPrintable(shownText()));
}

QTEST_MAIN(TestSettingsFindings)
#include "test_settings_findings.moc"
