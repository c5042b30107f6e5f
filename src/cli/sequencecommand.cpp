#include "cli/sequencecommand.h"

#include "base/fileproblem.h"
#include "base/messagereporter.h"
#include "base/protocol.h"
#include "cli/commandline.h"
#include "commands/encoding.h"
#include "link/eventwait.h"
#include "link/pause.h"
#include "link/portmapping.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/sequencerun.h"
#include "sequences/sequencefile.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace fiscal {

namespace {

constexpr int kAllCorrect = 0;
constexpr int kSomeFailed = 1;
constexpr int kCannotRun = 2;

void printLine(std::FILE *stream, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void printProblem(const QString &text)
{
    printLine(stderr, QStringLiteral("fiscal-console: ") + text);
}

// The messages the window shows in boxes ("Unable to write port", why a port did not open).
class StderrReporter final : public MessageReporter {
public:
    void showMessage(const QString &text) override { printProblem(text); }
    void showError(const QString &text) override { printProblem(text); }
};

// The 900 ms after each send, with the event loop running so that the reply is read meanwhile.
class EventLoopPause final : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override { waitUntil(duration, {}); }
};

// One line of standard input, without its line end. On a terminal the operator is asked for it
// and it is not echoed.
QByteArray readPasswordLine(const SequenceStep &step)
{
#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::fputs(
            QStringLiteral("Clave para \"%1\": ").arg(step.caption).toLocal8Bit().constData(),
            stderr);
        std::fflush(stderr);
    }
#else
    Q_UNUSED(step);
#endif
    QByteArray line;
    QFile input;
    if (input.open(stdin, QIODevice::ReadOnly))
        line = input.readLine();
#ifdef Q_OS_UNIX
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
#endif
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

int runSequenceCommand(const SequenceRequest &request)
{
    QFile file(request.file);
    if (!file.open(QIODevice::ReadOnly)) {
        printProblem(QStringLiteral("no se pudo leer %1: %2")
                         .arg(request.file, fileReadProblem(request.file, file.errorString())));
        return kCannotRun;
    }
    const ParseResult parsed = parseSequence(file.readAll());
    file.close();
    if (!parsed.ok()) {
        printProblem(QStringLiteral("%1: %2").arg(request.file, parsed.error->message()));
        return kCannotRun;
    }
    if (parsed.steps.isEmpty()) {
        printProblem(QStringLiteral("%1: no tiene ningún paso").arg(request.file));
        return kCannotRun;
    }

    StderrReporter reporter;
    SerialLink serial(reporter);
    // The same name the window builds from its "Puerto", so that it maps the same way.
    serial.OpenPort(kComPrefix + QString::number(request.port));
    if (!serial.isOpen())
        return kCannotRun;

    StringHolder edenvio;
    StringHolder respuesta;
    EventLoopPause pause;
    PrinterLink link(serial, edenvio, respuesta, pause);
    // The window's poll, so that replies are read during the pauses as they are there.
    QTimer poll;
    poll.setInterval(protocol::kPollInterval);
    QObject::connect(&poll, &QTimer::timeout, [&link] { link.pollOnce(); });
    poll.start();

    std::optional<QByteArray> password;
    const auto passwordFor = [&password](const SequenceStep &step) {
        if (!password)
            password = commands::toWindows1252(QString::fromUtf8(readPasswordLine(step)));
        return StepPassword{*password, QStringLiteral("la clave leída de la entrada estándar "
                                                      "está vacía")};
    };
    SequenceRun run({link,
                     serial,
                     [&serial](const QByteArray &bytes) {
                         return serial.WritePort(bytes) == std::uint32_t(bytes.size());
                     },
                     {}},
                    {{},
                     passwordFor,
                     [](const StepResult &result) { printLine(stdout, stepLine(result)); },
                     {}});
    SequenceOptions options;
    options.repeat = request.repeat;
    options.keepGoing = request.keepGoing;
    options.timeout = request.timeout;
    const RunSummary summary = run.run(parsed.steps, options);

    poll.stop();
    serial.ClosePort();
    printLine(stdout, summaryLine(summary));
    if (!summary.message.isEmpty())
        printProblem(summary.message);
    return summary.allCorrect() ? kAllCorrect : kSomeFailed;
}

} // namespace fiscal
