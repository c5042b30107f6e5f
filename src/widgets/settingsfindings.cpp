#include "widgets/settingsfindings.h"

#include "settings/settings.h"
#include "widgets/afterfirstpaint.h"
#include "widgets/messagebox.h"

#include <QWidget>

namespace fiscal {

void reportSettingsFindingsOnceShown(QWidget &window)
{
    runAfterFirstPaint(window, [&window] {
        const QString text = settings::findingsText(settings::checkFiles());
        if (text.isEmpty())
            return;
        auto *box = new MessageBox(QMessageBox::Warning, text, QMessageBox::Ok, &window);
        box->setObjectName(QStringLiteral("settingsFindings"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

} // namespace fiscal
