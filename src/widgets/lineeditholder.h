#pragma once

#include "link/textholder.h"

class QLineEdit;

namespace fiscal {

// A line edit of the window as the link and the flows see it. The program's text goes in whole,
// whatever the operator may type into the edit (widgets/typinglimit.h).
class LineEditHolder final : public TextHolder {
public:
    explicit LineEditHolder(QLineEdit &edit);

    QString text() const override;
    // Replacing the text of a long field is costly, so an unchanged text is not set again.
    void setText(const QString &text) override;

private:
    QLineEdit &m_edit;
};

} // namespace fiscal
