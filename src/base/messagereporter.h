#pragma once
// How the link and the console tell the operator something: the window shows message boxes,
// tests record the texts.

#include <QString>

namespace fiscal {

// Shows a message to the operator and returns once it has been dismissed.
class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    // A fixed message of the console ("Unable to write port", ...).
    virtual void showMessage(const QString &text) = 0;
    // An error that ended a handler (the error box).
    virtual void showError(const QString &text) = 0;
};

} // namespace fiscal
