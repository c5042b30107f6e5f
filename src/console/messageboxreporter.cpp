#include "console/messageboxreporter.h"

#include "base/outsidetext.h"
#include "console/consoleapplication.h"

#include <QApplication>
#include <QMessageBox>

namespace fiscal {

namespace {

void showBox(QMessageBox::Icon icon, const QString &text)
{
    // Each outside text in a message is quoted with a bound already; this bounds the whole box.
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), boundedMessage(text),
                    QMessageBox::Ok, QApplication::activeWindow());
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
