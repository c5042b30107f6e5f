#include "console/commandline.h"
#include "console/consoleapplication.h"
#include "console/messageboxreporter.h"
#include "console/startupprobe.h"
#include "console/testdriver.h"
#include "console/tform1.h"
#include "link/interfaces.h"

#include <QDir>
#include <QIcon>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

namespace {

// Saves a picture of each page of the window into the directory, then ends the program.
// Used to look at the layout on a virtual display; a page that needs more room than the
// window gives it is named on stderr, since its controls are squeezed.
void grabPagesAndQuit(fiscal::TForm1 &form, const QString &directory)
{
    QDir().mkpath(directory);
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    const auto save = [&](const QString &name) {
        form.grab().save(QDir(directory).filePath(name + QStringLiteral(".png")));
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
    form.numeroDblClick();
    pages->setCurrentIndex(1);
    save(QStringLiteral("page2-%1-int").arg(pages->tabText(1)));
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status = fiscal::handleCommandLine(arguments))
        return *status;

    fiscal::MessageBoxReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    // The installed theme's icon; the built-in one when running from the build tree.
    application.setWindowIcon(QIcon::fromTheme(
        QStringLiteral("fiscal-console"), QIcon(QStringLiteral(":/icons/fiscal-console.png"))));
    fiscal::ThreadPause pause;
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    fiscal::installStartupProbe(form);
    fiscal::installTestDriver(form);
    form.show();

    const QString screenshots = qEnvironmentVariable("FISCAL_CONSOLE_SCREENSHOT_DIR");
    if (!screenshots.isEmpty())
        QTimer::singleShot(0, &form, [&form, screenshots] { grabPagesAndQuit(form, screenshots); });

    return application.exec();
}
