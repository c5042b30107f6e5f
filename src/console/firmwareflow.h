#pragma once
// "Actualizar FW": after a Z report the printer's network module is put into its USB
// programming mode by a port cycle, and the flashing tool next to the program writes the
// three firmware images through a generated script.

#include "console/scriptlauncher.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>

class QLabel;
class QPushButton;

namespace fiscal {

using namespace std::chrono_literals;

class TForm1;

// How long the flow waits for the end of the Z report's reply.
inline constexpr std::chrono::milliseconds kZReportReplyTimeout = 120s;
// The module enters its programming mode while the port is held open this long.
inline constexpr std::chrono::milliseconds kProgrammingModeHold = 7000ms;
inline constexpr std::chrono::milliseconds kAfterPortCycle = 1000ms;

inline constexpr char kScriptFileName[] = "prog.bat";

// The flashing tool's file name on this platform.
QString flashToolName();

// The firmware images, in the order in which they are looked for.
QStringList firmwareImages();

// A directory whose path holds a character that sh interprets inside double quotes
// (", $, ` or \) cannot be written into the script's quoted paths safely.
bool programDirectoryRefused(const QString &programDirectory);

// The three lines of the script: each runs the tool on one image, with the image's full path
// in double quotes.
QStringList flashScriptLines(const QString &programDirectory);

// The script file's bytes: each line as single-byte text followed by CR LF, no byte-order
// mark.
QByteArray scriptFileBytes(const QStringList &lines);

// The flow. One object per window, a child of it, created on first use; it holds where the
// program's files are, the reply time-out and how the script is started, which tests change.
class FirmwareFlow final : public QObject {
    Q_OBJECT

public:
    struct Controls {
        QPushButton &startButton; // "Actualizar FW"
        QLabel &Label45;
    };

    static FirmwareFlow &of(TForm1 &window);

    // Empty: the directory of the program's own file.
    void setProgramDirectory(const QString &directory) { m_programDirectory = directory; }
    QString programDirectory() const;
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    void setLauncher(ScriptLauncher launcher) { m_launcher = launcher; }

    void run(const Controls &controls);

private:
    explicit FirmwareFlow(TForm1 &window);

    void cyclePort();
    void writeScript(const QString &path);

    TForm1 &m_window;
    QString m_programDirectory;
    std::chrono::milliseconds m_replyTimeout = kZReportReplyTimeout;
    ScriptLauncher m_launcher;
};

} // namespace fiscal
