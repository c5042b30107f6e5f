// The traffic history around the main window: what feeds it and how its window opens. The
// main window's own controls and texts stay as they are.

#include "console/tform1.h"

#include "console/programversion.h"
#include "console/trafficwindow.h"
#include "ui_tform1.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace fiscal {

namespace {

const QString kOpenHistory = QStringLiteral("Historial del tr\u00e1fico...");

// The edit's own menu, with one more entry at the end.
void addHistoryEntry(QLineEdit *edit, TForm1 &window)
{
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QLineEdit::customContextMenuRequested, &window,
                     [edit, &window](const QPoint &position) {
                         const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
                         menu->addSeparator();
                         QAction *open = menu->addAction(kOpenHistory);
                         open->setObjectName(QStringLiteral("historialTrafico"));
                         QObject::connect(open, &QAction::triggered, &window,
                                          &TForm1::showTrafficHistory);
                         menu->exec(edit->mapToGlobal(position));
                     });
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
    }
    // A flow waiting for its reply keeps the keyboard: the window opens behind it.
    m_historyWindow->open(!m_history.handlerRunning());
}

void TForm1::writeUnframed(const QByteArray &bytes)
{
    const WriteResult written = m_serial.writeAll(bytes);
    if (written == WriteResult::Written) {
        m_history.recordWrite(bytes);
        return;
    }
    // Recorded before the message box, which runs an event loop of its own.
    m_history.recordNotWritten(bytes, notWrittenReason(written));
    m_serial.reportWriteFailure();
}

} // namespace fiscal
