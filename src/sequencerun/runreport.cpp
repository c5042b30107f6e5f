#include "sequencerun/runreport.h"

#include <QFileInfo>

namespace fiscal {

QString RunReport::fileStem() const
{
    const QString stem = QFileInfo(file).completeBaseName();
    return stem.isEmpty() ? QStringLiteral("secuencia") : stem;
}

RunRecorder::RunRecorder(RunReport header, Clock clock)
    : m_report(std::move(header)), m_clock(std::move(clock)), m_stepStart(m_clock())
{
}

void RunRecorder::stepStarting()
{
    m_stepStart = m_clock();
}

void RunRecorder::stepDone(const StepResult &result)
{
    const auto duration = std::chrono::round<std::chrono::milliseconds>(m_clock() - m_stepStart);
    m_report.steps.append({result, std::max(duration, std::chrono::milliseconds(0))});
    // A step that ends without having started (no password, a value never kept) took no time
    // of its own; the next one counts from here.
    m_stepStart = m_clock();
}

} // namespace fiscal
