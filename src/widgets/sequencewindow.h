#pragma once
// "Secuencias": a window of its own beside the main window, where the commands sent are
// recorded as steps, kept in a file, read back and run again against the printer with a verdict
// for each step.

#include "sequencerun/sequenceresult.h"
#include "sequencerun/sequencerun.h"
#include "sequences/sequencefile.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace fiscal {

class MessageReporter;
class PrinterLink;
class SerialLink;
class TrafficHistory;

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
        // The password of a step that carries the mark, from the control its command reads.
        std::function<StepPassword(const SequenceStep &)> password;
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
    // False, and the operator told why, when the file cannot be written, read or is refused
    // (the steps shown then stay as they were).
    bool saveTo(const QString &path);
    bool openFrom(const QString &path);

    // "Ejecutar": runs the steps and returns when the run has ended.
    void runSteps();
    bool isRunning() const { return m_run != nullptr; }

    // The last run's result, one line per step and the summary line: "Copiar" and
    // "Guardar resultado...".
    QString resultText() const;
    void copyResult();
    void saveResultWithDialog();
    bool saveResultTo(const QString &path);
    const QList<StepResult> &results() const { return m_results; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showSteps();
    void showResult(const StepResult &result);
    void showState();
    int selectedStep() const;
    // Between steps: the operator's input held back by the pause acts now.
    void letInputThrough();

    Console m_console;
    QList<SequenceStep> m_steps;
    QList<StepResult> m_results;
    std::optional<RunSummary> m_summary;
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
};

} // namespace fiscal
