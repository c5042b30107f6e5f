/*
 * Waits for the window's first paint, then has the settings files checked and, if the check
 * returned text, opens a warning box that blocks only this window and returns at once.
 */
#include "console/settingsfindings.h"

#include "console/afterfirstpaint.h"
#include "console/consoleapplication.h"
#include "settings/settings.h"

#include <QMessageBox>
#include <QWidget>

namespace fiscal {

void reportSettingsFindingsOnceShown(QWidget &window)
{
    runAfterFirstPaint(window, [&window] {
        const QString text = settings::findingsText(settings::checkFiles());
        if (text.isEmpty())
            return;
        auto *box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle),
                                    text, QMessageBox::Ok, &window);
        box->setObjectName(QStringLiteral("settingsFindings"));
        // File names and lines as written: never markup.
        box->setTextFormat(Qt::PlainText);
        // open() does not wait, so the box outlives this lambda and must free itself when closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

} // namespace fiscal
