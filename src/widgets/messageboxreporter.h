#pragma once

#include "base/messagereporter.h"

namespace fiscal {

// The operator's message boxes: modal, the application title as caption, one OK button, and
// the icon of their kind: a warning for a message, information for a success, an error.
class MessageBoxReporter final : public MessageReporter {
public:
    void showMessage(const QString &text) override;
    void showInformation(const QString &text) override;
    void showError(const QString &text) override;
};

} // namespace fiscal
