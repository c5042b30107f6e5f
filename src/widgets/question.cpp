/*
 * Builds the box without standard buttons and compares the clicked one with its own "Sí", so that
 * closing it in another way counts as no.
 */
#include "widgets/question.h"

#include "widgets/messagebox.h"

#include <QPushButton>

namespace fiscal {

bool askYesNo(QWidget *parent, const QString &question)
{
    MessageBox box(QMessageBox::Question, question, QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

} // namespace fiscal
