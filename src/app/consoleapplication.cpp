#include "app/consoleapplication.h"

#include "base/messagereporter.h"
#include "flows/errortext.h"

#include <QLibraryInfo>

namespace fiscal {

ConsoleApplication::ConsoleApplication(int &argc, char **argv, MessageReporter &reporter)
    : QApplication(argc, argv), m_reporter(reporter)
{
    // Asked once the application exists, so that a qt.conf beside the program counts.
    fitDesktop(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

ConsoleApplication::ConsoleApplication(int &argc, char **argv, MessageReporter &reporter,
                                       const QString &qtTranslations)
    : QApplication(argc, argv), m_reporter(reporter)
{
    fitDesktop(qtTranslations);
}

void ConsoleApplication::fitDesktop(const QString &qtTranslations)
{
    // The window is Spanish by design, so Qt's texts follow it rather than the system's
    // language. Installed before the first window exists, so every dialog is built with them.
    if (m_qtTexts.load(QStringLiteral("qtbase_es"), qtTranslations))
        installTranslator(&m_qtTexts);
    // Lets a Wayland compositor match the window to its desktop entry and icon.
    setDesktopFileName(QStringLiteral(FISCAL_DESKTOP_ID));
}

bool ConsoleApplication::notify(QObject *receiver, QEvent *event)
{
    // Handlers wired by the window catch their own errors; this is the net for the rest,
    // since an exception must never unwind through Qt's event dispatch.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        m_reporter.showError(currentErrorText());
        return false;
    }
}

} // namespace fiscal
