#pragma once
// "Historial del tráfico": a window of its own beside the main window, over the history the
// console records from start-up.

#include "history/historytext.h"
#include "sequences/sequencefile.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTableView;
class QTimer;

namespace fiscal {

class MessageReporter;
class TrafficHistory;
class TrafficModel;

class TrafficWindow final : public QWidget {
    Q_OBJECT

public:
    // header gives the saved file's first line when the file is written.
    TrafficWindow(TrafficHistory &history, MessageReporter &reporter,
                  std::function<HistoryFileHeader()> header, QWidget *parent = nullptr);
    ~TrafficWindow() override;

    // Shows the window; raises it and gives it the focus only when activate is true, so that
    // a flow in progress keeps the keyboard.
    void open(bool activate);

    void setDataForm(DataForm form);
    // "Copiar": the selected rows, one tab-separated line each, as the saved file has them.
    void copySelection();
    // "Guardar...": asks for a file, then saves.
    void saveWithDialog();
    // Writes the saved file; false (and the operator told why) when it cannot be written.
    bool saveTo(const QString &path);
    // "Limpiar".
    void clearHistory();
    // "Agregar a secuencia": the selected frames and unframed writes, as steps, go to target
    // (the window "Secuencias"), which opens even when none is selected.
    void setSequenceTarget(std::function<void(const QList<SequenceStep> &)> target)
    {
        m_sequenceTarget = std::move(target);
    }
    void addSelectionToSequence();

    QTableView &table() { return *m_table; }
    TrafficModel &model() { return *m_model; }

private:
    void rowsAboutToArrive();
    void rowsArrived();
    void rowsDroppedAtFront(int count);
    void followBottom();
    void showStatus();
    void showDetail();
    void detailRowGrew(int row);
    void appendDetail(const QString &text);

    TrafficHistory &m_history;
    MessageReporter &m_reporter;
    std::function<HistoryFileHeader()> m_header;
    std::function<void(const QList<SequenceStep> &)> m_sequenceTarget;
    TrafficModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QPlainTextEdit *m_detail = nullptr;
    QLabel *m_status = nullptr;
    QRadioButton *m_readable = nullptr;
    QRadioButton *m_hex = nullptr;
    // Scrolling and the status line are brought up to date once per burst of rows.
    QTimer *m_followTimer = nullptr;
    QTimer *m_statusTimer = nullptr;
    bool m_following = false;
    // The row the detail shows, and how many of its bytes and characters it holds.
    int m_detailRow = -1;
    qsizetype m_detailBytes = 0;
    qsizetype m_detailLength = 0;
};

} // namespace fiscal
