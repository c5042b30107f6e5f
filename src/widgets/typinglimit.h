#pragma once

#include <QValidator>

class QLineEdit;

namespace fiscal {

// Holds the operator to a number of characters. Unlike QLineEdit::maxLength it does not
// apply to setText, so a longer text that the program puts in stays whole.
class TypingLimitValidator final : public QValidator {
    Q_OBJECT

public:
    TypingLimitValidator(int limit, QObject *parent);

    State validate(QString &input, int &pos) const override;
    int limit() const { return m_limit; }

private:
    int m_limit = 0;
};

// Turns the edit's maxLength into a typing limit only, for edits into which the program
// writes texts longer than the operator may type.
void limitTypingOnly(QLineEdit &edit);

// Puts a text into the edit as the program does: whole, whatever the edit's typing limit,
// while the operator stays held to that limit afterwards.
void setProgramText(QLineEdit &edit, const QString &text);

// The most characters the operator can type into the edit.
int typingLimit(const QLineEdit &edit);

} // namespace fiscal
