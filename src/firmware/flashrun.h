#pragma once
// Runs the flashing script as a child process of the console and tells what came of it: the
// output as it comes, which line of the script is running, and at the end whether every line
// succeeded or which one failed with the last lines of its output.

#include "firmware/flashoutput.h"

#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>
#include <chrono>

namespace fiscal {

using namespace std::chrono_literals;

// A run that has not ended by then is ended: dfu-util waits for a device without end.
inline constexpr std::chrono::milliseconds kFlashTimeout = 10min;
// A run the console ends is asked to end (SIGTERM, so that the tool can let go of the device)
// and ended for good this long after (SIGKILL), also a tool that ignores the request.
inline constexpr std::chrono::milliseconds kStopGrace = 1s;

struct FlashCommand {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
};

// How the script is run: on Linux by sh, which stops at the first failing line (-e) and
// traces each line before running it (-x) so that the console can tell which one is running;
// the lines end in CR LF, which sh would take as part of the last word, so they are dropped
// on the way in. On Windows by cmd.exe, one line of the script at a time (see
// flashLineArguments): cmd itself would go on after a failing line and end with the status of
// the last one. Both run in the firmware directory with that directory first on PATH, where
// the script finds the tool by its bare name.
FlashCommand flashCommand(const QString &scriptPath, const QString &firmwareDirectory,
                          const QProcessEnvironment &base);

// The script's lines as the file holds them: single-byte text (Windows-1252), CR LF or LF at
// their ends, empty lines left out.
QStringList scriptFileLines(const QByteArray &bytes);

// cmd.exe's command line for one line of the script, as written to the process: /s makes cmd
// take what stands between the outer quotes as it is, quotes of the line included.
QString flashLineArguments(const QString &line);

struct FlashResult {
    enum class Outcome {
        Succeeded, // exit status 0
        Failed,    // ended with another status, or by a signal
        TimedOut,  // ended by the console at the time-out
        Stopped,   // ended by the console on request (the console is closing)
        NotStarted,
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = 0;
    // The script line that was running at the end (1 to 3); 0 before the first one started.
    int line = 0;
    // The last lines that line printed (stdout and stderr together), the tool's banner left
    // out.
    QStringList lastLines;
    // Why the script could not be started.
    QString error;
};

// What the operator is told when the run did not succeed: "Error actualizando firware "
// followed by the failing line's number and the last lines of its output.
QString flashFailureText(const FlashResult &result, std::chrono::milliseconds timeout);

// The flashing dialog's last line once the run has ended: how it ended, and that the serial
// port is closed (the port cycle before the run left it so) and must be opened again.
QString flashEndLine(const FlashResult &result, std::chrono::milliseconds timeout);

class FlashRun final : public QObject {
    Q_OBJECT

public:
    explicit FlashRun(QObject *parent = nullptr);
    // Ends a script still running, with the tools it started.
    ~FlashRun() override;

    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Starts the script and returns at once; ended() follows, also when it cannot start. It
    // succeeds when it ends with status 0 having run its expectedLines lines.
    void start(const QString &scriptPath, const QString &firmwareDirectory, int expectedLines);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Ends the script and every tool it started (kStopGrace after asking them); ended()
    // follows with Outcome::Stopped.
    void stop();
    const FlashResult &result() const { return m_result; }

signals:
    // Text to show, as it comes: newlines end lines and a carriage return starts the current
    // line again (progress bars). Each script line is announced as "Línea N: <command>".
    void output(const QString &text);
    void lineStarted(int line);
    void ended(const fiscal::FlashResult &result);

private:
    void readOutput();
    void show(const QString &text);
    void finish(FlashResult::Outcome outcome, int exitCode);
    void endAll();
    void killAll();

    QProcess m_process;
    QTimer m_deadline;
    // From the request to end to the end for good.
    QTimer m_grace;
    QStringDecoder m_decoder{QStringDecoder::System};
    std::chrono::milliseconds m_timeout = kFlashTimeout;
    FlashResult m_result;
    // Failed unless the console itself ended the run.
    FlashResult::Outcome m_endedBy = FlashResult::Outcome::Failed;
    int m_expectedLines = 0;
    FlashOutput m_output;
    // The script's process group, which the tools it starts belong to; it outlives the script
    // when a tool does.
    qint64 m_group = 0;
    bool m_finished = true;
#ifdef Q_OS_WIN
    // Runs the next line of the script; the run succeeds once none is left.
    void startNextLine();
    // The lines not run yet, and how they are run.
    QStringList m_pending;
    FlashCommand m_command;
    // The job that holds the running line's interpreter and every tool it starts, so that
    // ending the run ends them all. Killed with the job when it is closed.
    void *m_job = nullptr;
#endif
};

} // namespace fiscal
