#include "widgets/flowcontrols.h"

#include "widgets/question.h"

#include <QAbstractButton>
#include <QLabel>

namespace fiscal {

LabelHolder::LabelHolder(QLabel &label) : m_label(label) {}

QString LabelHolder::text() const
{
    return m_label.text();
}

void LabelHolder::setText(const QString &text)
{
    m_label.setText(text);
}

void LabelHolder::showAtOnce(const QString &text)
{
    m_label.setText(text);
    m_label.repaint();
}

ButtonSwitch::ButtonSwitch(QAbstractButton &button) : m_button(button) {}

void ButtonSwitch::setEnabled(bool enabled)
{
    m_button.setEnabled(enabled);
}

QuestionBox::QuestionBox(QWidget &parent) : m_parent(parent) {}

bool QuestionBox::askYesNo(const QString &question)
{
    return fiscal::askYesNo(&m_parent, question);
}

} // namespace fiscal
