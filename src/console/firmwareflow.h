#pragma once
// "Actualizar FW": after a Z report the printer's network module is put into its USB
// programming mode by a port cycle, and the flashing tool next to the program writes the
// three firmware images through a generated script. The rules are in flows/firmware.h; this
// runs them against the window, the port and the program directory.

#include "console/replystep.h"
#include "console/scriptlauncher.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class QLabel;
class QPushButton;

namespace fiscal {

using namespace std::chrono_literals;

class MessageReporter;
class Pause;
class PrinterLink;
class SerialLink;
class WindowClosing;

// How long the flow waits for the end of the Z report's reply.
inline constexpr std::chrono::milliseconds kZReportReplyTimeout = 120s;
// The module enters its programming mode while the port is held open this long.
inline constexpr std::chrono::milliseconds kProgrammingModeHold = 7000ms;
inline constexpr std::chrono::milliseconds kAfterPortCycle = 1000ms;

class FirmwareFlow final {
public:
    // What the flow works with; the window owns all of it.
    struct Dependencies {
        PrinterLink &link;
        SerialLink &port;
        MessageReporter &reporter;
        Pause &pause;
        // Opens the port as "Abrir Puerto" does.
        std::function<void()> openPort;
        const WindowClosing &closing;
    };

    struct Controls {
        QPushButton &startButton; // "Actualizar FW"
        QLabel &Label45;
    };

    explicit FirmwareFlow(Dependencies dependencies);

    // Tests change where the program's files are, the reply time-out and how the script is
    // started. An empty directory is the directory of the program's own file.
    void setProgramDirectory(const QString &directory) { m_programDirectory = directory; }
    QString programDirectory() const;
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    void setLauncher(ScriptLauncher launcher) { m_launcher = launcher; }

    // The lines of the script while it is being written; empty before and after.
    QStringList &ScriptLines() { return m_scriptLines; }

    void run(const Controls &controls);

private:
    void cyclePort();
    void writeScript(const QString &path);

    SerialLink &m_port;
    MessageReporter &m_reporter;
    Pause &m_pause;
    std::function<void()> m_openPort;
    ReplyStep m_replyStep;
    QStringList m_scriptLines;
    QString m_programDirectory;
    std::chrono::milliseconds m_replyTimeout = kZReportReplyTimeout;
    ScriptLauncher m_launcher;
};

} // namespace fiscal
