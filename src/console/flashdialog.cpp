#include "console/flashdialog.h"

#include "console/inputhold.h"
#include "console/question.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWindow>

namespace fiscal {

namespace {

// Keeps the operator's input away from a window, as a modal dialog would, but lets the window
// system's close request reach it: Qt drops that request for a window a modal dialog blocks,
// and the console must stay closable while the flashing runs.
class WindowInputBlock final : public QObject {
public:
    explicit WindowInputBlock(QWidget &window) : QObject(&window), m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!InputHold::isOperatorInput(event->type()) || !isOfTheWindow(watched))
            return false;
        // Accepted, so that no shortcut of the window fires either.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        return true;
    }

private:
    bool isOfTheWindow(QObject *watched) const
    {
        if (auto *window = qobject_cast<QWindow *>(watched))
            return window == m_window.windowHandle();
        if (auto *widget = qobject_cast<QWidget *>(watched))
            return widget->window() == &m_window;
        return false;
    }

    QWidget &m_window;
};

} // namespace

FlashDialog::FlashDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("flashDialog"));
    setWindowTitle(QStringLiteral("Actualizando firmware"));
    // Not modal: see WindowInputBlock.

    m_output = new QPlainTextEdit(this);
    m_output->setObjectName(QStringLiteral("salida"));
    m_output->setReadOnly(true);
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_output->setMaximumBlockCount(kOutputLines);
    m_output->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto *buttons = new QDialogButtonBox(this);
    m_close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::AcceptRole);
    m_close->setObjectName(QStringLiteral("cerrar"));
    m_close->setEnabled(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_output);
    layout->addWidget(buttons);
    resize(720, 360);

    connect(&m_run, &FlashRun::output, this, &FlashDialog::appendOutput);
    connect(&m_run, &FlashRun::ended, this, [this](const FlashResult &result) {
        // The result stays in view after the message that tells it has been closed.
        appendOutput(flashEndLine(result, m_run.timeout()));
        m_close->setEnabled(true);
        m_close->setFocus();
        emit ended(result);
    });
}

void FlashDialog::start(const QString &scriptPath, const QString &firmwareDirectory, int lines)
{
    m_output->clear();
    m_lineRestarts = false;
    m_close->setEnabled(false);
    show();
    m_run.start(scriptPath, firmwareDirectory, lines);
}

bool FlashDialog::mayClose()
{
    if (!m_run.isRunning())
        return true;
    const bool agreed = askYesNo(this, QStringLiteral("La actualización sigue en curso. ¿Cerrar "
                                                      "de todos modos? Se detendrá dfu-util."));
    // The script may have ended while the question was open.
    if (!agreed && m_run.isRunning())
        return false;
    m_run.stop();
    return true;
}

void FlashDialog::reject()
{
    if (mayClose())
        QDialog::reject();
}

void FlashDialog::showEvent(QShowEvent *event)
{
    if (QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        window && !m_windowInputBlock)
        m_windowInputBlock = new WindowInputBlock(*window);
    QDialog::showEvent(event);
}

void FlashDialog::hideEvent(QHideEvent *event)
{
    delete m_windowInputBlock;
    QDialog::hideEvent(event);
}

void FlashDialog::appendOutput(const QString &text)
{
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    // One change of the document, laid out once.
    cursor.beginEditBlock();
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to <= from)
            return;
        if (m_lineRestarts) {
            cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            m_lineRestarts = false;
        }
        cursor.insertText(text.mid(from, to - from));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            flush(i);
            cursor.insertBlock();
            m_lineRestarts = false;
            from = i + 1;
        } else if (text[i] == QLatin1Char('\r')) {
            flush(i);
            m_lineRestarts = true;
            from = i + 1;
        }
    }
    flush(text.size());
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

} // namespace fiscal
