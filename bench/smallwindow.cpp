// The yardstick for the console's start-up: the smallest Qt widgets window that shows text, an
// application and a window with one line edit and one button. Text is most of what a window
// costs before its first paint (the font database, the first font, laying out and shaping the
// texts), which an empty window never pays. bench/startup-ratio starts it and the console
// alike, with the same first-paint probe of the test-only plugin.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    // The plugin's hooks attach to the window of this name, the console's.
    window.setObjectName(QStringLiteral("TForm1"));
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(new QLineEdit(QStringLiteral("1"), &window));
    layout->addWidget(new QPushButton(QStringLiteral("Abrir Puerto"), &window));
    window.show();
    return application.exec();
}
