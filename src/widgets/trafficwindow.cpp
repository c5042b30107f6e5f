/*
 * Shows the recorded traffic in a table, with the current row's whole data beneath it, and copies,
 * saves, clears or hands on rows. Changes in the history reach the window as the model's signals:
 * rows inserted or removed, a row grown, or a reset. Whether to follow the newest row is decided
 * before an insertion, and two single-shot timers then scroll and rewrite the status line. The
 * detail's row number, byte count and character count belong together: showDetail sets them
 * afresh, detailRowGrew and appendDetail carry them forward, and rowsDroppedAtFront shifts the row
 * number.
 */
#include "widgets/trafficwindow.h"

#include "base/messagereporter.h"
#include "history/traffichistory.h"
#include "history/trafficmodel.h"
#include "sequencerun/sequencerecording.h"
#include "widgets/filedialogs.h"
#include "widgets/savefile.h"
#include "widgets/sidewindow.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace fiscal {

namespace {

using namespace std::chrono_literals;

// The detail shows a row's whole data in lines of this many characters, so that a growing
// reply only lays out its last lines again.
constexpr qsizetype kDetailLineLength = 96;
// The wait runs from the first change of a burst and is not restarted by later ones, so a steady
// stream still refreshes the status line.
constexpr auto kStatusDelay = 100ms;

// Breaks go between lines, not after the last: 200 characters give lines of 96, 96 and 8, and
// exactly 96 give one line without a break. appendDetail continues the text on that assumption.
QString inLines(const QString &text)
{
    QString lines;
    // Room for the text and its breaks: 200 characters reserve 200 + 2 + 1 = 203, and 202 are
    // used.
    lines.reserve(text.size() + text.size() / kDetailLineLength + 1);
    for (qsizetype at = 0; at < text.size(); at += kDetailLineLength) {
        if (at > 0)
            lines.append(QLatin1Char('\n'));
        lines.append(QStringView(text).mid(at, kDetailLineLength));
    }
    return lines;
}

} // namespace

// The history and the reporter are kept by reference and must outlive the window.
TrafficWindow::TrafficWindow(TrafficHistory &history, MessageReporter &reporter,
                             std::function<HistoryFileHeader()> header, QWidget *parent)
    : QWidget(parent, Qt::Window), m_history(history), m_reporter(reporter),
      m_header(std::move(header)), m_model(new TrafficModel(history, this)),
      m_table(new QTableView(this)), m_detail(new QPlainTextEdit(this)), m_status(new QLabel(this)),
      m_readable(new QRadioButton(QStringLiteral("Legible"), this)),
      m_hex(new QRadioButton(QStringLiteral("Hexadecimal"), this)), m_followTimer(new QTimer(this)),
      m_statusTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("HistorialTrafico"));
    setWindowTitle(QStringLiteral("Historial del tráfico"));
    resize(900, 520);

    m_table->setObjectName(QStringLiteral("tabla"));
    // The model goes in before the columns are sized, because the header has no sections until
    // then. setModel also creates the selection model whose signal is connected below; a later
    // setModel would leave that connection on the old one.
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    // Fixed row heights and column widths: nothing is measured over all rows.
    QHeaderView *rows = m_table->verticalHeader();
    rows->setVisible(false);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->resizeSection(TrafficModel::Hora,
                           m_table->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000"))
                               + 16);
    columns->resizeSection(TrafficModel::Direccion, 200);
    columns->resizeSection(TrafficModel::Comprobacion, 130);
    // Comes after the mode for the whole header, which would otherwise set this column back to
    // Interactive.
    columns->setSectionResizeMode(TrafficModel::Datos, QHeaderView::Stretch);

    m_detail->setObjectName(QStringLiteral("detalle"));
    m_detail->setReadOnly(true);
    m_detail->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_detail->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_detail->setMaximumHeight(m_detail->fontMetrics().height() * 6);
    m_detail->setPlaceholderText(
        QStringLiteral("Seleccione una fila para ver sus datos completos"));

    m_readable->setObjectName(QStringLiteral("legible"));
    m_hex->setObjectName(QStringLiteral("hexadecimal"));
    m_readable->setChecked(true);
    auto *forms = new QButtonGroup(this);
    forms->addButton(m_readable);
    forms->addButton(m_hex);
    // One button's signal is enough: the group is exclusive, so checking "Legible" unchecks this
    // one and arrives here as false.
    connect(m_hex, &QRadioButton::toggled, this,
            [this](bool hex) { setDataForm(hex ? DataForm::Hex : DataForm::Readable); });

    auto *copy = new QPushButton(QStringLiteral("Copiar"), this);
    auto *save = new QPushButton(QStringLiteral("Guardar..."), this);
    auto *clear = new QPushButton(QStringLiteral("Limpiar"), this);
    copy->setObjectName(QStringLiteral("copiar"));
    save->setObjectName(QStringLiteral("guardar"));
    clear->setObjectName(QStringLiteral("limpiar"));
    auto *toSequence = new QPushButton(QStringLiteral("Agregar a secuencia"), this);
    toSequence->setObjectName(QStringLiteral("aSecuencia"));
    toSequence->setToolTip(
        QStringLiteral("Agrega los envíos seleccionados como pasos en la ventana Secuencias"));
    connect(toSequence, &QPushButton::clicked, this, &TrafficWindow::addSelectionToSequence);
    connect(copy, &QPushButton::clicked, this, &TrafficWindow::copySelection);
    connect(save, &QPushButton::clicked, this, &TrafficWindow::saveWithDialog);
    connect(clear, &QPushButton::clicked, this, &TrafficWindow::clearHistory);
    m_status->setObjectName(QStringLiteral("estado"));

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Datos:"), this));
    top->addWidget(m_readable);
    top->addWidget(m_hex);
    top->addStretch();
    top->addWidget(m_status);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(copy);
    bottom->addWidget(save);
    bottom->addWidget(clear);
    bottom->addStretch();
    bottom->addWidget(toSequence);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_detail);
    layout->addLayout(bottom);

    m_followTimer->setSingleShot(true);
    // With a zero interval the scroll waits for the event loop, so rows inserted in one go cause a
    // single scroll.
    m_followTimer->setInterval(0);
    connect(m_followTimer, &QTimer::timeout, this, &TrafficWindow::followBottom);
    m_statusTimer->setSingleShot(true);
    m_statusTimer->setInterval(kStatusDelay);
    connect(m_statusTimer, &QTimer::timeout, this, &TrafficWindow::showStatus);

    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &TrafficWindow::rowsAboutToArrive);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TrafficWindow::rowsArrived);
    // Only a removal that starts at row 0 shifts the detail and the scroll position; rows 0 to 4
    // arrive as last = 4, a count of 5.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                if (first == 0)
                    rowsDroppedAtFront(last + 1);
            });
    // A reset clears the table's current row without emitting currentRowChanged, so the detail has
    // to be refreshed here.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        showDetail();
        showStatus();
    });
    connect(m_model, &TrafficModel::rowGrown, this, &TrafficWindow::detailRowGrew);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TrafficWindow::showDetail);

    // The history can hold rows before the window exists, and no signal announces those.
    showStatus();
    m_table->scrollToBottom();
}

TrafficWindow::~TrafficWindow() = default;

void TrafficWindow::open(bool activate)
{
    openSideWindow(*this, activate);
}

// Checking the button can emit toggled and enter this method a second time. That ends there, since
// the button is then already checked and emits nothing. The model is set first so that both passes
// see the same form.
void TrafficWindow::setDataForm(DataForm form)
{
    m_model->setDataForm(form);
    (form == DataForm::Hex ? m_hex : m_readable)->setChecked(true);
    showDetail();
}

void TrafficWindow::copySelection()
{
    // With nothing selected the clipboard keeps what it had.
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The selection lists rows in the order they were picked, not in table order.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex &index : rows) {
        // A table row number is also the row's index in the history.
        text.append(rowLine(m_history.row(index.row()), m_model->dataForm()));
        text.append(QLatin1Char('\n'));
    }
    QGuiApplication::clipboard()->setText(text);
}

void TrafficWindow::saveWithDialog()
{
    // The name carries the history's start time, not the moment of saving.
    const QString suggested =
        QStringLiteral("historial-trafico-%1.txt")
            .arg(m_history.started().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    const QString path =
        saveFileName(this, QStringLiteral("Guardar el historial del tráfico"), suggested,
                     QStringLiteral("Texto (*.txt);;Todos los archivos (*)"));
    if (!path.isEmpty())
        saveTo(path);
}

// The file is written in the form the window shows at the moment, and the header is asked for anew
// on each save.
bool TrafficWindow::saveTo(const QString &path)
{
    return saveFile(path, historyFile(m_history, m_header(), m_model->dataForm()),
                    QStringLiteral("el historial"), m_reporter);
}

// Touches no widget: the table, the detail and the status line follow the model's signals.
void TrafficWindow::clearHistory()
{
    m_history.clear();
}

void TrafficWindow::addSelectionToSequence()
{
    if (!m_sequenceTarget)
        return;
    QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // Steps keep the order of the traffic, whatever order the rows were picked in.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<SequenceStep> steps;
    for (const QModelIndex &index : std::as_const(rows)) {
        // Rows that yield no step are left out, so three selected rows may give two steps or none.
        if (const std::optional<SequenceStep> step = stepFromRow(m_history.row(index.row())))
            steps.append(*step);
    }
    m_sequenceTarget(steps);
}

void TrafficWindow::rowsAboutToArrive()
{
    // Rows that arrive while a scroll to the bottom is pending belong to the same burst.
    if (m_followTimer->isActive())
        return;
    // Read before the insertion, because new rows raise the maximum and a bar at its end would no
    // longer look so. A table too short to scroll has 0 >= 0 and counts as following.
    const QScrollBar *bar = m_table->verticalScrollBar();
    m_following = bar->value() >= bar->maximum();
}

void TrafficWindow::rowsArrived()
{
    if (m_following)
        m_followTimer->start();
    if (!m_statusTimer->isActive())
        m_statusTimer->start();
}

void TrafficWindow::rowsDroppedAtFront(int count)
{
    // The row shown keeps its text and only changes number: with 3 rows dropped, row 7 becomes 4.
    // Row 2 would become -1, meaning it is gone, and showDetail turns to whatever row is current
    // now.
    if (m_detailRow >= 0) {
        m_detailRow -= count;
        if (m_detailRow < 0)
            showDetail();
    }
    // While the operator reads further up, the rows on screen stay where they are.
    if (!m_following) {
        QScrollBar *bar = m_table->verticalScrollBar();
        // The bar counts rows or pixels depending on the scroll mode. For 3 dropped rows of 22
        // pixels the step is 3 or 66; the pixel figure is right because the row heights are fixed.
        const int step = m_table->verticalScrollMode() == QAbstractItemView::ScrollPerItem
                             ? count
                             : count * m_table->verticalHeader()->defaultSectionSize();
        bar->setValue(std::max(0, bar->value() - step));
    }
    if (!m_statusTimer->isActive())
        m_statusTimer->start();
}

void TrafficWindow::followBottom()
{
    m_table->scrollToBottom();
}

void TrafficWindow::showStatus()
{
    QString text = QStringLiteral("%1 filas").arg(m_history.size());
    if (m_history.droppedRows() > 0)
        text += QStringLiteral(", %1 descartadas (las más antiguas, por el límite de "
                               "%2 filas o %3 MB)")
                    .arg(m_history.droppedRows())
                    .arg(kHistoryMaxRows)
                    .arg(kHistoryMaxBytes / (qsizetype{1024} * 1024));
    m_status->setText(text);
}

void TrafficWindow::showDetail()
{
    const QModelIndex current = m_table->selectionModel()->currentIndex();
    m_detailRow = current.isValid() ? current.row() : -1;
    // Cleared before the early return, so that "no row" is always -1 with both counts at 0.
    m_detailBytes = 0;
    m_detailLength = 0;
    // An index beyond the history counts as no row, so the history is not asked for it. No grown
    // row can match -1.
    if (m_detailRow < 0 || m_detailRow >= m_history.size()) {
        m_detailRow = -1;
        m_detail->clear();
        return;
    }
    const TrafficRow &row = m_history.row(m_detailRow);
    const QString text = dataText(row, m_model->dataForm());
    m_detail->setPlainText(inLines(text));
    m_detailBytes = row.bytes.size();
    // Counts the data's characters without the line breaks, as appendDetail needs to find the
    // column.
    m_detailLength = text.size();
}

void TrafficWindow::detailRowGrew(int row)
{
    if (row != m_detailRow)
        return;
    const TrafficRow &grown = m_history.row(row);
    // Converts from the first byte not yet shown; the byte count may move on only after this call
    // has used it.
    appendDetail(dataTextFrom(grown, m_model->dataForm(), m_detailBytes));
    m_detailBytes = grown.bytes.size();
}

void TrafficWindow::appendDetail(const QString &text)
{
    // A cursor of its own, so the operator's cursor and selection in the detail are not replaced.
    QTextCursor cursor(m_detail->document());
    cursor.movePosition(QTextCursor::End);
    qsizetype at = 0;
    while (at < text.size()) {
        // Fills the last line before starting another. With 90 characters shown and 10 to add, 6
        // complete the line and the count reaches 96; the column is then 0, a new block starts and
        // takes the other 4. A full line gets its break only when more text comes, and an empty
        // detail gets none.
        const qsizetype column = m_detailLength % kDetailLineLength;
        if (column == 0 && m_detailLength > 0)
            cursor.insertBlock();
        const qsizetype count = std::min(kDetailLineLength - column, text.size() - at);
        cursor.insertText(text.mid(at, count));
        at += count;
        m_detailLength += count;
    }
}

} // namespace fiscal
