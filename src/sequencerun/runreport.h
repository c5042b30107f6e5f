#pragma once
// What a report of a run holds: where it ran, the file's steps, and each step's result with how
// long it took, as the run went. Filled by RunRecorder from the run's hooks; the JUnit writer
// (junitreport.h) reads it, also for a run that stopped early or was interrupted.

#include "sequencerun/sequenceresult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace fiscal {

struct ReportedStep {
    StepResult result;
    // From the step's start (stepStarting) to its verdict (stepDone): the pause, the wait and
    // all.
    std::chrono::milliseconds duration{0};
};

struct RunReport {
    QString
        file; // the sequence file as given ("pruebas/cinco.txt"); the report is named by its stem
    QString port;    // "COM1"
    QString device;  // the device opened, "/dev/ttyUSB0"
    QString version; // the program's version
    QDateTime started;
    QStringList captions; // every step of the file, in its order
    int rounds = 1;
    // Those that ran, in the order they ran.
    QList<ReportedStep> steps;
    // Why the run ended before its last step (RunSummary::message, or "interrumpida en el paso
    // 3/5"); empty when it completed.
    QString ending;

    // "cinco" for "pruebas/cinco.txt".
    QString fileStem() const;
};

// Collects a report as the run goes: call stepStarting() and stepDone() from SequenceRun's hooks
// of the same names. Keeps every result (the report needs them at the end), nothing else.
class RunRecorder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // header: everything but the steps; clock: for the tests.
    explicit RunRecorder(RunReport header, Clock clock = &std::chrono::steady_clock::now);

    void stepStarting();
    void stepDone(const StepResult &result);
    void setEnding(const QString &ending) { m_report.ending = ending; }

    const RunReport &report() const { return m_report; }

private:
    RunReport m_report;
    Clock m_clock;
    std::chrono::steady_clock::time_point m_stepStart;
};

} // namespace fiscal
