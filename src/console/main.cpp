#include "console/consoleapplication.h"
#include "console/inputholdingpause.h"
#include "console/messageboxreporter.h"
#include "console/tform1.h"

int main(int argc, char *argv[])
{
    fiscal::MessageBoxReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    // The printer's pauses keep their length; the window paints through them and holds the
    // operator's input back until they end. Closing the window ends them at once.
    fiscal::InputHoldingPause pause;
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    pause.setIsQuitting([&form] { return form.isClosing(); });
    form.show();
    return application.exec();
}
