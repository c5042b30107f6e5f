#include "driver/screenshots.h"

#include "driver/mouse.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace fiscal {

namespace {

constexpr int kWaitMs = 20'000;

// Runs the event loop until done() holds, at most kWaitMs; false when it did not.
bool waitFor(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(kWaitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Every message box that opens is saved under the name expected for it, then confirmed, as
// the operator would; one that was not expected is named on stderr.
class BoxTaker final : public QObject {
public:
    explicit BoxTaker(QDir directory) : m_directory(std::move(directory))
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { take(); });
        m_poll.start();
    }
    void expect(const QString &name)
    {
        m_expected = name;
        m_taken = false;
    }
    bool taken() const { return m_taken; }

private:
    void take()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        if (m_expected.isEmpty()) {
            std::fprintf(stderr, "screenshots: a box that was not expected: %s\n",
                         qPrintable(box->text()));
        } else {
            box->grab().save(m_directory.filePath(m_expected + QStringLiteral(".png")));
            m_expected.clear();
            m_taken = true;
        }
        if (QAbstractButton *button =
                box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
            button->click();
        else
            box->reject();
    }

    QDir m_directory;
    QTimer m_poll;
    QString m_expected;
    bool m_taken = false;
};

template <typename T>
T *find(QWidget &window, const char *name)
{
    auto *widget = window.findChild<T *>(QLatin1String(name));
    if (!widget)
        std::fprintf(stderr, "screenshots: the window has no %s\n", name);
    return widget;
}

// The README's pictures; false, with the reason on stderr, when one could not be made.
bool saveReadmePictures(QWidget &window, QTabWidget &pages, QSpinBox &numero, const QDir &directory)
{
    auto *open = find<QPushButton>(window, "abrepuerto");
    auto *close = find<QPushButton>(window, "Button2");
    auto *obtener = find<QPushButton>(window, "Button38");
    auto *reporteX = find<QPushButton>(window, "btrepx");
    auto *waiting = find<QLabel>(window, "estadoEspera");
    auto *portStatus = find<QLabel>(window, "estadoPuerto");
    if (!open || !close || !obtener || !reporteX || !waiting || !portStatus)
        return false;
    const auto fail = [](const char *what) {
        std::fprintf(stderr, "screenshots: %s\n", what);
        return false;
    };
    const QRect normal = window.geometry();
    const auto restore = [&] {
        window.setGeometry(normal);
        return waitFor([&] { return window.size() == normal.size(); });
    };

    // As large as the screen: what a maximised window shows, with or without a window manager.
    pages.setCurrentIndex(0);
    window.setGeometry(window.screen()->availableGeometry());
    if (!waitFor([&] { return window.size() == window.screen()->availableGeometry().size(); }))
        return fail("the window did not take the screen's size");
    window.grab().save(directory.filePath(QStringLiteral("window-maximised.png")));
    if (!restore())
        return fail("the window did not come back to its size");

    BoxTaker boxes(directory);

    // A command on a closed port.
    boxes.expect(QStringLiteral("box-write-failure"));
    click(*reporteX);
    if (!waitFor([&] { return boxes.taken(); }))
        return fail("no box after Reporte X on a closed port");

    // "Obtener PASS" waiting for a printer that does not answer; the port's closing ends it.
    pages.setCurrentIndex(2);
    numero.setValue(2);
    boxes.expect({});
    click(*open);
    if (!portStatus->text().startsWith(QStringLiteral("Puerto 2 abierto")))
        return fail("port 2 did not open");
    bool waitingShot = false;
    QString firstCount;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        if (!waiting->isVisible() || !waiting->text().endsWith(QStringLiteral(" s")))
            return;
        // Once the count has gone down by one, so that it reads as a count.
        if (firstCount.isEmpty())
            firstCount = waiting->text();
        if (waiting->text() == firstCount)
            return;
        watch.stop();
        window.grab().save(directory.filePath(QStringLiteral("waiting-status.png")));
        waitingShot = true;
        // The wait ends with the port; what the flow then says is saved too, aside.
        boxes.expect(QStringLiteral("box-wait-ended"));
        click(*close);
    });
    watch.start();
    click(*obtener);
    watch.stop();
    if (!waitingShot)
        return fail("no wait shown in the status bar after Obtener PASS on port 2");
    if (portStatus->text().startsWith(QStringLiteral("Puerto 2 abierto")))
        click(*close);

    // The printer answers, the service does not.
    numero.setValue(1);
    click(*open);
    if (!portStatus->text().startsWith(QStringLiteral("Puerto 1 abierto")))
        return fail("port 1 did not open");
    boxes.expect(QStringLiteral("box-provisioning"));
    click(*obtener);
    if (!waitFor([&] { return boxes.taken(); }))
        return fail("no box after Obtener PASS against a service that does not answer");
    click(*close);
    return true;
}

} // namespace

void saveScreenshotsAndQuit(QWidget &window, const QString &directory)
{
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    auto *numero = window.findChild<QSpinBox *>(QStringLiteral("numero"));
    if (!pages || !numero) {
        std::fprintf(stderr, "screenshots: the window has no PageControl1 or numero\n");
        QCoreApplication::exit(1);
        return;
    }
    QDir().mkpath(directory);
    const auto save = [&](const QString &name) {
        window.grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
        const QWidget *page = pages->currentWidget();
        const QSize needed = page->minimumSizeHint();
        if (needed.width() > page->width() || needed.height() > page->height())
            std::fprintf(stderr, "%s needs %dx%d, has %dx%d\n", qPrintable(name), needed.width(),
                         needed.height(), page->width(), page->height());
    };
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        save(QStringLiteral("page%1-%2").arg(page + 1).arg(pages->tabText(page)));
    }
    // The window watches the spin box's inner edit, where a double-click lands.
    if (auto *edit = numero->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        doubleClick(*edit);
    for (const char *name : {"ints", "intq", "intr"}) {
        const auto *button = window.findChild<QWidget *>(QLatin1String(name));
        if (!button || button->isHidden()) {
            std::fprintf(stderr, "screenshots: the double-click did not reveal %s\n", name);
            QCoreApplication::exit(1);
            return;
        }
    }
    pages->setCurrentIndex(1);
    save(QStringLiteral("page2-%1-int").arg(pages->tabText(1)));
    QCoreApplication::exit(saveReadmePictures(window, *pages, *numero, QDir(directory)) ? 0 : 1);
}

} // namespace fiscal
