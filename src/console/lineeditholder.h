#pragma once

#include "link/textholder.h"

class QLineEdit;

namespace fiscal {

// One of the window's traffic fields as the link sees it.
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
