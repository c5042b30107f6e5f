// fiscal-printer-sim: a stand-in fiscal printer on a pseudo-terminal, linked
// as COM<n> in the console's ports directory.

#include "printercore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kProgram = "fiscal-printer-sim";
// 9600 baud with 8N1 carries ten bits per byte.
constexpr qint64 kBytesPerSecond = 960;
// About 4.8 bytes fall due in one tick; PacedWriter reckons from the total elapsed time, so the
// fractions are not lost.
constexpr auto kPaceTick = 5ms;
// The console writes a frame in one go and pauses 900 ms after it, so a gap
// this long means the sender is done with whatever is buffered.
constexpr auto kIdleGap = 100ms;

// Read end first, write end second. Global because a signal handler gets no context of its own;
// main() creates the pipe before it installs the handlers.
int g_signalPipe[2] = {-1, -1};

// Passes the signal number as one byte through the pipe and does nothing else, as few functions
// besides write() may be called in a signal handler. The event loop picks the byte up in main().
void onSignal(int signal)
{
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const auto ignored = ::write(g_signalPipe[1], &byte, 1);
}

void printLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.toUtf8().constData());
    // std::exit() does not destroy main()'s locals, and the clean-up after the event loop does not
    // run either.
    std::exit(1);
}

// The fault options in order of precedence, with what each does to the reply.
// Each is named "--fault-" and the fault's name.
struct FaultOption {
    fiscal::sim::ReplyFault fault;
    const char *effect;
    // Points at the FaultPlan member this option fills, so main() can store the number without a
    // case for each fault.
    int fiscal::sim::FaultPlan::*every;
};
using fiscal::sim::FaultPlan;
using fiscal::sim::ReplyFault;
// main() builds its option list in this order and uses one index for both, so the two have to stay
// in step.
const FaultOption kFaultOptions[] = {
    {ReplyFault::Silent, "is not answered at all", &FaultPlan::silent},
    {ReplyFault::Garbage, "is answered with bytes that are no frame", &FaultPlan::garbage},
    {ReplyFault::Checksum, "is answered with a checksum that does not add up",
     &FaultPlan::checksum},
    {ReplyFault::Sequence, "is answered with another sequence byte", &FaultPlan::sequence},
};
constexpr int kMaxFaultEvery = 1'000'000;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Returns an empty string when the path is missing or is not a link, which withdraw() then takes
// as not its own.
QString readLink(const QString &path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, n));
}

// Points dir/COM<n> at the slave device, replacing an older link, never a file.
void placeLink(const QString &linkPath, const QString &slavePath)
{
    // lstat() looks at the link itself rather than its target, so a link left dangling by an
    // earlier run is still seen as a link and replaced. A path that does not exist passes too.
    struct stat st {};
    if (::lstat(QFile::encodeName(linkPath).constData(), &st) == 0 && !S_ISLNK(st.st_mode))
        fail(QStringLiteral("%1 exists and is not a link; not replacing it").arg(linkPath));
    const QString temporary = linkPath + QStringLiteral(".new%1").arg(::getpid());
    ::unlink(QFile::encodeName(temporary).constData());
    if (::symlink(QFile::encodeName(slavePath).constData(),
                  QFile::encodeName(temporary).constData())
        != 0)
        fail(QStringLiteral("cannot create link %1: %2").arg(temporary, errnoText()));
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(linkPath).constData())
        != 0)
        fail(QStringLiteral("cannot create link %1: %2").arg(linkPath, errnoText()));
}

// Writes queued reply bytes no faster than the serial line would carry them.
class PacedWriter {
public:
    // Borrows the descriptor, so the line has to outlive the writer; pull() in main() destroys the
    // writer first.
    explicit PacedWriter(int fd) : m_fd(fd)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPaceTick);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void enqueue(const QByteArray &bytes)
    {
        if (bytes.isEmpty())
            return;
        // With an empty queue the reckoning starts afresh. Otherwise the quiet time since the last
        // reply would count as time to send in, and the new reply would go out in one burst. Bytes
        // added to a queue in progress continue its reckoning.
        if (m_pending.isEmpty()) {
            m_clock.start();
            m_written = 0;
        }
        m_pending += bytes;
        m_timer.start();
    }

private:
    void tick()
    {
        // Bytes the line could have carried since the clock started, less those already written:
        // after 100 ms that is 96, so with 90 written 6 are due. The division rounds down, and the
        // remainder counts at a later tick.
        const qint64 due = m_clock.nsecsElapsed() * kBytesPerSecond / 1'000'000'000 - m_written;
        const qint64 count = std::min<qint64>(due, m_pending.size());
        if (count > 0) {
            // The controller is non-blocking, so write() may take fewer bytes or fail when the
            // terminal's buffer is full. Just the bytes taken leave the queue and count as
            // written; the rest is tried again at the next tick.
            const ssize_t n = ::write(m_fd, m_pending.constData(), size_t(count));
            if (n > 0) {
                m_pending.remove(0, n);
                m_written += n;
            }
        }
        if (m_pending.isEmpty())
            m_timer.stop();
    }

    int m_fd = -1;
    QByteArray m_pending;
    qint64 m_written = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// The printer's end of the line: a pseudo-terminal in raw mode at 9600 baud. Its device side
// stays held open: with none open the controller side reads EIO and polls as hung up while no
// console has the port. Closing both sides hangs up a console that has it, as pulling a USB
// adapter does.
class PrinterLine {
public:
    PrinterLine()
    {
        m_controller = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The device side cannot be opened until grantpt() and unlockpt() have succeeded, so they
        // come before the open() below.
        if (m_controller < 0 || ::grantpt(m_controller) != 0 || ::unlockpt(m_controller) != 0)
            fail(QStringLiteral("cannot create a pseudo-terminal: %1").arg(errnoText()));
        m_device = QString::fromLocal8Bit(::ptsname(m_controller));
        // Raw mode, so that no byte in either direction is translated or echoed.
        termios tio{};
        if (::tcgetattr(m_controller, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::cfsetspeed(&tio, B9600);
            ::tcsetattr(m_controller, TCSANOW, &tio);
        }
        m_heldDevice = ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY);
        if (m_heldDevice < 0)
            fail(QStringLiteral("cannot open %1: %2").arg(m_device, errnoText()));
        ::fcntl(m_controller, F_SETFL, ::fcntl(m_controller, F_GETFL) | O_NONBLOCK);
    }
    ~PrinterLine()
    {
        ::close(m_heldDevice);
        ::close(m_controller);
    }
    PrinterLine(const PrinterLine &) = delete;
    PrinterLine &operator=(const PrinterLine &) = delete;

    int controller() const { return m_controller; }
    QString device() const { return m_device; }

    // Points every link at the device.
    void publish(const QStringList &links) const
    {
        for (const QString &link : links)
            placeLink(link, m_device);
    }
    // Removes the links that still point at the device: another stand-in may have taken a
    // name over since.
    void withdraw(const QStringList &links) const
    {
        for (const QString &link : links) {
            if (readLink(link) == m_device)
                ::unlink(QFile::encodeName(link).constData());
        }
    }

private:
    int m_controller = -1;
    int m_heldDevice = -1;
    QString m_device;
};

} // namespace

// Checks the options first, then creates the pseudo-terminal, its links, the signal pipe, the
// protocol core and the writer, and runs the event loop. The callbacks capture these locals by
// reference and run while app.exec() keeps them alive. Line, writer and input notifier are held by
// pointers because a pull replaces them; the core is not, so its counters and fault plan go on.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kProgram));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in fiscal printer on a pseudo-terminal.\n\n"
        "The --fault options make its replies go wrong on purpose, counting every frame\n"
        "received (1, 2, 3, ...): with --fault-checksum 3, frames 3, 6, 9, ... get a reply\n"
        "whose checksum does not add up. They may be combined; a frame that falls on several\n"
        "gets only one, in this order: silent, garbage, checksum, sequence. The printer still\n"
        "carries out every command whose reply goes wrong."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port number n of the link COM<n> (default 1)."),
        QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption dirOption(
        QStringLiteral("ports-dir"),
        QStringLiteral("Directory for the link (default $FISCAL_CONSOLE_PORTS)."),
        QStringLiteral("dir"), qEnvironmentVariable("FISCAL_CONSOLE_PORTS"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("Serial number the printer reports."),
                                          QStringLiteral("serial"), QStringLiteral("XQZ4302718"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"),
        QStringLiteral("Log nothing but the start line and the lines of a pull and return."));
    const QCommandLineOption stableNameOption(
        QStringLiteral("stable-name-dir"),
        QStringLiteral("Also name the pseudo-terminal in this directory, as udev's "
                       "/dev/serial/by-id names a USB adapter: a link "
                       "usb-Fiscal_Printer_Sim_<serial>-if00-port0."),
        QStringLiteral("dir"));
    const QCommandLineOption reappearOption(
        QStringLiteral("reappear-after"),
        QStringLiteral("On SIGUSR1 the printer is pulled like a USB adapter: its pseudo-terminal "
                       "hangs up and its links go. It comes back ms milliseconds later on "
                       "another pseudo-terminal, behind the same links."),
        QStringLiteral("ms"));
    parser.addOptions(
        {portOption, dirOption, serialOption, quietOption, stableNameOption, reappearOption});
    QList<QCommandLineOption> faultOptions;
    for (const FaultOption &fault : kFaultOptions) {
        faultOptions.append(QCommandLineOption(
            QStringLiteral("fault-") + fiscal::sim::faultName(fault.fault),
            QStringLiteral("Every n-th frame received %1.").arg(QLatin1String(fault.effect)),
            QStringLiteral("n")));
        parser.addOption(faultOptions.last());
    }
    parser.process(app);

    FaultPlan faults;
    QStringList faultSummary;
    for (qsizetype i = 0; i < faultOptions.size(); ++i) {
        if (!parser.isSet(faultOptions[i]))
            continue;
        bool everyOk = false;
        const int every = parser.value(faultOptions[i]).toInt(&everyOk);
        if (!everyOk || every < 1 || every > kMaxFaultEvery)
            fail(QStringLiteral("--%1 takes a number from 1 to %2")
                     .arg(faultOptions[i].names().constFirst())
                     .arg(kMaxFaultEvery));
        faults.*kFaultOptions[i].every = every;
        faultSummary << QStringLiteral("%1 every %2")
                            .arg(fiscal::sim::faultName(kFaultOptions[i].fault))
                            .arg(every);
    }

    bool portOk = false;
    const int port = parser.value(portOption).toInt(&portOk);
    // toInt() gives 0 for text that is no number, and 0 is a valid port, so the flag has to be
    // tested as well.
    if (!portOk || port < 0 || port > 100)
        fail(QStringLiteral("--port takes a number from 0 to 100"));
    const QString portsDir = parser.value(dirOption);
    if (portsDir.isEmpty())
        fail(QStringLiteral("no ports directory: pass --ports-dir or set FISCAL_CONSOLE_PORTS"));
    const QString serial = parser.value(serialOption);
    // Letters, digits and a few marks render as themselves and hold no blank,
    // which the console's reading of the serial-number reply needs.
    if (!QRegularExpression(QStringLiteral("^[0-9A-Za-z.-]{1,40}$")).match(serial).hasMatch())
        fail(QStringLiteral("--serial takes 1 to 40 letters, digits, '.' or '-'"));
    const bool quiet = parser.isSet(quietOption);
    // -1 means that the option was not given; SIGUSR1 then keeps its default action. 0 is valid
    // and brings the printer back as soon as the event loop runs the timer.
    int reappearAfter = -1;
    if (parser.isSet(reappearOption)) {
        bool reappearOk = false;
        reappearAfter = parser.value(reappearOption).toInt(&reappearOk);
        if (!reappearOk || reappearAfter < 0 || reappearAfter > 3'600'000)
            fail(QStringLiteral("--reappear-after takes a number of milliseconds from 0 to "
                                "3600000"));
    }

    auto line = std::make_unique<PrinterLine>();

    if (!QDir().mkpath(portsDir))
        fail(QStringLiteral("cannot create %1").arg(portsDir));
    const QString portName = QStringLiteral("COM%1").arg(port);
    const QString linkPath = QDir(portsDir).absoluteFilePath(portName);
    // The COM link is first and the optional stable name second; publish() and withdraw() take the
    // list as a whole, so both names come and go together.
    QStringList links{linkPath};
    if (parser.isSet(stableNameOption)) {
        const QString stableDir = parser.value(stableNameOption);
        if (!QDir().mkpath(stableDir))
            fail(QStringLiteral("cannot create %1").arg(stableDir));
        links.append(QDir(stableDir).absoluteFilePath(
            QStringLiteral("usb-Fiscal_Printer_Sim_%1-if00-port0").arg(serial)));
    }
    line->publish(links);

    if (::pipe(g_signalPipe) != 0)
        fail(QStringLiteral("pipe: %1").arg(errnoText()));
    // Zeroed flags leave out SA_RESTART, so a signal can end a system call with EINTR, which the
    // read handler below tolerates.
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    if (reappearAfter >= 0)
        ::sigaction(SIGUSR1, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // Brings signals into the event loop, where closing terminals and changing links can be done
    // as ordinary code.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);

    fiscal::sim::PrinterCore core(serial.toLatin1());
    core.setFaults(faults);
    auto writer = std::make_unique<PacedWriter>(line->controller());
    // Needs a writer. pull() removes the input notifier and stops the idle timer before it
    // destroys the writer, so no call can come while there is none.
    const auto handle = [&](const fiscal::sim::PrinterOutput &out) {
        if (!quiet)
            for (const QString &text : out.log)
                printLine(text);
        writer->enqueue(out.reply);
    };

    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(kIdleGap);
    // Each read that brings bytes restarts the timer, so this runs once the line has been quiet
    // for kIdleGap. When the last read completed its frame, nothing is pending and nothing is
    // flushed.
    QObject::connect(&idle, &QTimer::timeout, [&] {
        if (core.hasPending())
            handle(core.flush());
    });

    std::unique_ptr<QSocketNotifier> input;
    const auto listen = [&] {
        input = std::make_unique<QSocketNotifier>(line->controller(), QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&] {
            char buffer[4096];
            // One read per activation is enough: the notifier fires again while bytes remain, and
            // the core joins a frame split across reads.
            const ssize_t n = ::read(line->controller(), buffer, sizeof buffer);
            if (n > 0) {
                handle(core.feed(QByteArrayView(buffer, n)));
                idle.start();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Leave through the event loop so that the links are still removed.
                std::fprintf(stderr, "%s: reading %s: %s\n", kProgram, qPrintable(line->device()),
                             std::strerror(errno));
                // The error may last, so the notifier is switched off to keep it from firing again
                // before the loop ends.
                input->setEnabled(false);
                QCoreApplication::exit(1);
            }
        });
    };
    listen();

    // A pull: the line hangs up and its links go, as a USB adapter's device and its
    // /dev/serial/by-id link do; the printer itself keeps its state. The new line is made
    // first, so that it comes back as another device.
    std::unique_ptr<PrinterLine> next;
    QTimer reappear;
    reappear.setSingleShot(true);
    QObject::connect(&reappear, &QTimer::timeout, [&] {
        // Empties next, which allows another pull. The writer and the notifier are made from the
        // new line's descriptor, so they follow it, and the links come last, when the printer is
        // ready to be opened through them.
        line = std::move(next);
        writer = std::make_unique<PacedWriter>(line->controller());
        listen();
        line->publish(links);
        printLine(QStringLiteral("%1: back, %2 -> %3")
                      .arg(QLatin1String(kProgram), portName, line->device()));
    });
    const auto pull = [&] {
        // next is set from a pull until the return, so another SIGUSR1 in between has no effect.
        if (next)
            return;
        next = std::make_unique<PrinterLine>();
        // The order matters: withdraw() compares the links with the old device name, so the line
        // still has to exist, and the notifier and writer go before the line closes the descriptor
        // they use. Reply bytes not yet written are lost with the writer.
        line->withdraw(links);
        input.reset();
        idle.stop();
        writer.reset();
        line.reset();
        printLine(QStringLiteral("%1: pulled, %2 removed").arg(QLatin1String(kProgram), portName));
        reappear.start(reappearAfter);
    };
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char signal = 0;
        if (::read(g_signalPipe[0], &signal, 1) == 1 && signal == SIGUSR1)
            pull();
        else
            QCoreApplication::quit();
    });

    printLine(
        QStringLiteral("%1: %2 -> %3").arg(QLatin1String(kProgram), portName, line->device()));
    for (qsizetype i = 1; i < links.size(); ++i)
        printLine(
            QStringLiteral("%1: %2 -> %3").arg(QLatin1String(kProgram), links[i], line->device()));
    if (!quiet && faults.any())
        printLine(QStringLiteral("%1: faults on frames: %2")
                      .arg(QLatin1String(kProgram), faultSummary.join(QLatin1String(", "))));
    const int result = app.exec();

    // During a pull there is no line, and its links are already gone.
    if (line)
        line->withdraw(links);
    if (!quiet)
        printLine(QStringLiteral("%1: stopped, %2 removed").arg(QLatin1String(kProgram), linkPath));
    // 0 after a signal, 1 after a failed read of the line.
    return result;
}
