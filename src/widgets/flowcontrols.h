#pragma once
// The window's controls and questions behind the flows' interfaces (flows/flowcontrols.h),
// made for each press over the controls it uses.

#include "flows/flowcontrols.h"

class QAbstractButton;
class QLabel;
class QWidget;

namespace fiscal {

// A label as the flows see it: its text, shown at once when asked.
class LabelHolder final : public StatusLine {
public:
    explicit LabelHolder(QLabel &label);

    QString text() const override;
    void setText(const QString &text) override;
    // Repaints the label at once, before the event loop would.
    void showAtOnce(const QString &text) override;

private:
    QLabel &m_label;
};

class ButtonSwitch final : public Switch {
public:
    explicit ButtonSwitch(QAbstractButton &button);

    void setEnabled(bool enabled) override;

private:
    QAbstractButton &m_button;
};

// What a flow waits for, in a label of the window's status bar beside the port's state (which
// it never replaces), and a busy cursor over the window, which stays live. The label exists
// from the start, hidden; the window puts it into its status bar.
class StatusBarNotice final : public WaitingNotice {
public:
    explicit StatusBarNotice(QWidget &window);

    QLabel *label() const { return m_label; }
    void show(const QString &text) override;
    void clear() override;

private:
    QWidget &m_window;
    QLabel *m_label;
    bool m_busy = false;
};

// A modal question box over the window (widgets/question.h).
class QuestionBox final : public Question {
public:
    explicit QuestionBox(QWidget &parent);

    bool askYesNo(const QString &question) override;

private:
    QWidget &m_parent;
};

} // namespace fiscal
