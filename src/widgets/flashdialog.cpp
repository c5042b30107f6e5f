#include "widgets/flashdialog.h"

#include "widgets/inputhold.h"
#include "widgets/question.h"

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

    m_slice.setSingleShot(true);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &FlashDialog::showSlice);
    connect(&m_run, &FlashRun::output, this, &FlashDialog::appendOutput);
    connect(&m_run, &FlashRun::ended, this, [this](const FlashResult &result) {
        // The result stays in view after the message that tells it has been closed.
        appendOutput(flashEndLine(result, m_run.timeout()));
        m_result = result;
    });
}

void FlashDialog::start(const QString &scriptPath, const QString &firmwareDirectory, int lines)
{
    m_output->clear();
    m_lineRestarts = false;
    m_pending.clear();
    m_pendingFrom = 0;
    m_pendingLines = 0;
    m_result.reset();
    m_ended = false;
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
    m_pending += text;
    m_pendingLines += text.count(QLatin1Char('\n'));
    if (m_pendingLines > kOutputLines) {
        // All that is shown, and the oldest lines waiting, would go before the last ones were
        // shown: they are dropped without being laid out.
        qsizetype from = m_pendingFrom;
        for (qsizetype drop = m_pendingLines - kOutputLines; drop > 0; --drop)
            from = m_pending.indexOf(QLatin1Char('\n'), from) + 1;
        m_pending.remove(0, from);
        m_pendingFrom = 0;
        m_pendingLines = kOutputLines;
        m_output->clear();
        m_lineRestarts = false;
    }
    if (!m_slice.isActive())
        m_slice.start();
}

void FlashDialog::showSlice()
{
    const QStringView slice = QStringView(m_pending).mid(m_pendingFrom, kSliceLength);
    m_pendingLines -= slice.count(QLatin1Char('\n'));
    m_pendingFrom += slice.size();
    showText(slice);
    if (hasPendingOutput()) {
        // What was shown is dropped once it is the larger part, so that taking from the front
        // stays linear.
        if (m_pendingFrom > m_pending.size() / 2) {
            m_pending.remove(0, m_pendingFrom);
            m_pendingFrom = 0;
        }
        m_slice.start();
        return;
    }
    m_pending.clear();
    m_pendingFrom = 0;
    if (m_result) {
        m_close->setEnabled(true);
        m_close->setFocus();
        m_ended = true;
        emit ended(*std::exchange(m_result, std::nullopt));
    }
}

void FlashDialog::showText(QStringView text)
{
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
    // One change of the document, laid out once; the newlines of a run of text become its
    // lines in one insertion.
    cursor.beginEditBlock();
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype to = text.indexOf(QLatin1Char('\r'), from);
        if (to < 0)
            to = text.size();
        const QStringView run = text.mid(from, to - from);
        if (m_lineRestarts && !run.isEmpty()) {
            // Text after a carriage return replaces the line; a newline right after it keeps
            // the line as it is.
            if (!run.startsWith(QLatin1Char('\n'))) {
                cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            m_lineRestarts = false;
        }
        if (!run.isEmpty())
            cursor.insertText(run.toString());
        if (to < text.size())
            m_lineRestarts = true;
        from = to + 1;
    }
    cursor.endEditBlock();
    if (atEnd)
        bar->setValue(bar->maximum());
}

} // namespace fiscal
