#include "widgets/typinglimit.h"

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

void setProgramText(QLineEdit &edit, const QString &text)
{
    if (text.size() > edit.maxLength())
        limitTypingOnly(edit);
    // QLineEdit lets the operator type freely while the text it holds fails its validator:
    // the program's text goes in unvalidated, so that a longer text still stops typing.
    const QValidator *validator = edit.validator();
    edit.setValidator(nullptr);
    edit.setText(text);
    edit.setValidator(validator);
}

int typingLimit(const QLineEdit &edit)
{
    if (const auto *validator = qobject_cast<const TypingLimitValidator *>(edit.validator()))
        return std::min(validator->limit(), edit.maxLength());
    return edit.maxLength();
}

} // namespace fiscal
