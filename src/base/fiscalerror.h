#pragma once
// An error that ends the running handler and reaches the operator in the error box.

#include <QString>
#include <stdexcept>

namespace fiscal {

class FiscalError : public std::runtime_error {
public:
    explicit FiscalError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    const QString &text() const noexcept { return m_text; }

private:
    QString m_text;
};

} // namespace fiscal
