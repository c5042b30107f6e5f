#include "console/typinglimit.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

namespace fiscal {

TypingLimitValidator::TypingLimitValidator(int limit, QObject *parent)
    : QValidator(parent), m_limit(limit)
{
}

QValidator::State TypingLimitValidator::validate(QString &input, int &) const
{
    return input.size() <= m_limit ? Acceptable : Invalid;
}

void limitTypingOnly(QLineEdit &edit)
{
    edit.setValidator(new TypingLimitValidator(edit.maxLength(), &edit));
    edit.setMaxLength(std::numeric_limits<int>::max());
}

int typingLimit(const QLineEdit &edit)
{
    if (const auto *validator = qobject_cast<const TypingLimitValidator *>(edit.validator()))
        return std::min(validator->limit(), edit.maxLength());
    return edit.maxLength();
}

} // namespace fiscal
