// Opens one port as another program would, and exits with the port's error (0 when it opened):
// the serial port's test runs it while it holds the port itself.

#include "link/winserialport.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 100;
    fiscal::WinSerialPort port;
    port.setPortName(QString::fromLocal8Bit(argv[1]));
    port.open(QIODevice::ReadWrite);
    return static_cast<int>(port.error());
}
