#include "console/commandline.h"
#include "console/consoleapplication.h"
#include "console/messageboxreporter.h"
#include "console/tform1.h"
#include "link/pause.h"

#include <QIcon>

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
    form.show();
    return application.exec();
}
