// The yardstick for the console's start-up: the least a Qt widgets program does before its
// window is on screen, an application and one empty window shown. bench/startup-ratio starts
// it and the console alike, with the same first-paint probe of the test-only plugin.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    // The plugin's hooks attach to the window of this name, the console's.
    window.setObjectName(QStringLiteral("TForm1"));
    window.show();
    return application.exec();
}
