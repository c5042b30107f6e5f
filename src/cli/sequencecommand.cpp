#include "cli/sequencecommand.h"

#include "base/fileproblem.h"
#include "base/messagereporter.h"
#include "base/programversion.h"
#include "base/protocol.h"
#include "cli/commandline.h"
#include "cli/consoletext.h"
#include "cli/interruption.h"
#include "cli/secretinput.h"
#include "cli/standardstreams.h"
#include "commands/encoding.h"
#include "flows/consolewait.h"
#include "flows/flowcontrols.h"
#include "flows/passwordflow.h"
#include "flows/windowclosing.h"
#include "link/eventwait.h"
#include "link/pause.h"
#include "link/portmapping.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/jsonlines.h"
#include "sequencerun/junitreport.h"
#include "sequencerun/runreport.h"
#include "sequencerun/runsecrets.h"
#include "sequencerun/sequencerun.h"
#include "sequencerun/trafficlog.h"
#include "sequences/sequencefile.h"
#include "sequences/sequencefileread.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace fiscal {

namespace {

constexpr int kAllCorrect = 0;
constexpr int kSomeFailed = 1;
constexpr int kCannotRun = 2;
// 128 + the signal's number, as a shell reports a program a signal ended.
constexpr int kSignalled = 128;

void printLine(std::FILE *stream, const QString &text)
{
    writeText(stream, text + QLatin1Char('\n'));
}

void printProblem(const QString &text)
{
    printLine(stderr, QStringLiteral("fiscal-console: ") + text);
}

// Standard output, where the step lines (or the JSON lines) go. A write that fails (a closed
// pipe, a full disk) is told once on standard error, and nothing more is written.
class ResultOutput final {
public:
    // JSON lines: UTF-8 on every system.
    bool write(const QByteArray &bytes)
    {
        if (!m_problem.isEmpty())
            return false;
        errno = 0;
        return told(std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout)
                        == size_t(bytes.size())
                    && std::fflush(stdout) == 0 && !std::ferror(stdout));
    }
    // Text lines, as the terminal (or the console on Windows) shows them.
    bool line(const QString &text)
    {
        if (!m_problem.isEmpty())
            return false;
        errno = 0;
        return told(writeText(stdout, text + QLatin1Char('\n')));
    }
    bool broken() const { return !m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }

private:
    bool told(bool written)
    {
        if (!written) {
            const int error = errno;
            m_problem = QStringLiteral("no se pudo escribir en la salida estándar");
            if (error != 0)
                m_problem +=
                    QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
            printProblem(m_problem);
        }
        return written;
    }

    QString m_problem;
};

// The messages the window shows in boxes ("Unable to write port", why a port did not open).
class StderrReporter final : public MessageReporter {
public:
    void showMessage(const QString &text) override { printProblem(text); }
    void showError(const QString &text) override { printProblem(text); }
};

// The 900 ms after each send, with the event loop running so that the reply is read meanwhile;
// a signal ends it at once.
class EventLoopPause final : public Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        waitUntil(duration, {}, [] { return Interruption::interrupted(); });
    }
};

// No window, so no input to hold; quitting is a signal.
class NoInputHold final : public OperatorInputHold {
public:
    void begin() override {}
    void end() override {}
    void dropHeld() override {}
    bool quitRequested() const override { return Interruption::interrupted(); }
};

class NoSwitch final : public Switch {
public:
    void setEnabled(bool) override {}
};

// "interrumpida en el paso 2/5 (Serial)", or "... de la vuelta 2/3".
QString interruptedAt(qsizetype done, const QList<SequenceStep> &steps, int rounds)
{
    const qsizetype total = steps.size() * rounds;
    if (done >= total)
        return QStringLiteral("interrumpida tras el último paso");
    const qsizetype step = done % steps.size();
    QString text = QStringLiteral("interrumpida en el paso %1/%2 (%3)")
                       .arg(step + 1)
                       .arg(steps.size())
                       .arg(steps[step].caption);
    if (rounds > 1)
        text += QStringLiteral(" de la vuelta %1/%2").arg(done / steps.size() + 1).arg(rounds);
    return text;
}

// The log: --log FILE, else the settings' [log] directory (a file per day), else none. Empty
// problem and no log when none is asked for.
struct LogChoice {
    std::unique_ptr<TrafficLog> log;
    QString problem;
};

LogChoice chooseLog(const SequenceRequest &request)
{
    if (!request.log.isEmpty())
        return {std::make_unique<TrafficLog>(request.log, TrafficLog::Naming::Fixed), {}};
    const settings::Value directory = settings::logDirectory();
    if (!directory.isSet())
        return {};
    if (!settings::isAbsolutePath(directory.text))
        return {nullptr, settings::malformedMessage(directory,
                                                    QStringLiteral("se espera la ruta absoluta de "
                                                                   "una carpeta"))};
    return {std::make_unique<TrafficLog>(directory.text, TrafficLog::Naming::Daily), {}};
}

} // namespace

int runSequenceCommand(const SequenceRequest &request)
{
    if (!standardOutputOpenAtStart()) {
        printProblem(QStringLiteral("la salida estándar está cerrada: el resultado no tiene dónde "
                                    "escribirse; no se envía nada"));
        return kCannotRun;
    }
#ifdef Q_OS_UNIX
    // A reader that went away is a write that failed, told and ended with 2, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    const SequenceFileRead read = readSequenceFile(request.file);
    if (!read.ok()) {
        printProblem(read.message(request.file));
        return kCannotRun;
    }
    const QList<SequenceStep> &steps = read.steps;
    if (steps.isEmpty()) {
        printProblem(QStringLiteral("%1: no tiene ningún paso").arg(request.file));
        return kCannotRun;
    }
    LogChoice logChoice = chooseLog(request);
    if (!logChoice.problem.isEmpty()) {
        printProblem(logChoice.problem + QStringLiteral(" No se envía nada."));
        return kCannotRun;
    }
    TrafficLog *const log = logChoice.log.get();
    bool logFailed = false;
    if (log) {
        log->setProblemListener([&logFailed](const QString &problem) {
            logFailed = true;
            printProblem(problem);
        });
    }

    const Interruption interruption;
    ResultOutput output;
    StderrReporter reporter;
    SerialLink serial(reporter);
    serial.setTrafficObserver(log);
    const QString portName = QStringLiteral("COM%1").arg(request.port);

    QStringList captions;
    for (const SequenceStep &step : steps)
        captions.append(step.caption);
    const int rounds = std::max(1, request.repeat);
    RunRecorder recorder({request.file,
                          portName,
                          {},
                          QString::fromLatin1(kProgramVersion),
                          QDateTime::currentDateTime(),
                          captions,
                          rounds,
                          {},
                          {}});
    int status = kAllCorrect;
    QString device;
    const auto writeJUnit = [&](RunReport report) {
        if (request.junit.isEmpty())
            return;
        report.device = device;
        if (const QString problem = writeJUnitReport(request.junit, report); !problem.isEmpty()) {
            printProblem(problem);
            status = kCannotRun;
        }
    };

    // The same name the window builds from its "Puerto", so that it maps the same way.
    serial.OpenPort(kComPrefix + QString::number(request.port));
    if (!serial.isOpen()) {
        recorder.setEnding(QStringLiteral("el puerto %1 no se abrió").arg(portName));
        writeJUnit(recorder.report());
        return kCannotRun;
    }
    device = serial.openDevicePath();
    if (log)
        log->note(QStringLiteral("secuencia %1, %2 pasos%3, puerto %4 (%5)")
                      .arg(request.file)
                      .arg(steps.size())
                      .arg(rounds > 1 ? QStringLiteral(", %1 vueltas").arg(rounds) : QString())
                      .arg(portName, device));

    StringHolder edenvio;
    StringHolder respuesta;
    EventLoopPause pause;
    PrinterLink link(serial, edenvio, respuesta, pause);
    link.setTrafficObserver(log);
    // Once a signal came, or the output broke, nothing more is sent.
    const auto stopping = [&output] { return Interruption::interrupted() || output.broken(); };
    link.setIsQuitting(stopping);
    // The window's poll, so that replies are read during the pauses as they are there.
    QTimer poll;
    poll.setInterval(protocol::kPollInterval);
    QObject::connect(&poll, &QTimer::timeout, [&link] { link.pollOnce(); });
    poll.start();

    // "flujo=clave": the window's "Obtener PASS" from its reply on, the service's address from
    // the same settings; the password goes into "[clave]".
    WindowClosing closing;
    QObject::connect(&interruption, &Interruption::arrived, &closing, &WindowClosing::markClosing);
    NoInputHold noHold;
    PasswordFlow passwordFlow({link, reporter, closing, noHold, [log](const QString &text) {
                                   if (log)
                                       log->note(QStringLiteral("servicio de claves, ") + text);
                               }});
    SecretInput input([] { return Interruption::interrupted(); });
    RunSecrets secrets({}, [&input](const QString &name, const SequenceStep &step) {
        return input.secret(name, step);
    });

    // An unframed write ("sin trama" steps), logged as it came out; the last maskLength bytes
    // are secret.
    const auto writeUnframed = [&serial, log](const QByteArray &bytes, qsizetype maskLength) {
        const WriteOutcome written = serial.write(bytes);
        if (log) {
            if (written.result == WriteResult::Written)
                log->unframedWritten(bytes, maskLength);
            else if (written.result == WriteResult::Partial)
                log->unframedWrittenInPart(bytes, maskLength, written.left);
            else
                log->unframedNotWritten(bytes, maskLength, notWrittenReason(written));
        }
        if (written.result != WriteResult::Written)
            serial.reportWriteFailure();
        return written.result == WriteResult::Written;
    };

    qsizetype done = 0;
    SequenceRun run({link, serial,
                     [&writeUnframed](const QByteArray &bytes) { return writeUnframed(bytes, 0); },
                     stopping},
                    {[&recorder](const SequenceStep &) { recorder.stepStarting(); },
                     [&secrets](const SequenceStep &step) { return secrets.secretFor(step); },
                     [&](const StepResult &result) {
                         ++done;
                         recorder.stepDone(result);
                         if (log)
                             log->stepDone(result);
                         if (request.json)
                             output.write(jsonStepLine(result));
                         else
                             output.line(stepLine(result));
                     },
                     {}});
    // No history keeps an unframed secret here; the log and the result mask it.
    run.setMaskedUnframedWrite(writeUnframed);
    StringHolder lserial;
    StringHolder passcom;
    NoSwitch sendButton;
    run.setPasswordFlow([&](const SequenceStep &, const QByteArray &) {
        QString problem = passwordFlow.fetchFromReply({respuesta, lserial, passcom, sendButton});
        if (problem.isEmpty())
            secrets.set(QStringLiteral("clave"), commands::toWindows1252(passcom.text()));
        return problem;
    });

    SequenceOptions options;
    options.repeat = request.repeat;
    options.keepGoing = request.keepGoing;
    options.timeout = request.timeout;
    const RunSummary summary = run.run(steps, options);

    poll.stop();
    serial.ClosePort();

    const int signal = Interruption::signalNumber();
    QString end = runEndName(summary.end);
    QString message = summary.message;
    QString summaryText = summaryLine(summary);
    if (signal != 0) {
        const QString where = interruptedAt(done, steps, rounds);
        end = QStringLiteral("interrumpida");
        message = where + QStringLiteral(" por ") + Interruption::signalName(signal);
        summaryText += QStringLiteral(", ") + where;
    } else if (output.broken()) {
        end = QStringLiteral("salida");
        message = output.problem();
    }
    recorder.setEnding(message);
    if (log) {
        log->note(summaryText);
        if (!message.isEmpty())
            log->note(message);
    }
    if (request.json)
        output.write(jsonSummaryLine(summary, end, message));
    else
        output.line(summaryText);
    // A broken output has been told already.
    if (signal != 0)
        printProblem(message.front().toUpper() + message.mid(1) + QLatin1Char('.'));
    else if (!message.isEmpty() && message != output.problem())
        printProblem(message);
    if (!summary.allCorrect())
        status = kSomeFailed;
    writeJUnit(recorder.report());
    if (output.broken() || logFailed)
        status = kCannotRun;
    if (signal != 0)
        status = kSignalled + signal;
    return status;
}

} // namespace fiscal
