// The traffic history around the main window: what feeds it and how its window opens. The
// main window's own controls and texts stay as they are.

#include "widgets/tform1.h"

#include "base/programversion.h"
#include "commands/encoding.h"
#include "ui_tform1.h"
#include "widgets/sequencewindow.h"
#include "widgets/trafficwindow.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace fiscal {

namespace {

const QString kOpenHistory = QStringLiteral("Historial del tráfico...");
const QString kOpenSequences = QStringLiteral("Secuencias...");

// The edit's own menu, with two more entries at the end.
void addHistoryEntry(QLineEdit *edit, TForm1 &window)
{
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        edit, &QLineEdit::customContextMenuRequested, &window,
        [edit, &window](const QPoint &position) {
            const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
            menu->addSeparator();
            QAction *open = menu->addAction(kOpenHistory);
            open->setObjectName(QStringLiteral("historialTrafico"));
            QObject::connect(open, &QAction::triggered, &window, &TForm1::showTrafficHistory);
            QAction *sequences = menu->addAction(kOpenSequences);
            sequences->setObjectName(QStringLiteral("secuencias"));
            QObject::connect(sequences, &QAction::triggered, &window, &TForm1::showSequences);
            menu->exec(edit->mapToGlobal(position));
        });
}

// The step's password comes from the control its command reads: "SET WIFI" (0xBE) reads PASS,
// "Envar Pass" PASSWORD.
StepPassword passwordOf(const SequenceStep &step, const Ui::TForm1Frame &ui)
{
    constexpr char kSetWifi = char(0xBE);
    if (step.payload.startsWith(kSetWifi))
        return {commands::toWindows1252(ui.pass->text()),
                QStringLiteral("el campo PASS está vacío")};
    return {commands::toWindows1252(ui.passcom->text()),
            QStringLiteral("el campo PASSWORD está vacío (\"Obtener PASS\" lo llena)")};
}

} // namespace

void TForm1::setUpHistory()
{
    m_serial.setTrafficObserver(&m_history);
    m_link.setTrafficObserver(&m_history);

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    shortcut->setObjectName(QStringLiteral("atajoHistorial"));
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &TForm1::showTrafficHistory);
    // Ctrl+E belongs to the edits (the end of the line), so the sequences take Ctrl+Shift+E.
    auto *sequences = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this);
    sequences->setObjectName(QStringLiteral("atajoSecuencias"));
    sequences->setContext(Qt::WindowShortcut);
    connect(sequences, &QShortcut::activated, this, &TForm1::showSequences);
    addHistoryEntry(ui->edenvio, *this);
    addHistoryEntry(ui->respuesta, *this);
}

void TForm1::showTrafficHistory()
{
    if (!m_historyWindow) {
        m_historyWindow = std::make_unique<TrafficWindow>(m_history, m_reporter, [this] {
            return HistoryFileHeader{QString::fromLatin1(kProgramVersion), m_history.started(),
                                     m_history.lastDevice()};
        });
        m_historyWindow->setSequenceTarget([this](const QList<SequenceStep> &steps) {
            showSequences();
            m_sequenceWindow->addSteps(steps);
        });
    }
    // A flow waiting for its reply keeps the keyboard: the window opens behind it.
    m_historyWindow->open(!m_history.handlerRunning());
}

void TForm1::showSequences()
{
    if (!m_sequenceWindow) {
        m_sequenceWindow = std::make_unique<SequenceWindow>(SequenceWindow::Console{
            m_link, m_serial, m_history, m_reporter,
            [this](const QByteArray &bytes) { return writeUnframed(bytes); },
            [this] { return isClosing(); },
            [this](const SequenceStep &step) { return passwordOf(step, *ui); }});
    }
    m_sequenceWindow->open(!m_history.handlerRunning());
}

bool TForm1::writeUnframed(const QByteArray &bytes)
{
    const WriteOutcome written = m_serial.write(bytes);
    // Recorded before the message box, which runs an event loop of its own.
    m_history.recordUnframed(bytes, written);
    if (written.result == WriteResult::Written)
        return true;
    m_serial.reportWriteFailure();
    return false;
}

} // namespace fiscal
