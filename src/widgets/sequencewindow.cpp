#include "widgets/sequencewindow.h"

#include "base/messagereporter.h"
#include "flows/consolewait.h"
#include "history/traffichistory.h"
#include "link/traffic.h"
#include "sequencerun/sequencerecording.h"
#include "widgets/filedialogs.h"
#include "widgets/inputhold.h"
#include "widgets/savefile.h"
#include "widgets/sidewindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// Input held back by a pause is handed over one item per turn of the event loop; this is
// plenty for what an operator can do in 900 ms.
constexpr auto kInputThrough = 250ms;

const QString kFileFilter = QStringLiteral("Secuencias (*.txt);;Todos los archivos (*)");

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
    QStringList options;
    if (step.timeout)
        options.append(QStringLiteral("espera=%1").arg(step.timeout->count()));
    if (!step.framed)
        options.append(QStringLiteral("sin trama"));
    return options.join(QStringLiteral(", "));
}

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

    auto *recording = new QHBoxLayout;
    for (QWidget *widget : {static_cast<QWidget *>(m_record), static_cast<QWidget *>(m_stop)})
        recording->addWidget(widget);
    recording->addStretch();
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
    connect(m_stepTable, &QTableWidget::itemSelectionChanged, this, &SequenceWindow::showState);

    showState();
}

SequenceWindow::~SequenceWindow()
{
    if (m_recording)
        m_console.history.setWriteListener({});
}

void SequenceWindow::open(bool activate)
{
    openSideWindow(*this, activate);
}

void SequenceWindow::startRecording()
{
    if (m_recording || m_run)
        return;
    m_recording = true;
    m_console.history.setWriteListener([this](const TrafficRow &row) {
        if (const std::optional<SequenceStep> step = stepFromRow(row))
            addSteps({*step});
    });
    showState();
}

void SequenceWindow::stop()
{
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
    if (steps.isEmpty() || m_run)
        return;
    m_steps.append(steps);
    showSteps();
    m_stepTable->scrollToBottom();
}

void SequenceWindow::setSteps(const QList<SequenceStep> &steps)
{
    if (m_run)
        return;
    m_steps = steps;
    showSteps();
}

int SequenceWindow::selectedStep() const
{
    const QModelIndexList rows = m_stepTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void SequenceWindow::removeSelected()
{
    const int row = selectedStep();
    if (row < 0 || m_run)
        return;
    m_steps.removeAt(row);
    showSteps();
    if (!m_steps.isEmpty())
        m_stepTable->selectRow(std::min(row, int(m_steps.size()) - 1));
}

void SequenceWindow::moveSelected(int by)
{
    const int row = selectedStep();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= m_steps.size() || m_run)
        return;
    m_steps.move(row, to);
    showSteps();
    m_stepTable->selectRow(to);
}

void SequenceWindow::showSteps()
{
    const int count = int(m_steps.size());
    m_stepTable->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const SequenceStep &step = m_steps[row];
        m_stepTable->setItem(row, StepCaption, item(step.caption));
        m_stepTable->setItem(row, StepPayload, item(payloadText(step)));
        m_stepTable->setItem(row, StepOptions, item(optionsText(step)));
    }
    showState();
}

void SequenceWindow::saveWithDialog()
{
    const QString path = saveFileName(this, QStringLiteral("Guardar la secuencia"),
                                      QStringLiteral("secuencia.txt"), kFileFilter);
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
    return saveFile(path, writeSequence(m_steps).toUtf8(), QStringLiteral("la secuencia"),
                    m_console.reporter);
}

bool SequenceWindow::openFrom(const QString &path)
{
    if (m_run)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_console.reporter.showMessage(
            QStringLiteral("No se pudo abrir la secuencia %1: %2")
                .arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    const ParseResult parsed = parseSequence(file.readAll());
    if (!parsed.ok()) {
        m_console.reporter.showMessage(
            QStringLiteral("La secuencia %1 no se puede usar: %2")
                .arg(QDir::toNativeSeparators(path), parsed.error->message()));
        return false;
    }
    setSteps(parsed.steps);
    return true;
}

void SequenceWindow::runSteps()
{
    if (m_run || m_steps.isEmpty())
        return;
    if (m_recording)
        stop();
    m_results.clear();
    m_summary.reset();
    m_resultTable->setRowCount(0);

    // The history names each step's frame after its caption, as it names a button's.
    std::optional<TrafficHistory::SenderScope> sender;
    SequenceRun run({m_console.link, m_console.serial, m_console.writeUnframed,
                     [this] {
                         return consoleQuitting(applicationInputHold(),
                                                m_console.closing && m_console.closing());
                     }},
                    {[&](const SequenceStep &step) {
                         sender.reset();
                         sender.emplace(m_console.history, step.caption);
                     },
                     m_console.password,
                     [&](const StepResult &result) {
                         sender.reset();
                         showResult(result);
                     },
                     [this] { letInputThrough(); }});
    SequenceOptions options;
    options.repeat = m_repeat->value();
    options.keepGoing = m_keepGoing->isChecked();
    options.timeout = std::chrono::milliseconds(m_timeout->value());
    const QList<SequenceStep> steps = m_steps;
    m_run = &run;
    showState();
    const RunSummary summary = run.run(steps, options);
    sender.reset();
    m_run = nullptr;
    // The console is going away: nothing more is shown.
    if (summary.end == RunEnd::Quitting)
        return;
    m_summary = summary;
    showState();
    if (summary.end == RunEnd::NoPassword)
        m_console.reporter.showMessage(summary.message);
}

void SequenceWindow::letInputThrough()
{
    waitInConsole(
        applicationInputHold(), kInputThrough, [] { return !InputHold::isActive(); },
        m_console.closing, OperatorInput::Taken);
}

void SequenceWindow::showResult(const StepResult &result)
{
    m_results.append(result);
    const int row = m_resultTable->rowCount();
    m_resultTable->insertRow(row);
    QString position = QStringLiteral("%1/%2").arg(result.step).arg(result.steps);
    if (result.rounds > 1)
        position = QStringLiteral("%1/%2: ").arg(result.round).arg(result.rounds) + position;
    m_resultTable->setItem(row, ResultStep, item(position));
    m_resultTable->setItem(row, ResultCaption, item(result.caption));
    QString verdict = verdictText(result.verdict);
    if (!result.note.isEmpty())
        verdict += QStringLiteral(" (%1)").arg(result.note);
    m_resultTable->setItem(row, ResultVerdict, item(verdict));
    m_resultTable->setItem(
        row, ResultMs, item(result.elapsed ? QString::number(result.elapsed->count()) : QString()));
    m_resultTable->setItem(row, ResultReply, item(RenderTraffic(result.reply)));
    m_resultTable->scrollToBottom();
    m_state->setText(stepLine(result));
}

void SequenceWindow::showState()
{
    const bool running = m_run != nullptr;
    const bool idle = !running && !m_recording;
    const int selected = selectedStep();
    m_record->setEnabled(idle);
    m_stop->setEnabled(running || m_recording);
    m_open->setEnabled(idle);
    m_save->setEnabled(!running && !m_steps.isEmpty());
    m_remove->setEnabled(!running && selected >= 0);
    m_up->setEnabled(!running && selected > 0);
    m_down->setEnabled(!running && selected >= 0 && selected + 1 < m_steps.size());
    m_runButton->setEnabled(idle && !m_steps.isEmpty());
    m_keepGoing->setEnabled(!running);
    m_repeat->setEnabled(!running);
    m_timeout->setEnabled(!running);
    m_copy->setEnabled(!running && m_summary.has_value());
    m_saveResult->setEnabled(!running && m_summary.has_value());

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

QString SequenceWindow::resultText() const
{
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
    if (m_summary)
        QGuiApplication::clipboard()->setText(resultText());
}

void SequenceWindow::saveResultWithDialog()
{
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
    return saveFile(path, resultText().toUtf8(), QStringLiteral("el resultado"),
                    m_console.reporter);
}

void SequenceWindow::closeEvent(QCloseEvent *event)
{
    // A run goes on only while its window is there to show it: it ends after its current step.
    if (m_run)
        m_run->requestStop();
    QWidget::closeEvent(event);
}

} // namespace fiscal
