#include "cli/sequencecommand.h"

#include "base/messagereporter.h"
#include "base/protocol.h"
#include "cli/commandline.h"
#include "cli/consoletext.h"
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

namespace fiscal {

namespace {

constexpr int kAllCorrect = 0;
constexpr int kSomeFailed = 1;
constexpr int kCannotRun = 2;

void printLine(std::FILE *stream, const QString &text)
{
    writeText(stream, text + QLatin1Char('\n'));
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
QString readPasswordLine(const SequenceStep &step)
{
    return readSecretLine(QStringLiteral("Clave para \"%1\": ").arg(step.caption));
}

} // namespace

int runSequenceCommand(const SequenceRequest &request)
{
    QFile file(request.file);
    if (!file.open(QIODevice::ReadOnly)) {
        printProblem(
            QStringLiteral("no se pudo leer %1: %2").arg(request.file, file.errorString()));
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
            password = commands::toWindows1252(readPasswordLine(step));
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
