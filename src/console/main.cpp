#include "console/consoleapplication.h"
#include "console/messageboxreporter.h"
#include "console/tform1.h"
#include "link/pause.h"

int main(int argc, char *argv[])
{
    fiscal::MessageBoxReporter reporter;
    fiscal::ConsoleApplication application(argc, argv, reporter);
    fiscal::ThreadPause pause;
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    form.show();
    return application.exec();
}
