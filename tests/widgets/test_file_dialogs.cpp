// The file dialogs of the console's windows start in the folder the last one of them used:
// "Abrir..." of "Secuencias" opens where "Guardar..." of "Historial del tráfico" saved, and the
// first one of a run in the user's home. The real windows, the real dialogs (offscreen).

#include "support/recording.h"
#include "widgets/filedialogs.h"
#include "widgets/sequencewindow.h"
#include "widgets/tform1.h"
#include "widgets/trafficwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace std::chrono_literals;

class TestFileDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void eachDialogStartsWhereTheLastOneEnded();

private:
    // Runs open (which shows a file dialog and waits for it), and answers the dialog from
    // inside its loop with answer; the folder the dialog started in is returned.
    QString answerDialog(const std::function<void()> &open,
                         const std::function<void(QFileDialog &)> &answer);

    QTemporaryDir m_home;
};

void TestFileDialogs::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

QString TestFileDialogs::answerDialog(const std::function<void()> &open,
                                      const std::function<void(QFileDialog &)> &answer)
{
    QString started;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        started = dialog->directory().absolutePath();
        answer(*dialog);
    });
    poll.start(10ms);
    open();
    poll.stop();
    return started;
}

void TestFileDialogs::eachDialogStartsWhereTheLastOneEnded()
{
    RecordingReporter reporter;
    RecordingPause pause;
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    form.showTrafficHistory();
    form.showSequences();
    fiscal::TrafficWindow &history = *form.trafficWindow();
    fiscal::SequenceWindow &sequences = *form.sequenceWindow();
    const QString elsewhere = m_home.filePath(QStringLiteral("registros del taller"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString saved = QDir(elsewhere).filePath(QStringLiteral("historial.txt"));

    // The first dialog of the run: the user's home.
    QCOMPARE(fiscal::lastUsedFolder(), QDir(m_home.path()).absolutePath());
    const QString first = answerDialog([&] { history.saveWithDialog(); },
                                       [&](QFileDialog &dialog) {
                                           dialog.selectFile(saved);
                                           QMetaObject::invokeMethod(&dialog, "accept");
                                       });
    QCOMPARE(first, QDir(m_home.path()).absolutePath());
    // The dialog may keep the name it offered (Qt selects the typed name only once the folder
    // is listed): what counts is the folder the history went to.
    QTRY_VERIFY2(!QDir(elsewhere).entryList(QDir::Files).isEmpty(),
                 qPrintable(reporter.messages.join(QStringLiteral(" / "))));

    // Another window's dialog starts where that one ended, also when cancelled ...
    const QString second = answerDialog([&] { sequences.openWithDialog(); },
                                        [](QFileDialog &dialog) { dialog.reject(); });
    QCOMPARE(second, QDir(elsewhere).absolutePath());
    // ... which changes nothing for the next one.
    const QString third = answerDialog([&] { sequences.saveWithDialog(); },
                                       [](QFileDialog &dialog) { dialog.reject(); });
    QCOMPARE(third, QDir(elsewhere).absolutePath());
    QCOMPARE(reporter.messages, QStringList());
}

QTEST_MAIN(TestFileDialogs)
#include "test_file_dialogs.moc"
