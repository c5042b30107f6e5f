// Errors that escape a handler, and the boxes that show them and the console's messages.

#include "app/consoleapplication.h"
#include "base/fiscalerror.h"
#include "support/recording.h"
#include "widgets/messageboxreporter.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Throws from its event handler, as a handler of the window might.
class ThrowingObject final : public QObject {
public:
    // One kind for each sort of throw: the console's own error, a standard exception, and a value
    // that is neither.
    enum class Kind { Fiscal, Standard, Other };
    explicit ThrowingObject(Kind kind) : m_kind(kind) {}

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counted before the throw, which leaves the function at once.
        ++delivered;
        switch (m_kind) {
        case Kind::Fiscal:
            throw fiscal::FiscalError(QStringLiteral("Se Clavo setCOMM"));
        case Kind::Standard:
            throw std::invalid_argument("'abc' is not a valid integer value");
        case Kind::Other:
            // An int is no std::exception and carries no text, so the reporter is expected to get
            // "Unknown error".
            throw 42;
        }
        return true;
    }
    int delivered = 0;

private:
    Kind m_kind;
};

// What a message box showed before the test dismissed it.
struct SeenBox {
    QString title;
    QString text;
    QString informativeText;
    // The defaults differ from what messageBoxes expects, so a box that never showed fails the
    // test.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    QMessageBox::StandardButtons standardButtons;
    Qt::TextFormat format = Qt::AutoText;
    bool modal = false;
};

} // namespace

// Lets the test table hold a Kind in a column and QFETCH read it back. The macro has to stand at
// global scope, outside the namespace above.
Q_DECLARE_METATYPE(ThrowingObject::Kind)

class TestErrors : public QObject {
    Q_OBJECT

public:
    explicit TestErrors(RecordingReporter &reporter) : m_reporter(reporter) {}

private slots:
    // Runs before each test and each data row. It assigns to the very recorder that main gave the
    // application, so the application goes on reporting to it.
    void init() { m_reporter = {}; }

    void escapedErrorShowsItsText_data();
    void escapedErrorShowsItsText();
    void eventLoopGoesOnAfterAnError();

    void messageBoxes_data();
    void messageBoxes();

private:
    SeenBox showAndDismiss(const std::function<void()> &show);

    RecordingReporter &m_reporter;
};

void TestErrors::escapedErrorShowsItsText_data()
{
    QTest::addColumn<ThrowingObject::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("console error") << ThrowingObject::Kind::Fiscal << "Se Clavo setCOMM";
    QTest::newRow("standard error")
        << ThrowingObject::Kind::Standard << "'abc' is not a valid integer value";
    QTest::newRow("anything else") << ThrowingObject::Kind::Other << "Unknown error";
}

void TestErrors::escapedErrorShowsItsText()
{
    QFETCH(ThrowingObject::Kind, kind);
    QFETCH(QString, text);
    ThrowingObject object(kind);
    QEvent event(QEvent::User);
    // sendEvent delivers before it returns, so the results can be checked right away. Reaching the
    // next line also shows that the exception did not travel out through the caller.
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(object.delivered, 1);
    QCOMPARE(m_reporter.errors, QStringList{text});
    // An escaped error must come as an error, not as an ordinary message.
    QCOMPARE(m_reporter.messages, QStringList());
}

void TestErrors::eventLoopGoesOnAfterAnError()
{
    ThrowingObject object(ThrowingObject::Kind::Fiscal);
    // Posted events belong to Qt, which deletes them after delivery, hence the new. The first
    // throw must not cost the second event its delivery.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(0, &object, [&] { later = true; });
    // The timer fires from the same event loop, so it shows that the loop outlived both throws.
    // The 60 seconds are an upper bound; the wait ends as soon as the flag is set.
    QTRY_VERIFY_WITH_TIMEOUT(later, 60000);
    QCOMPARE(object.delivered, 2);
    QCOMPARE(m_reporter.errors, (QStringList{"Se Clavo setCOMM", "Se Clavo setCOMM"}));
}

// The timer is armed before show is called, because show returns only once the box is closed. The
// lambda fills seen while this function is still waiting in show.
SeenBox TestErrors::showAndDismiss(const std::function<void()> &show)
{
    SeenBox seen;
    // The box is modal: it is inspected and closed from inside its own event loop.
    QTimer::singleShot(0, this, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Without a message box seen keeps its defaults, and the comparisons in the test fail.
        if (!box)
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.modal = box->isModal();
        seen.buttonCount = int(box->buttons().size());
        seen.standardButtons = box->standardButtons();
        // Comes last, as the click ends the box's event loop and the box may not outlive it.
        box->button(QMessageBox::Ok)->click();
    });
    show();
    return seen;
}

void TestErrors::messageBoxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("informativeText");
    QTest::addColumn<int>("icon");
    QTest::newRow("message") << "message"
                             << "Unable to write port"
                             << "Unable to write port" << QString() << int(QMessageBox::Warning);
    // The first blank line divides the text: what stands before it is the box's main text, the
    // rest its informative text, and the blank line itself is dropped.
    QTest::newRow("message with why and what to do")
        << "message"
        << "Unable to write port\n\nEl puerto está cerrado: pulse «Abrir Puerto»."
        << "Unable to write port"
        << "El puerto está cerrado: pulse «Abrir Puerto»." << int(QMessageBox::Warning);
    QTest::newRow("information") << "information"
                                 << "Version Actualizada. Abrir puerto nuevamente para continuar"
                                 << "Version Actualizada. Abrir puerto nuevamente para continuar"
                                 << QString() << int(QMessageBox::Information);
    QTest::newRow("error") << "error"
                           << "List index out of bounds (4)"
                           << "List index out of bounds (4)" << QString()
                           << int(QMessageBox::Critical);
    // A single line break does not divide: the one after "consultada:" stays inside the
    // informative text.
    QTest::newRow("error with why and what to do")
        << "error"
        << "Connection refused\n\nDirección consultada:\n  http://127.0.0.1:1/fp/cons.php?s=1"
        << "Connection refused"
        << "Dirección consultada:\n  http://127.0.0.1:1/fp/cons.php?s=1"
        << int(QMessageBox::Critical);
    // The tags must appear as typed. Left to guess the format, Qt could take this text for markup
    // and show it in bold.
    QTest::newRow("text that looks like markup")
        << "error"
        << "<b>1 < 2</b>"
        << "<b>1 < 2</b>" << QString() << int(QMessageBox::Critical);
}

void TestErrors::messageBoxes()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, shownText);
    QFETCH(QString, informativeText);
    QFETCH(int, icon);
    // The real reporter, not the recorder used by the other tests, since the box itself is under
    // test.
    fiscal::MessageBoxReporter reporter;
    const SeenBox seen = showAndDismiss([&] {
        // A kind that is neither "error" nor "information" goes to showMessage, which is expected
        // to show a warning icon.
        if (kind == QLatin1String("error"))
            reporter.showError(text);
        else if (kind == QLatin1String("information"))
            reporter.showInformation(text);
        else
            reporter.showMessage(text);
    });
    QCOMPARE(seen.title, QStringLiteral("Prueba Impresora Fiscal VOR PF"));
    QCOMPARE(seen.text, shownText);
    QCOMPARE(seen.informativeText, informativeText);
    QCOMPARE(int(seen.icon), icon);
    // The count is checked beside the standard buttons because a custom button would not appear
    // among those.
    QCOMPARE(seen.buttonCount, 1);
    QCOMPARE(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.format, Qt::PlainText);
    QVERIFY(seen.modal);
}

// A main of its own, because the tests need ConsoleApplication, which catches what event handlers
// throw. The recorder is created first, so it is destroyed last, and the application and the test
// share it.
int main(int argc, char *argv[])
{
    RecordingReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    TestErrors test(reporter);
    return QTest::qExec(&test, argc, argv);
}

#include "test_errors.moc"
