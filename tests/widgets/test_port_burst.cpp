// A stress test: bursts of 300 presses of "INT S" on a busy line while the printer sends. The
// system refuses some of those writes for the moment (EAGAIN, which Qt reports with the code
// of a hang-up); how many varies from run to run, so several bursts are made. Whatever it
// refuses, the port stays open, each write that did not leave is reported and recorded as not
// sent, and the next "Reporte X" goes out. What the printer sends meanwhile is held within the
// port's bounded queue and "Recibido" within its bounded tail (the memory a burst once grew to
// gigabytes; bench/flood-figures measures it). Nothing here is timed.

#include "base/protocol.h"
#include "history/historytext.h"
#include "history/traffichistory.h"
#include "link/frame.h"
#include "link/seriallink.h"
#include "link/traffic.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "widgets/tform1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

using fiscal::TForm1;

namespace {

constexpr int kBursts = 10;
constexpr int kPresses = 300;

// The line under load: the printer reads the console's bytes a few at a time and answers each
// piece (waiting while the console leaves its answers unread), and a second writer on the
// console's side of the line keeps it busy.
class BusyLine {
public:
    explicit BusyLine(PseudoTerminal &printer) : m_printer(printer)
    {
        m_other = ::open(QFile::encodeName(printer.devicePath()).constData(),
                         O_RDWR | O_NOCTTY | O_NONBLOCK);
        const int controller = printer.controller();
        ::fcntl(controller, F_SETFL, ::fcntl(controller, F_GETFL) | O_NONBLOCK);
    }
    ~BusyLine()
    {
        stop();
        if (m_other >= 0)
            ::close(m_other);
    }
    BusyLine(const BusyLine &) = delete;
    BusyLine &operator=(const BusyLine &) = delete;

    bool isValid() const { return m_other >= 0; }

    void start()
    {
        m_stop = false;
        m_reader = std::thread([this] { readAndAnswer(); });
        m_writer = std::thread([this] {
            const char noise[64] = {};
            while (!m_stop)
                [[maybe_unused]] const auto ignored = ::write(m_other, noise, sizeof noise);
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_writer.joinable())
            m_writer.join();
    }

private:
    void readAndAnswer()
    {
        const int controller = m_printer.controller();
        char piece[16];
        while (!m_stop) {
            pollfd in{controller, POLLIN, 0};
            if (::poll(&in, 1, 1) <= 0 || ::read(controller, piece, sizeof piece) <= 0)
                continue;
            for (;;) {
                pollfd out{controller, POLLOUT, 0};
                if (m_stop || (::poll(&out, 1, 1) > 0 && ::write(controller, "R", 1) == 1))
                    break;
            }
            ::usleep(200);
        }
    }

    PseudoTerminal &m_printer;
    int m_other = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    std::thread m_writer;
};

} // namespace

class TestPortBurst final : public QObject {
    Q_OBJECT

private slots:
    void burstOnABusyLine();
};

void TestPortBurst::burstOnABusyLine()
{
    QTemporaryDir ports;
    PseudoTerminal printer;
    QVERIFY(ports.isValid() && printer.isValid());
    // As the printer stand-in does, a descriptor of the device side stays open.
    QVERIFY(printer.holdDeviceOpen());
    QVERIFY(QFile::link(printer.devicePath(), QDir(ports.path()).filePath(QStringLiteral("COM1"))));
    qputenv("FISCAL_CONSOLE_PORTS", QFile::encodeName(ports.path()));
    const QString device = QFileInfo(printer.devicePath()).canonicalFilePath();

    RecordingReporter reporter;
    RecordingPause pause;
    TForm1 form(reporter, pause, [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 30)); });
    form.buildPages();
    form.findChild<QSpinBox *>(QStringLiteral("numero"))->setValue(1);
    form.abrepuertoClick();
    QVERIFY(form.serialLink().isOpen());
    auto *ints = form.findChild<QPushButton *>(QStringLiteral("ints"));
    auto *respuesta = form.findChild<QLineEdit *>(QStringLiteral("respuesta"));
    const fiscal::TrafficHistory &history = form.trafficHistory();

    BusyLine line(printer);
    QVERIFY(line.isValid());
    for (int burst = 0; burst < kBursts; ++burst) {
        line.start();
        for (int press = 0; press < kPresses; ++press) {
            ints->click();
            QCoreApplication::processEvents();
            QVERIFY(form.serialLink().queuedBytes() <= fiscal::protocol::kInputQueueBytes);
            QVERIFY(respuesta->text().size()
                    <= fiscal::kReceivedShownLength + QStringView(fiscal::kReceivedCutMark).size());
        }
        line.stop();
        QCoreApplication::processEvents();
        QVERIFY2(form.serialLink().isOpen(), qPrintable(QStringLiteral("burst %1").arg(burst)));
    }

    // Every write the line refused was told and recorded as not sent (or, when one of its two
    // bytes had left, as sent in part); the port was never closed.
    int notSent = 0;
    int inPart = 0;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const fiscal::TrafficRow &row = history.row(i);
        QVERIFY2(row.kind != fiscal::TrafficKind::PortClosed
                     && row.kind != fiscal::TrafficKind::PortVanished,
                 qPrintable(fiscal::rowLine(row, fiscal::DataForm::Readable)));
        if (row.kind == fiscal::TrafficKind::NotWritten) {
            QCOMPARE(fiscal::checkText(row), QStringLiteral("Unable to write port"));
            ++notSent;
        } else if (row.kind == fiscal::TrafficKind::WrittenInPart) {
            QCOMPARE(fiscal::checkText(row), QStringLiteral("enviado en parte: 1 de 2 bytes"));
            ++inPart;
        }
    }
    QStringList told(notSent, QStringLiteral("Unable to write port"));
    told +=
        QStringList(inPart, QStringLiteral("Unable to write port\nenviado en parte: 1 de 2 bytes"));
    QStringList shown = reporter.messages;
    shown.sort();
    told.sort();
    QCOMPARE(shown, told);
    qInfo("%d of %d writes refused by the line, %d of them after one byte had left",
          notSent + inPart, kBursts * kPresses, inPart);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("estadoPuerto"))->text(),
             "Puerto 1 abierto: " + device);

    // The line is quiet again: the next "Reporte X" reaches the printer whole.
    QTRY_VERIFY(printer.takeWaiting().isEmpty());
    const qsizetype messages = reporter.messages.size();
    form.findChild<QPushButton *>(QStringLiteral("btrepx"))->click();
    QCOMPARE(reporter.messages.size(), messages);
    const QByteArray frame = printer.read(2 + 5 + 1 + 4);
    QCOMPARE(frame, fiscal::buildFrame(static_cast<quint8>(frame.at(1)), "9\x1cX\x1cT"));
}

QTEST_MAIN(TestPortBurst)
#include "test_port_burst.moc"
