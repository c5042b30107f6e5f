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
    enum class Kind { Fiscal, Standard, Other };
    explicit ThrowingObject(Kind kind) : m_kind(kind) {}

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        ++delivered;
        switch (m_kind) {
        case Kind::Fiscal:
            throw fiscal::FiscalError(QStringLiteral("Se Clavo setCOMM"));
        case Kind::Standard:
            throw std::invalid_argument("'abc' is not a valid integer value");
        case Kind::Other:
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
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    QMessageBox::StandardButtons standardButtons;
    Qt::TextFormat format = Qt::AutoText;
    bool modal = false;
};

} // namespace

Q_DECLARE_METATYPE(ThrowingObject::Kind)

class TestErrors : public QObject {
    Q_OBJECT

public:
    explicit TestErrors(RecordingReporter &reporter) : m_reporter(reporter) {}

private slots:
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
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(object.delivered, 1);
    QCOMPARE(m_reporter.errors, QStringList{text});
    QCOMPARE(m_reporter.messages, QStringList());
}

void TestErrors::eventLoopGoesOnAfterAnError()
{
    ThrowingObject object(ThrowingObject::Kind::Fiscal);
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(0, &object, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 60000);
    QCOMPARE(object.delivered, 2);
    QCOMPARE(m_reporter.errors, (QStringList{"Se Clavo setCOMM", "Se Clavo setCOMM"}));
}

SeenBox TestErrors::showAndDismiss(const std::function<void()> &show)
{
    SeenBox seen;
    // The box is modal: it is inspected and closed from inside its own event loop.
    QTimer::singleShot(0, this, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.modal = box->isModal();
        seen.buttonCount = int(box->buttons().size());
        seen.standardButtons = box->standardButtons();
        box->button(QMessageBox::Ok)->click();
    });
    show();
    return seen;
}

void TestErrors::messageBoxes_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("message") << false << "Unable to write port" << int(QMessageBox::NoIcon);
    QTest::newRow("error") << true << "List index out of bounds (4)" << int(QMessageBox::Critical);
    QTest::newRow("text that looks like markup")
        << true << "<b>1 < 2</b>" << int(QMessageBox::Critical);
}

void TestErrors::messageBoxes()
{
    QFETCH(bool, error);
    QFETCH(QString, text);
    QFETCH(int, icon);
    fiscal::MessageBoxReporter reporter;
    const SeenBox seen = showAndDismiss([&] {
        if (error)
            reporter.showError(text);
        else
            reporter.showMessage(text);
    });
    QCOMPARE(seen.title, QStringLiteral("Prueba Impresora Fiscal VOR PF"));
    QCOMPARE(seen.text, text);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(seen.buttonCount, 1);
    QCOMPARE(seen.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.format, Qt::PlainText);
    QVERIFY(seen.modal);
}

int main(int argc, char *argv[])
{
    RecordingReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    TestErrors test(reporter);
    return QTest::qExec(&test, argc, argv);
}

#include "test_errors.moc"
