#include "console/consoleapplication.h"

#include "base/messagereporter.h"
#include "console/errortext.h"

namespace fiscal {

ConsoleApplication::ConsoleApplication(int &argc, char **argv, MessageReporter &reporter)
    : QApplication(argc, argv), m_reporter(reporter)
{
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
