#pragma once
// How the link and the console tell the operator something: the window shows message boxes,
// tests record the texts.

#include <QString>

namespace fiscal {

// Shows a message to the operator and returns once it has been dismissed.
class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    // A fixed message of the console ("Unable to write port", ...): something did not work.
    // A first paragraph, then, after an empty line, why and what to do.
    virtual void showMessage(const QString &text) = 0;
    // A message that tells of a success ("Version Actualizada. ..."); shown as a message
    // unless the reporter tells them apart.
    virtual void showInformation(const QString &text) { showMessage(text); }
    // An error that ended a handler (the error box).
    virtual void showError(const QString &text) = 0;
};

} // namespace fiscal
