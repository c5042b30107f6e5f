// The traffic history around the main window: what feeds it and how its window opens. The
// main window's own controls and texts stay as they are.

#include "widgets/tform1.h"

#include "base/programversion.h"
#include "commands/encoding.h"
#include "sequencerun/trafficlog.h"
#include "settings/settings.h"
#include "ui_tform1.h"
#include "widgets/flowcontrols.h"
#include "widgets/sequencewindow.h"
#include "widgets/trafficwindow.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

namespace fiscal {

namespace {

const QString kOpenHistory = QStringLiteral("Historial del tráfico...");
const QString kOpenSequences = QStringLiteral("Secuencias...");
// How long the status bar says that a press was refused.
constexpr int kRefusalShown = 6000;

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

// The step's secret comes from the control its command reads, whatever the secret's name:
// "SET WIFI" (0xBE) reads PASS, "Envar Pass" (0xBB) PASSWORD. Any other command has no control
// of its own: the run asks for it.
StepPassword passwordOf(const SequenceStep &step, const Ui::TForm1Frame &ui)
{
    constexpr char kSetWifi = char(0xBE);
    constexpr char kSendPassword = char(0xBB);
    if (step.payload.startsWith(kSetWifi))
        return {commands::toWindows1252(ui.pass->text()),
                QStringLiteral("el campo PASS está vacío")};
    if (step.payload.startsWith(kSendPassword))
        return {commands::toWindows1252(ui.passcom->text()),
                QStringLiteral("el campo PASSWORD está vacío (\"Obtener PASS\" lo llena)")};
    return {};
}

} // namespace

void TForm1::setUpHistory()
{
    setUpLog();
    TrafficObserver *observer = &m_history;
    if (m_log) {
        m_log->setForward(&m_history);
        observer = m_log.get();
    }
    m_serial.setTrafficObserver(observer);
    m_link.setTrafficObserver(observer);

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
            [this](const SequenceStep &step) { return passwordOf(step, *ui); },
            [this](const QByteArray &bytes, qsizetype maskLength) {
                return writeUnframed(bytes, maskLength);
            },
            [this](QByteArray &password) { return fetchPasswordFromReply(password); },
            ui->Button38->text(), m_log.get(), &m_waiting});
    }
    m_sequenceWindow->open(!m_history.handlerRunning());
}

QString TForm1::fetchPasswordFromReply(QByteArray &password)
{
    // The window's own "Obtener PASS" from its reply on: the same controls, so that the
    // operator sees the serial number and PASSWORD filled as after a press.
    LabelHolder serial(*ui->lserial);
    LineEditHolder passcom(*ui->passcom);
    ButtonSwitch send(*ui->Button9);
    QString problem = m_passwordFlow.fetchFromReply({m_respuesta, serial, passcom, send});
    if (problem.isEmpty())
        password = commands::toWindows1252(ui->passcom->text());
    return problem;
}

bool TForm1::sequenceRunRefuses(const QString &caption)
{
    if (!m_sequenceWindow || !m_sequenceWindow->isRunning())
        return false;
    // Refused, not queued: a press that acted after the run would surprise as much as one that
    // cut into a step's wait.
    if (auto *bar = findChild<QStatusBar *>(QStringLiteral("barraEstado")))
        bar->showMessage(
            QStringLiteral("«%1» no se envía: hay una secuencia en curso (Detener en la ventana "
                           "Secuencias).")
                .arg(caption),
            kRefusalShown);
    return true;
}

void TForm1::setUpLog()
{
    const settings::Value directory = settings::logDirectory();
    if (!directory.isSet())
        return;
    if (!settings::isAbsolutePath(directory.text)) {
        const QString message =
            settings::malformedMessage(directory, QStringLiteral("se espera la ruta absoluta de "
                                                                 "una carpeta; no se escribe "
                                                                 "ningún registro"));
        QTimer::singleShot(0, this, [this, message] { m_reporter.showMessage(message); });
        return;
    }
    m_log = std::make_unique<TrafficLog>(directory.text, TrafficLog::Naming::Daily);
    // Told once until a line goes through again; shown from the event loop, never from inside
    // a send.
    m_log->setProblemListener([this](const QString &problem) {
        QTimer::singleShot(0, this, [this, problem] {
            m_reporter.showMessage(QStringLiteral("El registro del tráfico no se escribe: %1. "
                                                  "La consola sigue sin él.")
                                       .arg(problem));
        });
    });
}

bool TForm1::writeUnframed(const QByteArray &bytes, qsizetype maskLength)
{
    const WriteOutcome written = m_serial.write(bytes);
    // Recorded before the message box, which runs an event loop of its own.
    m_history.recordUnframed(bytes, written, maskLength);
    if (m_log) {
        if (written.result == WriteResult::Written)
            m_log->unframedWritten(bytes, maskLength);
        else if (written.result == WriteResult::Partial)
            m_log->unframedWrittenInPart(bytes, maskLength, written.left);
        else
            m_log->unframedNotWritten(bytes, maskLength, notWrittenReason(written));
    }
    if (written.result == WriteResult::Written)
        return true;
    m_serial.reportWriteFailure();
    return false;
}

} // namespace fiscal
