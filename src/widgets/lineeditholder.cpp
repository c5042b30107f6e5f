/*
 * Reads and writes the line edit itself through a reference, keeping no copy, so the edit must
 * outlive the holder.
 */
#include "widgets/lineeditholder.h"

#include "widgets/typinglimit.h"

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
        setProgramText(m_edit, text);
}

} // namespace fiscal
