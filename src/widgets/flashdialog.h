#pragma once
// "Actualizando firmware": the flashing script's output as it comes, in a dialog of the
// console, with "Cerrar" once the script has ended and a last line that says how it ended.

#include "firmware/flashrun.h"
#include "flows/firmwareflow.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace fiscal {

class FlashDialog final : public QDialog, public FlashingView {
    Q_OBJECT

public:
    explicit FlashDialog(QWidget *parent = nullptr);

    FlashRun &run() override { return m_run; }
    // Shows the dialog (without a loop of its own) and starts the script; ended() follows.
    void start(const QString &scriptPath, const QString &firmwareDirectory, int lines) override;
    bool isRunning() const { return m_run.isRunning(); }
    // Once ended() has been emitted for the run started last.
    bool hasEnded() const override { return m_ended; }

    // Whether the console may close now: when the script still runs the operator is asked,
    // and if they agree the script and its tool are ended.
    bool mayClose() override;

    // Shows output as FlashRun delivers it: a newline ends a line, a carriage return starts
    // the current line again. At most kOutputLines lines are kept, the oldest go. The text is
    // laid out a slice at a time, with the event loop running between slices.
    void appendOutput(const QString &text);
    // Output given to appendOutput that is not laid out yet.
    bool hasPendingOutput() const { return m_pendingFrom < m_pending.size(); }

    static constexpr int kOutputLines = 5000;
    // Laying out text costs about a millisecond per 4 KB of short lines: a slice stays well
    // below a frame.
    static constexpr qsizetype kSliceLength = qsizetype{16} * 1024;

signals:
    void ended(const fiscal::FlashResult &result);

public slots:
    // Escape, the close box and a close request all come here (QDialog's closeEvent).
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showSlice();
    void showText(QStringView text);

    FlashRun m_run;
    QPlainTextEdit *m_output = nullptr;
    QPushButton *m_close = nullptr;
    // A carriage return came: the next text replaces the current line.
    bool m_lineRestarts = false;
    // Output not shown yet: m_pending from m_pendingFrom on, holding m_pendingLines newlines.
    QString m_pending;
    qsizetype m_pendingFrom = 0;
    qsizetype m_pendingLines = 0;
    QTimer m_slice;
    // The run has ended: told once its output is all shown.
    std::optional<FlashResult> m_result;
    bool m_ended = false;
    // While shown: what keeps the operator's input away from the console's window.
    QPointer<QObject> m_windowInputBlock;
};

} // namespace fiscal
