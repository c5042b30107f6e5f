/*
 * Records, edits, loads, runs and reports lists of printer steps in a side window. m_steps is the
 * list itself; showSteps redraws the table from it after a change and drops the results of the old
 * list. Steps come from the traffic history's write listener, from a file read on its own thread,
 * or from callers. runSteps drives a local SequenceRun while m_run points to it. Events still
 * arrive during a run or a file read, so m_run and m_reading guard the methods that would change
 * the list. showState derives the enabled buttons and the status text from these fields.
 */
#include "widgets/sequencewindow.h"

#include "base/messagereporter.h"
#include "base/programversion.h"
#include "commands/encoding.h"
#include "flows/consolewait.h"
#include "flows/waitcountdown.h"
#include "history/traffichistory.h"
#include "link/eventwait.h"
#include "link/seriallink.h"
#include "link/traffic.h"
#include "sequencerun/runsecrets.h"
#include "sequencerun/sequencerecording.h"
#include "sequencerun/trafficlog.h"
#include "sequences/sequencefileread.h"
#include "widgets/filedialogs.h"
#include "widgets/inputhold.h"
#include "widgets/savefile.h"
#include "widgets/sidewindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace fiscal {

namespace {

// "Esperando la respuesta de la impresora (paso 2/5, Lee Reloj)", or the wait of a step
// without a frame.
QString stepWaitText(const SequenceStep &step, qsizetype position, qsizetype steps)
{
    const QString which =
        QStringLiteral("paso %1/%2, %3").arg(position).arg(steps).arg(step.caption);
    if (!step.framed)
        return QStringLiteral("Esperando lo que envíe la impresora (%1)").arg(which);
    return printerReplyWaitText(which);
}

// A secret typed into the dialog is held to this many characters.
constexpr int kMaxSecretLength = 256;

using namespace std::chrono_literals;

// Input held back by a pause is handed over one item per turn of the event loop; this is
// plenty for what an operator can do in 900 ms.
constexpr auto kInputThrough = 250ms;
// A file of at most 16 MB reads in milliseconds; a disk that takes longer has a problem.
constexpr auto kReadTimeout = 30s;
// The byte "Obtener PASS" sends: the serial-number query.
constexpr char kSerialQuery = char(0x80);

const QString kFileFilter = QStringLiteral("Secuencias (*.txt);;Todos los archivos (*)");

// Column positions in the step table; they must stay in the order of the headers given to table()
// in the constructor.
enum StepColumn { StepCaption, StepPayload, StepOptions, StepColumns };
enum ResultColumn {
    ResultStep,
    ResultCaption,
    ResultVerdict,
    ResultMs,
    ResultReply,
    ResultColumns
};

QString optionsText(const SequenceStep &step)
{
    return optionColumns(step).join(QStringLiteral(", "));
}

// The serial query of "Obtener PASS" is the first step of that whole flow: it replays as it.
SequenceStep asRecorded(SequenceStep step, const QString &flowCaption)
{
    // A step is marked only when its caption is the flow's, it is framed, has no password, carries
    // the single query byte and has no flow yet. The last test means that a second pass changes
    // nothing, as when the recording listener and then addSteps both convert the same step. An
    // empty flow caption leaves the step as it is.
    if (!flowCaption.isEmpty() && step.caption == sequenceCaption(flowCaption) && step.framed
        && !step.password && step.payload == QByteArray(1, kSerialQuery)
        && step.flow == StepFlow::None)
        step.flow = StepFlow::Password;
    return step;
}

// "COM1" for "\\.\COM1"; any other name as it is.
QString portShown(const QString &name)
{
    // The last match counts and the search minds case: in "\\.\COM12" it is found at position 4,
    // which gives "COM12", while "com3" comes back whole.
    const qsizetype com = name.lastIndexOf(QStringLiteral("COM"));
    return com >= 0 ? name.mid(com) : name;
}

// The cell can be selected but lacks the editable flag, because changes go through m_steps and not
// through the table. It has no owner until setItem hands it to a table.
QTableWidgetItem *item(const QString &text)
{
    auto *cell = new QTableWidgetItem(text);
    cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return cell;
}

QTableWidget *table(QWidget *parent, const QString &name, const QStringList &headers)
{
    auto *view = new QTableWidget(0, int(headers.size()), parent);
    view->setObjectName(name);
    view->setHorizontalHeaderLabels(headers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->verticalHeader()->setVisible(false);
    // Fixed heights: nothing is measured over all rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One line of text plus 6 pixels is enough for a row because word wrap is off.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QPushButton *button(QWidget *parent, const QString &caption, const QString &name)
{
    auto *pushButton = new QPushButton(caption, parent);
    pushButton->setObjectName(name);
    return pushButton;
}

} // namespace

// Qt::Window makes this a window of its own that is still destroyed with its parent. The two calls
// at the end need every widget to exist: they fill the labels and set the enabled states for an
// empty list.
SequenceWindow::SequenceWindow(Console console, QWidget *parent)
    : QWidget(parent, Qt::Window), m_console(std::move(console))
{
    setObjectName(QStringLiteral("Secuencias"));
    setWindowTitle(QStringLiteral("Secuencias"));
    resize(860, 600);

    m_record = button(this, QStringLiteral("Grabar"), QStringLiteral("grabar"));
    m_stop = button(this, QStringLiteral("Detener"), QStringLiteral("detener"));
    m_open = button(this, QStringLiteral("Abrir..."), QStringLiteral("abrir"));
    m_save = button(this, QStringLiteral("Guardar..."), QStringLiteral("guardar"));
    m_remove = button(this, QStringLiteral("Quitar"), QStringLiteral("quitar"));
    m_up = button(this, QStringLiteral("Subir"), QStringLiteral("subir"));
    m_down = button(this, QStringLiteral("Bajar"), QStringLiteral("bajar"));
    m_runButton = button(this, QStringLiteral("Ejecutar"), QStringLiteral("ejecutar"));
    m_copy = button(this, QStringLiteral("Copiar"), QStringLiteral("copiar"));
    m_saveResult =
        button(this, QStringLiteral("Guardar resultado..."), QStringLiteral("guardarResultado"));
    m_keepGoing = new QCheckBox(QStringLiteral("Continuar tras un error"), this);
    m_keepGoing->setObjectName(QStringLiteral("continuar"));
    m_repeat = new QSpinBox(this);
    m_repeat->setObjectName(QStringLiteral("repetir"));
    m_repeat->setRange(1, kMaxRepeat);
    m_timeout = new QSpinBox(this);
    m_timeout->setObjectName(QStringLiteral("espera"));
    m_timeout->setRange(int(kMinStepTimeout.count()), int(kMaxStepTimeout.count()));
    m_timeout->setValue(int(kDefaultStepTimeout.count()));
    m_timeout->setSuffix(QStringLiteral(" ms"));
    // The arrows move by 500 ms, but a value in between can still be typed.
    m_timeout->setSingleStep(500);
    m_stepTable =
        table(this, QStringLiteral("pasos"),
              {QStringLiteral("Leyenda"), QStringLiteral("Carga"), QStringLiteral("Opciones")});
    m_stepTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_stepTable->horizontalHeader()->resizeSection(StepCaption, 160);
    m_stepTable->horizontalHeader()->resizeSection(StepPayload, 420);
    m_resultTable =
        table(this, QStringLiteral("resultado"),
              {QStringLiteral("Paso"), QStringLiteral("Leyenda"), QStringLiteral("Resultado"),
               QStringLiteral("ms"), QStringLiteral("Respuesta")});
    m_resultTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView *columns = m_resultTable->horizontalHeader();
    columns->resizeSection(ResultStep, 110);
    columns->resizeSection(ResultCaption, 140);
    columns->resizeSection(ResultVerdict, 150);
    columns->resizeSection(ResultMs, 60);
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("resumen"));
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file = new QLabel(this);
    m_file->setObjectName(QStringLiteral("archivo"));
    // A file name is shown as written; without this the label could take parts of it for markup.
    m_file->setTextFormat(Qt::PlainText);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *recording = new QHBoxLayout;
    for (QWidget *widget : {static_cast<QWidget *>(m_record), static_cast<QWidget *>(m_stop)})
        recording->addWidget(widget);
    recording->addWidget(m_file, 1);
    recording->addWidget(m_open);
    recording->addWidget(m_save);
    auto *editing = new QHBoxLayout;
    editing->addWidget(m_remove);
    editing->addWidget(m_up);
    editing->addWidget(m_down);
    editing->addStretch();
    auto *running = new QHBoxLayout;
    running->addWidget(m_runButton);
    running->addWidget(m_keepGoing);
    running->addWidget(new QLabel(QStringLiteral("Repetir"), this));
    running->addWidget(m_repeat);
    running->addWidget(new QLabel(QStringLiteral("veces"), this));
    running->addWidget(new QLabel(QStringLiteral("Espera por respuesta"), this));
    running->addWidget(m_timeout);
    running->addStretch();
    auto *result = new QHBoxLayout;
    result->addWidget(m_copy);
    result->addWidget(m_saveResult);
    result->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(recording);
    // Spare height is shared 2 to 3 between the steps and the results; the other rows keep their
    // own height.
    layout->addWidget(m_stepTable, 2);
    layout->addLayout(editing);
    layout->addLayout(running);
    layout->addWidget(m_resultTable, 3);
    layout->addWidget(m_state);
    layout->addLayout(result);

    connect(m_record, &QPushButton::clicked, this, &SequenceWindow::startRecording);
    connect(m_stop, &QPushButton::clicked, this, &SequenceWindow::stop);
    connect(m_open, &QPushButton::clicked, this, &SequenceWindow::openWithDialog);
    connect(m_save, &QPushButton::clicked, this, &SequenceWindow::saveWithDialog);
    connect(m_remove, &QPushButton::clicked, this, &SequenceWindow::removeSelected);
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_runButton, &QPushButton::clicked, this, &SequenceWindow::runSteps);
    connect(m_copy, &QPushButton::clicked, this, &SequenceWindow::copyResult);
    connect(m_saveResult, &QPushButton::clicked, this, &SequenceWindow::saveResultWithDialog);
    // Quitar, Subir and Bajar depend on the selected row, so a changed selection has to recompute
    // the enabled states.
    connect(m_stepTable, &QTableWidget::itemSelectionChanged, this, &SequenceWindow::showState);

    showFileName();
    showState();
}

SequenceWindow::~SequenceWindow()
{
    // The listener captures this; left in place it would be called on a destroyed window with the
    // next row written.
    if (m_recording)
        m_console.history.setWriteListener({});
}

void SequenceWindow::open(bool activate)
{
    openSideWindow(*this, activate);
}

void SequenceWindow::startRecording()
{
    // Recording and running exclude each other: a run blocks a recording here, and runSteps ends a
    // recording before it starts.
    if (m_recording || m_run)
        return;
    m_recording = true;
    // Called for each row the history writes. A row that stepFromRow makes no step of is skipped;
    // the others are appended at once, so the list grows while the operator works in the main
    // window.
    m_console.history.setWriteListener([this](const TrafficRow &row) {
        if (const std::optional<SequenceStep> step = stepFromRow(row))
            addSteps({asRecorded(*step, m_console.passwordFlowCaption)});
    });
    showState();
}

void SequenceWindow::stop()
{
    // During a run this only asks for the end and returns. runSteps, still waiting further up the
    // stack, clears m_run and refreshes the window once the current step is over.
    if (m_run) {
        m_run->requestStop();
        m_state->setText(QStringLiteral("Deteniendo tras el paso en curso..."));
        return;
    }
    if (!m_recording)
        return;
    m_recording = false;
    m_console.history.setWriteListener({});
    showState();
}

void SequenceWindow::addSteps(const QList<SequenceStep> &steps)
{
    // Refused while busy: showSteps would wipe the results of a run as they arrive, and a file
    // read that finishes would replace the steps just added.
    if (steps.isEmpty() || m_run || m_reading)
        return;
    for (const SequenceStep &step : steps)
        m_steps.append(asRecorded(step, m_console.passwordFlowCaption));
    // Set before showSteps, which writes the mark into the file label; the other way round the
    // label would still present the list as unchanged.
    m_edited = true;
    showSteps();
    m_stepTable->scrollToBottom();
}

// Replaces the whole list with the steps as given, without asRecorded; an empty list empties the
// table. The file name stays, so the label shows that file as changed.
void SequenceWindow::setSteps(const QList<SequenceStep> &steps)
{
    if (m_run || m_reading)
        return;
    m_steps = steps;
    m_edited = true;
    showSteps();
}

int SequenceWindow::selectedStep() const
{
    // The table allows a single selected row, so the first one is the only one; -1 means none.
    const QModelIndexList rows = m_stepTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void SequenceWindow::removeSelected()
{
    const int row = selectedStep();
    if (row < 0 || m_run || m_reading)
        return;
    m_steps.removeAt(row);
    m_edited = true;
    showSteps();
    // Selects the step that took the removed one's place, or the new last one, so that Quitar can
    // be pressed again. With three steps, removing row 2 leaves two, and min(2, 1) selects row 1.
    if (!m_steps.isEmpty())
        m_stepTable->selectRow(std::min(row, int(m_steps.size()) - 1));
}

void SequenceWindow::moveSelected(int by)
{
    const int row = selectedStep();
    const int to = row + by;
    // The row is tested apart from the target: with nothing selected row is -1, and moving down
    // gives the target 0, which would pass the range test.
    if (row < 0 || to < 0 || to >= m_steps.size() || m_run || m_reading)
        return;
    m_steps.move(row, to);
    m_edited = true;
    showSteps();
    // The selection follows the moved step, so pressing the button again moves the same step
    // further.
    m_stepTable->selectRow(to);
}

void SequenceWindow::showSteps()
{
    const int count = int(m_steps.size());
    // The table owns its cells: a smaller row count deletes the surplus ones, and setItem below
    // deletes the cell it replaces.
    m_stepTable->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const SequenceStep &step = m_steps[row];
        m_stepTable->setItem(row, StepCaption, item(step.caption));
        m_stepTable->setItem(row, StepPayload, item(payloadText(step)));
        m_stepTable->setItem(row, StepOptions, item(optionsText(step)));
    }
    // The results belong to the list as it was, so they go with each change. This comes before
    // showState, which disables Copiar and Guardar resultado once m_summary is empty.
    clearResults();
    showFileName();
    showState();
}

void SequenceWindow::clearResults()
{
    m_results.clear();
    m_summary.reset();
    m_resultTable->setRowCount(0);
}

void SequenceWindow::showFileName()
{
    QString text;
    if (m_fileName.isEmpty())
        text = m_steps.isEmpty() ? QStringLiteral("Sin archivo")
                                 : QStringLiteral("Sin archivo: la lista no está guardada");
    else
        text = QStringLiteral("Archivo: ") + QDir::toNativeSeparators(m_fileName)
               + (m_edited ? QStringLiteral(" (cambiada desde que se leyó o guardó)") : QString());
    if (m_file->text() != text)
        m_file->setText(text);
}

void SequenceWindow::saveWithDialog()
{
    const QString path = saveFileName(this, QStringLiteral("Guardar la secuencia"),
                                      QStringLiteral("secuencia.txt"), kFileFilter);
    // An empty path means that the dialog was cancelled.
    if (!path.isEmpty())
        saveTo(path);
}

void SequenceWindow::openWithDialog()
{
    const QString path = openFileName(this, QStringLiteral("Abrir una secuencia"), kFileFilter);
    if (!path.isEmpty())
        openFrom(path);
}

bool SequenceWindow::saveTo(const QString &path)
{
    // The name and the unchanged mark are taken over only after a successful save. A failure,
    // which saveFile reports itself, leaves both as they were.
    if (!saveFile(path, writeSequence(m_steps).toUtf8(), QStringLiteral("la secuencia"),
                  m_console.reporter))
        return false;
    m_fileName = path;
    m_edited = false;
    showFileName();
    return true;
}

// Waits for the read while events go on, and replaces the list only when the read ended in time,
// without a problem or an error, and gave at least one step. Otherwise it returns false and the
// list stays. Being busy and quitting are passed over in silence; the other failures are reported.
bool SequenceWindow::openFrom(const QString &path)
{
    if (m_run || m_reading)
        return false;
    const QString shown = QDir::toNativeSeparators(path);
    // Read on a thread of its own, so that a slow disk never holds the window; the thread
    // finds its result here, or, when the window gave up on it, nobody.
    struct Reading {
        // Guards the field below: the thread fills read first and then stores done with release
        // order, and the wait loads it with acquire order. read may be looked at here only after
        // done was seen as true.
        std::atomic<bool> done{false};
        SequenceFileRead read;
    };
    // Owned jointly by the thread's function and this one. After a timeout this call returns while
    // the thread may still write its result, which then needs a place to go.
    const auto reading = std::make_shared<Reading>();
    QThread *thread = QThread::create([reading, path] {
        reading->read = readSequenceFile(path);
        reading->done.store(true, std::memory_order_release);
    });
    // Its end wakes the wait below at once.
    connect(thread, &QThread::finished, this, [] {});
    // The thread object deletes itself after its end, since a read that outlasts the wait has no
    // one left here to do it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Set before the wait, during which clicks are still delivered: editing, running and a second
    // openFrom all refuse while it is true.
    m_reading = true;
    showState();
    m_state->setText(QStringLiteral("Leyendo %1...").arg(shown));
    thread->start();
    const WaitEnd end = waitUntil(
        kReadTimeout, [&reading] { return reading->done.load(std::memory_order_acquire); },
        [this] { return m_console.closing && m_console.closing(); });
    // Cleared before showState, which would otherwise keep the buttons disabled and leave the
    // reading text standing.
    m_reading = false;
    showState();
    if (end == WaitEnd::Quitting)
        return false;
    if (end == WaitEnd::TimedOut) {
        m_console.reporter.showMessage(
            QStringLiteral("No se pudo abrir la secuencia %1: la lectura no terminó en %2 s; la "
                           "lista queda como estaba.")
                .arg(shown)
                .arg(std::chrono::duration_cast<std::chrono::seconds>(kReadTimeout).count()));
        return false;
    }
    const SequenceFileRead &read = reading->read;
    if (!read.readProblem.isEmpty()) {
        m_console.reporter.showMessage(
            QStringLiteral("No se pudo abrir la secuencia %1: %2").arg(shown, read.readProblem));
        return false;
    }
    if (read.error) {
        m_console.reporter.showMessage(QStringLiteral("La secuencia %1 no se puede usar: %2")
                                           .arg(shown, read.error->message()));
        return false;
    }
    if (read.steps.isEmpty()) {
        m_console.reporter.showMessage(
            QStringLiteral("La secuencia %1 no tiene ningún paso (solo comentarios o líneas "
                           "vacías); la lista queda como estaba.")
                .arg(shown));
        return false;
    }
    m_steps = read.steps;
    m_fileName = path;
    m_edited = false;
    showSteps();
    return true;
}

// Runs a copy of the list and returns only when the run has ended; events are handled meanwhile,
// which is how Detener and closing the window reach m_run. The callbacks refer to locals of this
// method, so secrets, sender, countdown and the counters are declared before run and outlive it.
void SequenceWindow::runSteps()
{
    if (m_run || m_reading || m_steps.isEmpty())
        return;
    // A handler of the main window is still waiting for its reply ("Obtener PASS"): the steps'
    // replies would be taken for its own, and its reply for a step's.
    if (m_console.history.handlerRunning()) {
        m_state->setText(QStringLiteral("No se ejecuta: la ventana principal espera todavía la "
                                        "respuesta de otra orden. Inténtelo cuando termine."));
        return;
    }
    // m_run is still null here, so stop() ends the recording and not a run; the run's own commands
    // must not be recorded as new steps.
    if (m_recording)
        stop();
    clearResults();
    // The circumstances are noted at the start because resultHeader uses them later, when another
    // port may be open or the list may have been saved under another name.
    m_runStarted = QDateTime::currentDateTime();
    m_runPort = portShown(m_console.serial.status().name);
    m_runDevice = m_console.serial.openDevicePath();
    // A list edited since it was read or saved is no longer what the file holds, so its run is
    // noted as that of an unsaved list.
    m_runFile = m_edited || m_fileName.isEmpty() ? QString() : m_fileName;
    if (m_console.log)
        m_console.log->note(
            QStringLiteral("secuencia %1, %2 pasos, puerto %3")
                .arg(m_runFile.isEmpty() ? QStringLiteral("(sin guardar)") : m_runFile)
                .arg(m_steps.size())
                .arg(m_runPort));

    // Each secret is taken where its command reads it, or asked once in this run.
    RunSecrets secrets(m_console.password, [this](const QString &name, const SequenceStep &step) {
        return askSecret(name, step);
    });

    // The history names each step's frame after its caption, as it names a button's.
    std::optional<TrafficHistory::SenderScope> sender;
    // What the step under way waits for, in the main window's status bar, till its verdict.
    std::optional<WaitCountdown> countdown;
    const std::chrono::milliseconds defaultTimeout(m_timeout->value());
    qsizetype started = 0;
    const qsizetype perRound = m_steps.size();
    SequenceRun run({m_console.link, m_console.serial, m_console.writeUnframed,
                     [this] {
                         return consoleQuitting(applicationInputHold(),
                                                m_console.closing && m_console.closing());
                     }},
                    {[&](const SequenceStep &step) {
                         sender.reset();
                         sender.emplace(m_console.history, step.caption);
                         // Counts across all rounds, so the remainder gives the place within the
                         // round: with 5 steps, the 7th start is (7 - 1) % 5 + 1 = 2, shown as
                         // "paso 2/5". perRound is not zero, as an empty list was turned away at
                         // the top.
                         ++started;
                         countdown.reset();
                         // A step without a frame gets no reply: it waits only for its espera=.
                         if (step.framed || step.timeout)
                             countdown.emplace(
                                 m_console.waiting,
                                 stepWaitText(step, (started - 1) % perRound + 1, perRound),
                                 step.timeout.value_or(defaultTimeout));
                     },
                     [&secrets](const SequenceStep &step) { return secrets.secretFor(step); },
                     [&](const StepResult &result) {
                         // Both end with the verdict, so that traffic after it is not entered
                         // under the finished step and the countdown does not go on for a wait
                         // that is over.
                         countdown.reset();
                         sender.reset();
                         if (m_console.log)
                             m_console.log->stepDone(result);
                         showResult(result);
                     },
                     [this] { letInputThrough(); }});
    // Optional in the console: an empty function is not handed to the run.
    if (m_console.writeUnframedMasked)
        run.setMaskedUnframedWrite(m_console.writeUnframedMasked);
    if (m_console.passwordFlow) {
        // The flow returns a problem text, empty on success. Only then is the password it fetched
        // stored as "clave" in secrets, where the steps that follow look theirs up.
        run.setPasswordFlow([this, &secrets](const SequenceStep &, const QByteArray &) {
            QByteArray password;
            QString problem = m_console.passwordFlow(password);
            if (problem.isEmpty())
                secrets.set(QStringLiteral("clave"), password);
            return problem;
        });
    }
    // Read once from the controls, which showState disables while m_run is set. The timeout is
    // thus the same value that defaultTimeout gave the countdown.
    SequenceOptions options;
    options.repeat = m_repeat->value();
    options.keepGoing = m_keepGoing->isChecked();
    options.timeout = std::chrono::milliseconds(m_timeout->value());
    // A copy of its own, so that the run does not depend on m_steps while events are handled.
    const QList<SequenceStep> steps = m_steps;
    // Points to a local and is valid only until the run returns. It is set before showState, which
    // switches the buttons to the running state by it.
    m_run = &run;
    showState();
    const RunSummary summary = run.run(steps, options);
    // Closed here as well, in case the run ended without a verdict for its last step.
    countdown.reset();
    sender.reset();
    m_run = nullptr;
    // The console is going away: nothing more is shown.
    if (summary.end == RunEnd::Quitting)
        return;
    // From here on the results can be copied and saved. m_run must be null by the time showState
    // is called, or the window would go on showing "Ejecutando...".
    m_summary = summary;
    if (m_console.log) {
        m_console.log->note(summaryLine(summary));
        if (!summary.message.isEmpty())
            m_console.log->note(summary.message);
    }
    showState();
    // Comes last, since a message box waits for the operator and the window behind it should
    // already show the final state. Other ends are told in the status text alone.
    if (summary.end == RunEnd::NoPassword)
        m_console.reporter.showMessage(summary.message);
}

// Returns either the secret as bytes or a problem text, not both. Cancelling the dialog and
// accepting it empty count alike as nothing typed.
StepPassword SequenceWindow::askSecret(const QString &name, const SequenceStep &step)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("claveSecuencia"));
    dialog.setWindowTitle(QStringLiteral("Secuencias"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setLabelText(
        QStringLiteral("La clave «%1» del paso «%2» no está en la ventana.\nEscríbala (sirve "
                       "para esta ejecución y no se guarda):")
            .arg(name, step.caption));
    // The two commands' own passwords are at most 40 characters; a longer text is no secret of
    // theirs, and a text without bound is no text to hold.
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMaxLength(kMaxSecretLength);
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
        return {{}, QStringLiteral("no se escribió la clave «%1»").arg(name)};
    return {commands::toWindows1252(dialog.textValue()), {}};
}

// Lets input queued during a pause, such as a click on Detener, act between steps. The wait ends
// as soon as nothing is held, or after kInputThrough at the latest. Input is Taken here and not
// Held: a hold would keep back the very items this waits for.
void SequenceWindow::letInputThrough()
{
    waitInConsole(
        applicationInputHold(), kInputThrough, [] { return !InputHold::isActive(); },
        m_console.closing, OperatorInput::Taken);
}

void SequenceWindow::showResult(const StepResult &result)
{
    // Kept beside the table because resultText builds the copied and saved text from these
    // results, not from the cells.
    m_results.append(result);
    const int row = m_resultTable->rowCount();
    m_resultTable->insertRow(row);
    QString position = QStringLiteral("%1/%2").arg(result.step).arg(result.steps);
    // A single round shows just the step, "2/5"; with several, the round goes in front, as in
    // "3/10: 2/5".
    if (result.rounds > 1)
        position = QStringLiteral("%1/%2: ").arg(result.round).arg(result.rounds) + position;
    m_resultTable->setItem(row, ResultStep, item(position));
    m_resultTable->setItem(row, ResultCaption, item(result.caption));
    m_resultTable->setItem(row, ResultVerdict, item(stepVerdictPhrase(result)));
    // A step without a measured time leaves the cell empty, so that it cannot be taken for 0 ms.
    m_resultTable->setItem(
        row, ResultMs, item(result.elapsed ? QString::number(result.elapsed->count()) : QString()));
    m_resultTable->setItem(row, ResultReply, item(RenderTraffic(result.reply)));
    m_resultTable->scrollToBottom();
    m_state->setText(stepLine(result));
}

// Works everything out anew from the fields and remembers nothing, so it has to be called after a
// change to m_run, m_reading, m_recording, m_steps or m_summary.
void SequenceWindow::showState()
{
    const bool running = m_run != nullptr || m_reading;
    // A recording is neither running nor idle: opening a file and starting a run are off, while
    // saving, removing and moving steps stay possible.
    const bool idle = !running && !m_recording;
    const int selected = selectedStep();
    m_record->setEnabled(idle);
    m_stop->setEnabled(running || m_recording);
    m_open->setEnabled(idle);
    m_save->setEnabled(!running && !m_steps.isEmpty());
    m_remove->setEnabled(!running && selected >= 0);
    // One test covers both no selection (-1) and the first row. Moving down needs the test for -1
    // apart, because -1 + 1 is 0 and lies below the size of a filled list.
    m_up->setEnabled(!running && selected > 0);
    m_down->setEnabled(!running && selected >= 0 && selected + 1 < m_steps.size());
    m_runButton->setEnabled(idle && !m_steps.isEmpty());
    m_keepGoing->setEnabled(!running);
    m_repeat->setEnabled(!running);
    m_timeout->setEnabled(!running);
    m_copy->setEnabled(!running && m_summary.has_value());
    m_saveResult->setEnabled(!running && m_summary.has_value());

    // The status text belongs to openFrom during a read; going on would replace it with
    // "Ejecutando...".
    if (m_reading)
        return;
    // The first case that holds decides: a run, a recording, the last summary, and else the number
    // of steps. A recording therefore hides an earlier summary until it ends.
    if (running)
        m_state->setText(QStringLiteral("Ejecutando..."));
    else if (m_recording)
        m_state->setText(
            QStringLiteral("Grabando: cada comando enviado se agrega como un paso (%1 pasos).")
                .arg(m_steps.size()));
    else if (m_summary)
        m_state->setText(m_summary->message.isEmpty()
                             ? summaryLine(*m_summary)
                             : summaryLine(*m_summary) + QStringLiteral(". ") + m_summary->message);
    else
        m_state->setText(QStringLiteral("%1 pasos.").arg(m_steps.size()));
}

QString SequenceWindow::resultHeader() const
{
    const QString none = QStringLiteral("(ninguno)");
    // The five values go in with one arg() call: in a chain of calls, a "%2" inside a path already
    // filled in would be replaced by the next value.
    return QStringLiteral("Resultado de una secuencia\n"
                          "Fecha: %1\n"
                          "Puerto: %2\n"
                          "Dispositivo: %3\n"
                          "Archivo: %4\n"
                          "Versión: fiscal-console %5\n"
                          "\n")
        .arg(m_runStarted.isValid() ? TrafficLog::timeText(m_runStarted) : QString(),
             m_runPort.isEmpty() ? none : m_runPort, m_runDevice.isEmpty() ? none : m_runDevice,
             m_runFile.isEmpty() ? QStringLiteral("(la lista no estaba guardada)")
                                 : QDir::toNativeSeparators(m_runFile),
             QString::fromLatin1(kProgramVersion));
}

QString SequenceWindow::resultText() const
{
    // Without a finished run there is no text at all, not even for results that have already
    // arrived; the summary closes the text and is needed for it.
    if (!m_summary)
        return QString();
    QString text;
    for (const StepResult &result : m_results)
        text += resultLineWithReply(result) + QLatin1Char('\n');
    text += summaryLine(*m_summary) + QLatin1Char('\n');
    if (!m_summary->message.isEmpty())
        text += m_summary->message + QLatin1Char('\n');
    return text;
}

void SequenceWindow::copyResult()
{
    // The clipboard gets the step lines and the summary without the header, which only the saved
    // file carries.
    if (m_summary)
        QGuiApplication::clipboard()->setText(resultText());
}

void SequenceWindow::saveResultWithDialog()
{
    // Tested before the dialog, so that no name is asked for when there is nothing to save;
    // saveResultTo tests again for those who call it directly.
    if (!m_summary)
        return;
    const QString path = saveFileName(this, QStringLiteral("Guardar el resultado"),
                                      QStringLiteral("resultado-secuencia.txt"),
                                      QStringLiteral("Texto (*.txt);;Todos los archivos (*)"));
    if (!path.isEmpty())
        saveResultTo(path);
}

bool SequenceWindow::saveResultTo(const QString &path)
{
    if (!m_summary)
        return false;
    return saveFile(path, (resultHeader() + resultText()).toUtf8(), QStringLiteral("el resultado"),
                    m_console.reporter);
}

void SequenceWindow::closeEvent(QCloseEvent *event)
{
    // A run goes on only while its window is there to show it: it ends after its current step.
    if (m_run)
        m_run->requestStop();
    // runSteps may still be waiting further up the stack, so closing may hide the window but must
    // not delete it: that call returns into this object.
    QWidget::closeEvent(event);
}

} // namespace fiscal
