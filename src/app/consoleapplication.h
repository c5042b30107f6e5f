#pragma once

#include <QApplication>
#include <QTranslator>

namespace fiscal {

class MessageReporter;

// The application object of the console. An exception that escapes an event handler ends
// that handler only: its text goes to the error box and the event loop carries on. Qt's own
// texts (file dialogs, standard buttons, edit menus) are Spanish whatever the system's
// language, as the rest of the window is.
class ConsoleApplication final : public QApplication {
public:
    // Qt's Spanish texts come from Qt's translations directory.
    ConsoleApplication(int &argc, char **argv, MessageReporter &reporter);
    // ... or from qtbase_es.qm in the given one; without that file they stay in English.
    ConsoleApplication(int &argc, char **argv, MessageReporter &reporter,
                       const QString &qtTranslations);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    // Qt's texts in Spanish from qtbase_es.qm in the directory, and the desktop entry's name.
    void fitDesktop(const QString &qtTranslations);

    MessageReporter &m_reporter;
    QTranslator m_qtTexts;
};

} // namespace fiscal
