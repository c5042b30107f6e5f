#include "console/messageboxreporter.h"

#include "console/consoleapplication.h"

#include <QApplication>
#include <QMessageBox>

namespace fiscal {

namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Texts come from the printer and from error messages: never interpret them as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void MessageBoxReporter::showMessage(const QString &text)
{
    showBox(QMessageBox::NoIcon, text);
}

void MessageBoxReporter::showError(const QString &text)
{
    showBox(QMessageBox::Critical, text);
}

} // namespace fiscal
