#pragma once
// The few things the link needs from the window, as small interfaces so that the link
// runs (and is tested) without widgets.

#include <QString>
#include <chrono>

namespace fiscal {

// A text field of the window: the link only reads or replaces its whole text.
class TextHolder {
public:
    virtual ~TextHolder() = default;
    virtual QString text() const = 0;
    virtual void setText(const QString &text) = 0;
};

// A plain string, for use before (or without) a window.
class StringHolder final : public TextHolder {
public:
    StringHolder() = default;
    explicit StringHolder(QString text) : m_text(std::move(text)) {}
    QString text() const override { return m_text; }
    void setText(const QString &text) override { m_text = text; }

private:
    QString m_text;
};

// Shows a message to the operator and returns once it has been dismissed.
class MessageReporter {
public:
    virtual ~MessageReporter() = default;
    // A fixed message of the console ("Unable to write port", ...).
    virtual void showMessage(const QString &text) = 0;
    // An error that ended a handler (the error box).
    virtual void showError(const QString &text) = 0;
};

// The console's fixed pauses go through here so that tests can shorten them.
class Pause {
public:
    virtual ~Pause() = default;
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// Blocks the calling thread for the whole duration, as the printer protocol expects.
class ThreadPause final : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override;
};

} // namespace fiscal
