#include "app/consoleapplication.h"
#include "cli/commandline.h"
#include "cli/consoletext.h"
#include "cli/sequencecommand.h"
#include "cli/standardstreams.h"
#include "widgets/afterfirstpaint.h"
#include "widgets/inputholdingpause.h"
#include "widgets/messageboxreporter.h"
#include "widgets/settingsfindings.h"
#include "widgets/tform1.h"

#include <QCoreApplication>
#include <QIcon>

namespace {

const QString kBuiltInIcon = QStringLiteral(":/icons/fiscal-console.png");

// The installed theme's icon; the built-in one when running from the build tree (read only
// then: reading it costs as much as the theme's lookup).
void setWindowIcon()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("fiscal-console"));
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = QIcon(kBuiltInIcon);
    QApplication::setWindowIcon(icon);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything opens a descriptor that could take the number of a closed stream.
    fiscal::noteStandardStreamsAtStart();
    // What --help, --version and --sequence print reaches the console they were typed in.
    fiscal::joinParentConsole();
    const fiscal::CommandLineAction action =
        fiscal::handleCommandLine(fiscal::programArguments(argc, argv));
    if (action.exitStatus)
        return *action.exitStatus;
    if (action.sequence) {
        // No window: no display is needed and no GUI plugin is loaded.
        QCoreApplication application(argc, argv);
        return fiscal::runSequenceCommand(*action.sequence);
    }
    fiscal::leaveParentConsole();

    fiscal::MessageBoxReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    // The printer's pauses keep their length; the window paints through them and holds the
    // operator's input back until they end. Closing the window ends them at once.
    fiscal::InputHoldingPause pause;
    // The two pages the window does not open on are built once it is on screen.
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    pause.setIsQuitting([&form] { return form.isClosing(); });
    // Looking the icon up reads the icon theme's index and loads every image-format plugin;
    // the window shows without it first.
    fiscal::runAfterFirstPaint(form, &setWindowIcon);
    fiscal::reportSettingsFindingsOnceShown(form);
    form.show();
    return application.exec();
}
