#pragma once
// A text field of the window as the link sees it: the link only reads or replaces its whole
// text, so it runs (and is tested) without widgets.

#include <QString>

namespace fiscal {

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

} // namespace fiscal
