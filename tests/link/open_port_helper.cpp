// Opens one port name the way "Abrir Puerto" does and prints every message the operator would
// see, each followed by a line "--". The open-failure test runs it as another user.

#include "base/messagereporter.h"
#include "link/seriallink.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

class PrintingReporter final : public fiscal::MessageReporter {
public:
    void showMessage(const QString &text) override { print(text); }
    void showError(const QString &text) override { print(text); }

private:
    static void print(const QString &text) { std::printf("%s\n--\n", text.toUtf8().constData()); }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    PrintingReporter reporter;
    fiscal::SerialLink port(reporter);
    port.OpenPort(QString::fromLocal8Bit(argv[1]));
    return port.isOpen() ? 0 : 1;
}
