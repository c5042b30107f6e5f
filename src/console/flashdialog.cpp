#include "console/flashdialog.h"

#include "console/consoleapplication.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace fiscal {

namespace {

// The output is kept for the operator to read, within bounds.
constexpr int kOutputLines = 5000;

} // namespace

FlashDialog::FlashDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("flashDialog"));
    setWindowTitle(QStringLiteral("Actualizando firmware"));
    setWindowModality(Qt::WindowModal);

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
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kApplicationTitle),
                    QStringLiteral("La actualización sigue en curso. ¿Cerrar de todos modos? "
                                   "Se detendrá dfu-util."),
                    QMessageBox::NoButton, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    // The script may have ended while the question was open.
    if (box.clickedButton() != yes && m_run.isRunning())
        return false;
    m_run.stop();
    return true;
}

void FlashDialog::reject()
{
    if (mayClose())
        QDialog::reject();
}

void FlashDialog::appendOutput(const QString &text)
{
    QScrollBar *bar = m_output->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(m_output->document());
    cursor.movePosition(QTextCursor::End);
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
    if (atEnd)
        bar->setValue(bar->maximum());
}

} // namespace fiscal
