#pragma once
// Answers the console's question boxes as an operator would: every box that opens (only the one
// asking `only`, when given) gets the button of the answer's text, and the questions and their
// captions are kept, as the console gave them (the box's own line breaks taken out). Needs a
// running event loop (a box's own).

#include "widgets/messagebox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <utility>

class Answerer final : public QObject {
public:
    explicit Answerer(QString answer, QString only = {})
        : m_answer(std::move(answer)), m_only(std::move(only))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == m_answered)
                return;
            const QString text = fiscal::joinBrokenLines(box->text());
            if (!m_only.isEmpty() && text != m_only)
                return;
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == m_answer) {
                    questions.append(text);
                    captions.append(box->windowTitle());
                    m_answered = box;
                    button->click();
                    return;
                }
            }
        });
        m_poll.start(std::chrono::milliseconds(10));
    }
    QStringList questions;
    QStringList captions;

private:
    QString m_answer;
    QString m_only;
    QTimer m_poll;
    QPointer<QMessageBox> m_answered;
};
