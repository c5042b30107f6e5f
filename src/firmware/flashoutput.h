#pragma once
// The flashing script's output as the console shows and keeps it: lines, a carriage return
// that starts the shown line again (progress bars), sh's trace of each script line turned into
// "Línea N: <command>", and the last lines the running script line printed. Fed as it comes,
// in pieces cut anywhere; the cost is linear in the text fed and the memory bounded, whatever
// its shape: the line end is only looked for in new text, and a line longer than
// kMaxOutputLineLength is cut (and marked so).

#include <QString>
#include <QStringList>
#include <QStringView>

namespace fiscal {

// sh writes this before each line of the script it runs (its trace prompt); nothing a tool
// prints looks like it.
inline constexpr char kTraceMarker[] = "+fiscal-console-line+ ";
// Longer than any line a flashing tool means to print, short enough to lay out at once.
inline constexpr qsizetype kMaxOutputLineLength = 4096;
// How many of the running line's last output lines are kept for the failure message, and how
// much of each.
inline constexpr int kFailureOutputLines = 6;
inline constexpr qsizetype kFailureLineLength = 200;
// Ends a line that was cut.
inline constexpr char16_t kCutMark[] = u" [línea cortada]";

// A line of the flashing tool's that tells nothing about this run: the banner dfu-util prints
// at every start (its name and version, the copyright lines, the warranty and where to report
// bugs).
bool isFlashToolBanner(const QString &line);

class FlashOutput {
public:
    // Takes the next piece of output; returns the text to show: a newline ends a line, a
    // carriage return starts the current line again.
    QString take(QStringView text);
    // The output has ended: the rest of an unfinished line.
    QString finish();
    // The next script line starts running the command, as a trace of it would say: the rest
    // of an unfinished line, then "Línea N: <command>". For a runner that starts each line
    // itself rather than tracing a shell.
    QString startLine(QStringView command);

    // The script line running: how many lines sh has traced so far (0 before the first).
    int line() const { return m_line; }
    // The last lines the running script line printed, banner and empty lines left out, each
    // shortened to kFailureLineLength.
    const QStringList &lastLines() const { return m_lastLines; }

private:
    // Counts the next script line and returns its announcement.
    QString announceLine(QStringView command);
    void takePlain(QStringView text, QString &shown);
    void addToSegment(QStringView piece, QString &shown);
    void restartSegment(QString &shown);
    void endLine(QString &shown);
    void remember(const QString &segment, bool cut);

    int m_line = 0;
    QStringList m_lastLines;
    // The end of the text taken so far that could be the start of a trace; looked at with the
    // next piece.
    QString m_held;
    // Inside a trace: the command it names, up to its newline.
    bool m_inTrace = false;
    QString m_trace;
    // The current line: whether it has shown anything, what it shows since its last carriage
    // return (at most kMaxOutputLineLength), and whether the rest of that was cut.
    bool m_lineOpen = false;
    QString m_segment;
    bool m_cut = false;
    // What the line showed before its last carriage return: a progress bar's last state when
    // the line ends right after a carriage return.
    QString m_previousSegment;
    bool m_previousCut = false;
};

} // namespace fiscal
