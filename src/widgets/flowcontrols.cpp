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

StatusBarNotice::StatusBarNotice(QWidget &window) : m_window(window), m_label(new QLabel(&window))
{
    m_label->setObjectName(QStringLiteral("estadoEspera"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->hide();
}

void StatusBarNotice::show(const QString &text)
{
    if (m_label->text() != text)
        m_label->setText(text);
    m_label->show();
    if (!m_busy) {
        m_window.setCursor(Qt::BusyCursor);
        m_busy = true;
    }
}

void StatusBarNotice::clear()
{
    m_label->hide();
    m_label->clear();
    if (m_busy) {
        m_window.unsetCursor();
        m_busy = false;
    }
}

QuestionBox::QuestionBox(QWidget &parent) : m_parent(parent) {}

bool QuestionBox::askYesNo(const QString &question)
{
    return fiscal::askYesNo(&m_parent, question);
}

} // namespace fiscal
