#include "driver/testdriver.h"

#include "driver/mouse.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace fiscal {

namespace {

QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

QString decoded(const QByteArray &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// An edit's own text, not its mask: the tests compare the password the console holds with
// what the printer received.
std::optional<QString> controlText(const QWidget *control)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(control))
        return spin->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentText();
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(control))
        return text->toPlainText();
    return std::nullopt;
}

// The sizes a window icon comes in, as "16x16,256x256", or "none".
QByteArray iconSizes(const QIcon &icon)
{
    QByteArrayList sizes;
    for (const QSize &size : icon.availableSizes())
        sizes.append(QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height()));
    return sizes.isEmpty() ? QByteArray("none") : sizes.join(',');
}

// The edit the operator types into: the edit itself, or the one inside a spin box or an
// editable combo box.
QLineEdit *typingEdit(QWidget *control)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit;
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->lineEdit();
    if (qobject_cast<QAbstractSpinBox *>(control))
        return control->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

QAbstractButton *yesOrFirstButton(const QMessageBox &box)
{
    const QList<QAbstractButton *> buttons = box.buttons();
    for (QAbstractButton *button : buttons) {
        if (box.buttonRole(button) == QMessageBox::YesRole)
            return button;
    }
    return buttons.value(0);
}

class TestDriver final : public QObject {
public:
    // The protocol on standard input and output, or, with "tcp:PORT", on a connection to
    // 127.0.0.1:PORT (Windows, where the event loop cannot watch standard input).
    TestDriver(QWidget &window, const QString &transport) : QObject(&window), m_window(window)
    {
        if (transport.startsWith(QLatin1String("tcp:"))) {
            m_socket = std::make_unique<QTcpSocket>();
            connect(m_socket.get(), &QTcpSocket::readyRead, this,
                    [this] { take(m_socket->readAll()); });
            connect(m_socket.get(), &QTcpSocket::disconnected, this, &TestDriver::inputEnded);
            m_socket->connectToHost(QStringLiteral("127.0.0.1"),
                                    static_cast<quint16>(transport.mid(4).toUInt()));
            if (!m_socket->waitForConnected(30000))
                qFatal("fiscal-test-driver: no connection to 127.0.0.1:%s",
                       qPrintable(transport.mid(4)));
        } else {
#ifdef Q_OS_UNIX
            m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            connect(m_input.get(), &QSocketNotifier::activated, this, &TestDriver::readInput);
#else
            qFatal("fiscal-test-driver: standard input cannot be watched here; use tcp:PORT");
#endif
        }
        // Boxes are caught as they are shown rather than looked for on a beat, so that the
        // driver adds no wake-ups of its own to an idle console.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox *>(watched))
            QTimer::singleShot(0, this, &TestDriver::confirmBoxes);
        if (auto *dialog = qobject_cast<QFileDialog *>(watched);
            dialog && event->type() == QEvent::Show && !m_fileAnswers.empty()) {
            const QString path = m_fileAnswers.front();
            m_fileAnswers.pop_front();
            QTimer::singleShot(0, dialog, [dialog, path] {
                dialog->selectFile(path);
                // As its own button does: QFileDialog checks what was typed.
                static_cast<QDialog *>(dialog)->accept();
            });
        }
        return QObject::eventFilter(watched, event);
    }

    // A command arrives here as the text of a key pressed on the driver itself: it is input,
    // so the console holds it back during a pause as it holds a person's keys and clicks, and
    // hands it over in order once the pause ends.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::event(event);
        const QByteArray line = static_cast<QKeyEvent *>(event)->text().toLatin1();
        const QList<QByteArray> words = line.split(' ');
        writeLine(words.value(0) + ' ' + execute(words.mid(1)));
        return true;
    }

private:
    void writeLine(const QByteArray &line)
    {
        if (m_socket) {
            m_socket->write(line + '\n');
            m_socket->flush();
            return;
        }
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

#ifdef Q_OS_UNIX
    void readInput()
    {
        // One read per notification cannot block: the notifier said there is something.
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            m_input->setEnabled(false);
            inputEnded();
            return;
        }
        take(QByteArray(buffer, count));
    }
#endif

    // Whoever drove the console has gone; an offscreen window nobody can close would
    // otherwise stay forever.
    void inputEnded()
    {
        m_window.close();
    }

    void take(const QByteArray &bytes)
    {
        m_partial.append(bytes);
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_pending.push_back(m_partial.left(end));
            m_partial.remove(0, end + 1);
            // Posted, so that a command can also start while another one waits in a loop of
            // its own.
            QMetaObject::invokeMethod(this, &TestDriver::runNext, Qt::QueuedConnection);
        }
    }

    void runNext()
    {
        if (m_pending.empty())
            return;
        const QByteArray line = m_pending.front().trimmed();
        m_pending.pop_front();
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(1);
        if (verb == "waitfor") {
            startWaitFor(words.value(0), words.mid(2));
            return;
        }
        // Presses wait for the end of a pause, or run now when there is none. Every argument
        // is percent-encoded, so the line is plain ASCII.
        if (verb == "click" || verb == "settext" || verb == "key") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                            QString::fromLatin1(line));
            QCoreApplication::sendEvent(this, &press);
            return;
        }
        writeLine(words.value(0) + ' ' + execute(words.mid(1)));
    }

    QByteArray execute(const QList<QByteArray> &words)
    {
        const QByteArray verb = words.value(0);
        if (verb == "close") {
            m_window.close();
            return "ok";
        }
        if (verb == "icon")
            return iconSizes(m_window.windowIcon());
        if (verb == "answerfile") {
            m_fileAnswers.push_back(decoded(words.value(1)));
            return "ok";
        }
        QPointer<QWidget> control = findControl(QString::fromLatin1(words.value(1)));
        if (!control)
            return "error no control " + words.value(1);

        if (verb == "click") {
            auto *button = qobject_cast<QAbstractButton *>(control);
            if (!button)
                return "error not a button";
            if (button->isHidden())
                return "error hidden";
            if (!button->isEnabled())
                return "error disabled";
            click(*button);
            return "ok";
        }
        if (verb == "settext") {
            QLineEdit *edit = typingEdit(control);
            if (!edit)
                return "error cannot type into it";
            if (edit->isReadOnly())
                return "error read-only";
            // Typed over what is there, so the typing limit applies as for the operator.
            edit->selectAll();
            edit->insert(decoded(words.value(2)));
            return "ok";
        }
        if (verb == "text") {
            const std::optional<QString> text = controlText(control);
            return text ? encoded(*text) : QByteArray("error no text");
        }
        if (verb == "enabled")
            return control->isEnabled() ? "true" : "false";
        if (verb == "key") {
            const QKeySequence keys = QKeySequence::fromString(decoded(words.value(2)));
            if (keys.isEmpty())
                return "error no keys";
            // Typed into the window as it is in front, as a person types.
            control->window()->activateWindow();
            QWidget *target = control->isWindow() && control->focusWidget() ? control->focusWidget()
                                                                            : control.data();
            const QKeyCombination combination = keys[0];
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                if (!target)
                    break;
                QKeyEvent key(type, combination.key(), combination.keyboardModifiers());
                QCoreApplication::sendEvent(target, &key);
            }
            return "ok";
        }
        return "error unknown command " + verb;
    }

    // Looked at on a short beat rather than in a loop of its own, so that a pause running
    // meanwhile ends on time.
    void startWaitFor(const QByteArray &id, const QList<QByteArray> &words)
    {
        const QPointer<QWidget> control =
            m_window.findChild<QWidget *>(QString::fromLatin1(words.value(0)));
        const QString wanted = decoded(words.value(1));
        const QDeadlineTimer deadline(std::chrono::milliseconds(words.value(2).toInt()));
        auto *beat = new QTimer(this);
        const auto look = [this, beat, id, control, wanted, deadline] {
            QByteArray answer;
            if (!control) {
                answer = "error no control";
            } else {
                const QString text = controlText(control).value_or(QString());
                if (text.contains(wanted))
                    answer = "ok";
                else if (deadline.hasExpired())
                    answer = "timeout " + encoded(text);
            }
            if (answer.isEmpty())
                return;
            beat->deleteLater();
            beat->stop();
            writeLine(id + ' ' + answer);
        };
        connect(beat, &QTimer::timeout, this, look);
        beat->start(std::chrono::milliseconds(5));
        look();
    }

    // In the console's window, else in any other window, or a window by its own name.
    QWidget *findControl(const QString &name) const
    {
        if (QWidget *control = m_window.findChild<QWidget *>(name))
            return control;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (window->objectName() == name)
                return window;
        }
        for (QWidget *window : windows) {
            if (QWidget *control = window->findChild<QWidget *>(name))
                return control;
        }
        return nullptr;
    }

    void confirmBoxes()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // As the console gave it: the box breaks long lines after a space.
            writeLine("box: "
                      + encoded(box->text().replace(QStringLiteral(" \n"), QStringLiteral(" "))));
            // A question is answered "Sí", as the operator who started the step means to;
            // a message has its one button.
            if (QAbstractButton *ok = yesOrFirstButton(*box))
                ok->click();
            else
                box->reject();
        }
    }

    QWidget &m_window;
    std::unique_ptr<QSocketNotifier> m_input;
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_partial;
    std::deque<QByteArray> m_pending;
    std::deque<QString> m_fileAnswers;
};

} // namespace

void installTestDriver(QWidget &window, const QString &transport)
{
    new TestDriver(window, transport);
}

} // namespace fiscal
