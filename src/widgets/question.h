#pragma once
// A yes-or-no question to the operator, for a step that cannot be taken back.

#include <QString>

class QWidget;

namespace fiscal {

// A modal question box with the application title as caption and the buttons "Sí" and "No".
// "No" is the default button and what Escape answers, so that a hurried Return or Escape never
// agrees. True only when the operator pressed "Sí".
bool askYesNo(QWidget *parent, const QString &question);

} // namespace fiscal
