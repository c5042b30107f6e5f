#pragma once
// A radio group of the window: a QGroupBox named after the group, holding its radio buttons
// in item order. Items are counted from 0; -1 means that no item is selected.

#include <QString>
#include <QStringList>

class QGroupBox;

namespace fiscal {

// Joins the group box's radio buttons into one exclusive group whose ids are their item
// indexes. Called once, when the window is built.
void makeRadioGroup(QGroupBox *box);

int radioCount(const QGroupBox *box);
int radioIndex(const QGroupBox *box);
void setRadioIndex(QGroupBox *box, int index);

// An index outside the items throws FiscalError, which reaches the error box.
QString radioItemText(const QGroupBox *box, int index);
void setRadioItemText(QGroupBox *box, int index, const QString &text);

// The text of the selected item; throws like radioItemText while none is selected.
QString radioSelectedText(const QGroupBox *box);
QStringList radioItems(const QGroupBox *box);

} // namespace fiscal
