// Saves the picture of "Historial del tráfico" shown in the README: a few presses against
// the printer stand-in's core on a pseudo-terminal, one reply spoilt on the way.
// Run: build/tests/history_picture docs/traffic-history.png   (offscreen)

#include "history/trafficmodel.h"
#include "printercore.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "widgets/tform1.h"
#include "widgets/trafficwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

// Drives the console's form over a pseudo-terminal, plays the printer's side in the same thread,
// and saves a grab of the traffic window. The environment comes first: Qt reads the platform name
// when QApplication is built, and the ports directory, where COM1 links to the pseudo-terminal, is
// set before the form exists. Each press clicks a button, feeds the bytes that reached the line to
// the printer core and sends its reply back; four timer ticks then let the form poll it in. The
// exit status is 2 for a wrong argument count, 1 when the picture can't be saved, 0 otherwise.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_picture <file.png>\n");
        return 2;
    }
    PseudoTerminal line;
    QTemporaryDir ports;
    QFile::link(line.devicePath(), QDir(ports.path()).filePath(QStringLiteral("COM1")));
    qputenv("FISCAL_CONSOLE_PORTS", ports.path().toLocal8Bit());

    RecordingReporter reporter;
    RecordingPause pause;
    fiscal::TForm1 form(reporter, pause, &QDateTime::currentDateTime);
    form.buildPages();
    fiscal::sim::PrinterCore printer("VOR0001234");
    const auto press = [&](const char *name, bool spoil = false) {
        form.findChild<QPushButton *>(QLatin1String(name))->click();
        QByteArray reply = printer.feed(line.readAll(300)).reply;
        // The last byte is replaced by one that is sure to differ: '0' becomes '1' and anything
        // else becomes '0'. An empty reply has no last byte to change and is left alone.
        if (spoil && !reply.isEmpty())
            reply[reply.size() - 1] = reply.back() == '0' ? '1' : '0';
        line.send(reply);
        for (int tick = 0; tick < 4; ++tick) {
            form.Timer1Timer();
            // Each tick's read window, waited for: it ends within 100 ms.
            while (form.printerLink().pollInProgress())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QThread::msleep(37);
    };

    form.findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
    press("abrepuerto");
    press("btrepx");
    press("Leereloj");
    press("estatus", true);
    form.findChild<QLineEdit *>(QStringLiteral("ssid"))->setText(QStringLiteral("taller"));
    form.findChild<QLineEdit *>(QStringLiteral("pass"))->setText(QStringLiteral("secreta1"));
    press("Button35");
    press("BtSerial");
    press("btreset");

    form.showTrafficHistory();
    fiscal::TrafficWindow &window = *form.trafficWindow();
    window.resize(980, 460);
    window.table().selectRow(4);
    QApplication::processEvents();
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
