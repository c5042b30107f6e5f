// Qt's own texts in the console's windows (the file dialog of "Guardar...", the buttons of the
// message boxes, the menu of an edit) read Spanish whatever the system's language: CTest runs
// this under LANG=C, and the console's application object finds Qt's Spanish translations
// itself. Run a second time with the lookup pointed at an empty directory, as in a build
// without Qt's translations, the console still starts and works, and those texts are English.
// The console's own texts (captions, messages, menu entries) are the same in both runs.

#include "app/consoleapplication.h"
#include "support/recording.h"
#include "widgets/messageboxreporter.h"
#include "widgets/tform1.h"
#include "widgets/trafficwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using fiscal::TForm1;

namespace {

enum class Language { Spanish, English };

// Runs `look` on the top-level widget of type T that `open` shows (a dialog that runs its own
// event loop), then closes it; false when none showed.
template <typename T>
bool whileOpen(const std::function<void()> &open, const std::function<void(T &)> &look)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *shown = qobject_cast<T *>(widget);
            if (!shown || !shown->isVisible() || seen)
                continue;
            seen = true;
            look(*shown);
            shown->close();
        }
    });
    poll.start();
    open();
    return seen;
}

QString withoutShortcut(const QString &text)
{
    return text.section(QLatin1Char('\t'), 0, 0);
}

} // namespace

class TestQtTexts : public QObject {
    Q_OBJECT

public:
    TestQtTexts(RecordingReporter &reporter, Language language)
        : m_reporter(reporter), m_language(language)
    {
    }

private slots:
    void init();
    void cleanup();

    void saveDialogOfTheHistory_data();
    void saveDialogOfTheHistory();
    void buttonsOfMessageBoxes_data();
    void buttonsOfMessageBoxes();
    void consolesMessageBox();
    void menuOfAnEdit_data();
    void menuOfAnEdit();

private:
    // The column this run expects: Spanish with Qt's translations, else English.
    void addTexts();
    QString expected() const;

    RecordingReporter &m_reporter;
    Language m_language;
    RecordingPause m_pause;
    std::unique_ptr<TForm1> m_form;
};

void TestQtTexts::init()
{
    m_form = std::make_unique<TForm1>(m_reporter, m_pause, &QDateTime::currentDateTime);
    m_form->buildPages();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestQtTexts::cleanup()
{
    m_form.reset();
}

void TestQtTexts::addTexts()
{
    QTest::addColumn<QString>("spanish");
    QTest::addColumn<QString>("english");
}

QString TestQtTexts::expected() const
{
    QFETCH(QString, spanish);
    QFETCH(QString, english);
    return m_language == Language::Spanish ? spanish : english;
}

void TestQtTexts::saveDialogOfTheHistory_data()
{
    QTest::addColumn<QString>("control");
    addTexts();
    QTest::newRow("look in") << "lookInLabel"
                             << "Ver en:"
                             << "Look in:";
    QTest::newRow("file name") << "fileNameLabel"
                               << "&Nombre de fichero:"
                               << "File &name:";
    QTest::newRow("file type") << "fileTypeLabel"
                               << "Ficheros de tipo:"
                               << "Files of type:";
    QTest::newRow("save") << "Save"
                          << "&Guardar"
                          << "&Save";
    QTest::newRow("cancel") << "Cancel"
                            << "Cancelar"
                            << "Cancel";
}

// "Guardar..." of the history window, pressed as the operator presses it.
void TestQtTexts::saveDialogOfTheHistory()
{
    QFETCH(QString, control);
    m_form->showTrafficHistory();
    fiscal::TrafficWindow *history = m_form->trafficWindow();
    QVERIFY(history && QTest::qWaitForWindowExposed(history));
    auto *save = history->findChild<QPushButton *>(QStringLiteral("guardar"));
    QVERIFY(save);

    QString caption;
    QString shown;
    QVERIFY(whileOpen<QFileDialog>([save] { save->click(); },
                                   [&](QFileDialog &dialog) {
                                       caption = dialog.windowTitle();
                                       if (auto *label = dialog.findChild<QLabel *>(control)) {
                                           shown = label->text();
                                           return;
                                       }
                                       auto *buttons = dialog.findChild<QDialogButtonBox *>();
                                       const auto which = control == QLatin1String("Save")
                                                              ? QDialogButtonBox::Save
                                                              : QDialogButtonBox::Cancel;
                                       if (buttons && buttons->button(which))
                                           shown = buttons->button(which)->text();
                                   }));
    QCOMPARE(shown, expected());
    QCOMPARE(caption, QStringLiteral("Guardar el historial del tráfico"));
}

void TestQtTexts::buttonsOfMessageBoxes_data()
{
    QTest::addColumn<int>("button");
    addTexts();
    QTest::newRow("yes") << int(QMessageBox::Yes) << "&Sí"
                         << "&Yes";
    QTest::newRow("no") << int(QMessageBox::No) << "&No"
                        << "&No";
    QTest::newRow("ok") << int(QMessageBox::Ok) << "Aceptar"
                        << "OK";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "Cancelar"
                            << "Cancel";
}

void TestQtTexts::buttonsOfMessageBoxes()
{
    QFETCH(int, button);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Prueba Impresora Fiscal VOR PF"),
                    QStringLiteral("¿Continuar?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel,
                    m_form.get());
    QAbstractButton *shown = box.button(QMessageBox::StandardButton(button));
    QVERIFY(shown);
    QCOMPARE(shown->text(), expected());
}

// The console's own box keeps its caption and text; its one button is the platform's OK,
// in the language of Qt's texts.
void TestQtTexts::consolesMessageBox()
{
    fiscal::MessageBoxReporter reporter;
    QString caption;
    QString text;
    QStringList buttons;
    QVERIFY(whileOpen<QMessageBox>([&] { reporter.showMessage(QStringLiteral("Puerto Abierto")); },
                                   [&](QMessageBox &box) {
                                       caption = box.windowTitle();
                                       text = box.text();
                                       for (QAbstractButton *button : box.buttons())
                                           buttons.append(button->text());
                                   }));
    QCOMPARE(caption, QStringLiteral("Prueba Impresora Fiscal VOR PF"));
    QCOMPARE(text, QStringLiteral("Puerto Abierto"));
    QCOMPARE(buttons, QStringList{m_language == Language::Spanish ? QStringLiteral("Aceptar")
                                                                  : QStringLiteral("OK")});
}

void TestQtTexts::menuOfAnEdit_data()
{
    QTest::addColumn<int>("entry");
    addTexts();
    QTest::newRow("undo") << 0 << "&Deshacer"
                          << "&Undo";
    QTest::newRow("copy") << 4 << "&Copiar"
                          << "&Copy";
    QTest::newRow("paste") << 5 << "&Pegar"
                           << "&Paste";
    QTest::newRow("select all") << 8 << "Seleccionar todo"
                                << "Select All";
    // The console's own entry, after a separator, is the same in both.
    QTest::newRow("history") << 10 << "Historial del tráfico..."
                             << "Historial del tráfico...";
}

// The right-click menu of "Enviado": the edit's own entries, then the console's.
void TestQtTexts::menuOfAnEdit()
{
    QFETCH(int, entry);
    auto *sent = m_form->findChild<QLineEdit *>(QStringLiteral("edenvio"));
    QVERIFY(sent);
    QString shown;
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu && entry < menu->actions().size())
            shown = withoutShortcut(menu->actions().at(entry)->text());
        if (menu)
            menu->close();
    });
    emit sent->customContextMenuRequested(QPoint(5, 5));
    QCOMPARE(shown, expected());
}

int main(int argc, char *argv[])
{
    // CTest names an empty directory for the run without Qt's translations; the other run
    // leaves the lookup to the console.
    const QString directory = qEnvironmentVariable("FISCAL_TEST_QT_TRANSLATIONS");
    RecordingReporter reporter;
    const auto application =
        directory.isEmpty()
            ? std::make_unique<fiscal::ConsoleApplication>(argc, argv, reporter)
            : std::make_unique<fiscal::ConsoleApplication>(argc, argv, reporter, directory);
    TestQtTexts test(reporter, directory.isEmpty() ? Language::Spanish : Language::English);
    return QTest::qExec(&test, argc, argv);
}

#include "test_qt_texts.moc"
