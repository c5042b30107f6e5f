/*
 * Gives each kind of message its icon and runs one modal box for all, so a call returns only after
 * the operator has closed the box.
 */
#include "widgets/messageboxreporter.h"

#include "widgets/messagebox.h"

#include <QApplication>

namespace fiscal {

namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    // With no active window the parent is null and the box stands alone.
    MessageBox box(icon, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

} // namespace

void MessageBoxReporter::showMessage(const QString &text)
{
    showBox(QMessageBox::Warning, text);
}

void MessageBoxReporter::showInformation(const QString &text)
{
    showBox(QMessageBox::Information, text);
}

void MessageBoxReporter::showError(const QString &text)
{
    showBox(QMessageBox::Critical, text);
}

} // namespace fiscal
