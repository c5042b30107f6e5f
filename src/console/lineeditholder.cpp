/*
 * Lets code that knows only TextHolder read and write a QLineEdit, which must outlive the holder.
 */
#include "console/lineeditholder.h"

#include <QLineEdit>

namespace fiscal {

LineEditHolder::LineEditHolder(QLineEdit &edit) : m_edit(edit) {}

QString LineEditHolder::text() const
{
    return m_edit.text();
}

void LineEditHolder::setText(const QString &text)
{
    if (m_edit.text() != text)
        m_edit.setText(text);
}

} // namespace fiscal
