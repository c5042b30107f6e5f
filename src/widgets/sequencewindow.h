#pragma once
// "Secuencias": a window of its own beside the main window, where the commands sent are
// recorded as steps, kept in a file, read back and run again against the printer with a verdict
// for each step.

#include "sequencerun/sequenceresult.h"
#include "sequencerun/sequencerun.h"
#include "sequences/sequencefile.h"

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace fiscal {

class WaitingNotice;

class MessageReporter;
class PrinterLink;
class SerialLink;
class TrafficHistory;
class TrafficLog;

class SequenceWindow final : public QWidget {
    Q_OBJECT

public:
    // What the window works with: the console's own link, port and history, so that a run
    // goes the road of the buttons and shows where theirs show.
    struct Console {
        PrinterLink &link;
        SerialLink &serial;
        TrafficHistory &history;
        MessageReporter &reporter;
        // Writes an unframed step as "Reset" and "INT S" do; true when all was written.
        std::function<bool(const QByteArray &)> writeUnframed;
        // The console's window is closing.
        std::function<bool()> closing;
        // The secret of a step that carries the mark, from the control its command reads
        // (empty, and why, when it is empty there: the run then asks for it once).
        std::function<StepPassword(const SequenceStep &)> password;
        // Writes an unframed step that carries a secret, its last maskLength bytes masked in
        // every record; true when all was written.
        std::function<bool(const QByteArray &, qsizetype maskLength)> writeUnframedMasked;
        // "flujo=clave": the rest of "Obtener PASS" on the reply now in "Recibido"; why the
        // password was not obtained, or an empty text with it in password (the printer's code
        // page).
        std::function<QString(QByteArray &password)> passwordFlow;
        // The caption of "Obtener PASS": its serial query is recorded as a "flujo=clave" step.
        QString passwordFlowCaption;
        // The log written as it happens, when the settings ask for one; else null.
        TrafficLog *log = nullptr;
        // Where the main window tells what it waits for (its status bar, over a busy cursor):
        // each step counts its reply's time-out down there. None: nothing is shown.
        WaitingNotice *waiting = nullptr;
    };

    explicit SequenceWindow(Console console, QWidget *parent = nullptr);
    ~SequenceWindow() override;

    // Shows the window; raises it and gives it the focus only when activate is true.
    void open(bool activate);

    // "Grabar": every command sent from now on becomes a step.
    void startRecording();
    bool isRecording() const { return m_recording; }
    // "Detener": ends the recording, or the run after its current step.
    void stop();

    const QList<SequenceStep> &steps() const { return m_steps; }
    // Added at the end (the history's selected rows).
    void addSteps(const QList<SequenceStep> &steps);
    void setSteps(const QList<SequenceStep> &steps);
    // "Quitar", "Subir", "Bajar" on the selected step.
    void removeSelected();
    void moveSelected(int by);

    // "Guardar..." and "Abrir...": ask for a file, then save or open.
    void saveWithDialog();
    void openWithDialog();
    // False, and the operator told why, when the file cannot be written, read, is refused or
    // has no step (the steps shown then stay as they were). The file is read on a thread of its
    // own: the window keeps answering meanwhile.
    bool saveTo(const QString &path);
    bool openFrom(const QString &path);
    // The file the steps were last read from or written to; empty for steps never kept.
    QString fileName() const { return m_fileName; }

    // "Ejecutar": runs the steps and returns when the run has ended.
    void runSteps();
    bool isRunning() const { return m_run != nullptr; }

    // The last run's result, one line per step and the summary line: "Copiar" and
    // "Guardar resultado...".
    QString resultText() const;
    // What a saved result starts with: when the run began, its port and device, the file and
    // the program's version.
    QString resultHeader() const;
    void copyResult();
    void saveResultWithDialog();
    bool saveResultTo(const QString &path);
    const QList<StepResult> &results() const { return m_results; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // After every change of the list: the old results go, they belong to another list.
    void showSteps();
    void clearResults();
    void showFileName();
    void showResult(const StepResult &result);
    // A secret not found where its command reads it, asked in a masked dialog.
    StepPassword askSecret(const QString &name, const SequenceStep &step);
    void showState();
    int selectedStep() const;
    // Between steps: the operator's input held back by the pause acts now.
    void letInputThrough();

    Console m_console;
    QList<SequenceStep> m_steps;
    QList<StepResult> m_results;
    std::optional<RunSummary> m_summary;
    // Where and when the last run ran, for the saved result.
    QDateTime m_runStarted;
    QString m_runPort;
    QString m_runDevice;
    QString m_runFile;
    QString m_fileName;
    // The steps changed since they were read or written.
    bool m_edited = false;
    bool m_reading = false;
    bool m_recording = false;
    SequenceRun *m_run = nullptr;

    QPushButton *m_record = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_saveResult = nullptr;
    QCheckBox *m_keepGoing = nullptr;
    QSpinBox *m_repeat = nullptr;
    QSpinBox *m_timeout = nullptr;
    QTableWidget *m_stepTable = nullptr;
    QTableWidget *m_resultTable = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_file = nullptr;
};

} // namespace fiscal
