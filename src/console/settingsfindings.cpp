#include "console/settingsfindings.h"

#include "console/consoleapplication.h"
#include "settings/settings.h"

#include <QEvent>
#include <QMessageBox>
#include <QWidget>

namespace fiscal {

namespace {

// Lives as long as the window or until it has reported.
class FirstPaintWatcher final : public QObject {
public:
    explicit FirstPaintWatcher(QWidget &window) : QObject(&window), m_window(window)
    {
        m_window.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint) {
            m_window.removeEventFilter(this);
            // After this paint has reached the screen.
            QMetaObject::invokeMethod(this, &FirstPaintWatcher::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void report()
    {
        const QString text = settings::findingsText(settings::checkFiles());
        if (!text.isEmpty()) {
            auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle),
                                        text, QMessageBox::Ok, &m_window);
            box->setObjectName(QStringLiteral("settingsFindings"));
            // File names and lines as written: never markup.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
        deleteLater();
    }

    QWidget &m_window;
};

} // namespace

void reportSettingsFindingsOnceShown(QWidget &window)
{
    new FirstPaintWatcher(window);
}

} // namespace fiscal
