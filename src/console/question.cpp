/*
 * Builds a modal box, runs it and compares the clicked button with "Sí", so closing the box counts
 * as a refusal.
 */
#include "console/question.h"

#include "console/consoleapplication.h"

#include <QMessageBox>
#include <QPushButton>

namespace fiscal {

bool askYesNo(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle), question,
                    QMessageBox::NoButton, parent);
    // Keeps Qt from rendering markup characters in the question as rich text.
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace fiscal
