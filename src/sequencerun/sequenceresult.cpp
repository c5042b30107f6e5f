#include "sequencerun/sequenceresult.h"

#include "base/protocol.h"
#include "link/frame.h"
#include "link/traffic.h"

namespace fiscal {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "1 paso", "2 pasos", "0 pasos".
QString counted(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

bool stepNotSent(ReplyVerdict verdict)
{
    return verdict == ReplyVerdict::NotSent || verdict == ReplyVerdict::SentInPart
           || verdict == ReplyVerdict::MissingValue;
}

QString stepVerdictPhrase(const StepResult &result)
{
    // A failed check is its own verdict: the note names the field and both values.
    if (result.verdict == ReplyVerdict::CheckFailed && !result.note.isEmpty())
        return result.note;
    QString phrase = verdictText(result.verdict);
    if (!result.note.isEmpty())
        phrase += QStringLiteral(" (%1)").arg(result.note);
    return phrase;
}

qsizetype replyLength(QByteArrayView received)
{
    if (received.isEmpty())
        return 0;
    if (received.front() != protocol::STX) {
        const qsizetype etx = received.indexOf(protocol::ETX);
        return etx < 0 ? 0 : etx + 1;
    }
    // Index 1 is the sequence byte, whatever its value.
    const qsizetype etx = received.size() > 2 ? received.indexOf(protocol::ETX, 2) : -1;
    if (etx < 0)
        return 0;
    const qsizetype digits = checksumText(received.first(etx + 1).toByteArray()).size();
    for (qsizetype at = etx + 1; at <= etx + digits; ++at) {
        if (at >= received.size())
            return 0;
        if (!isHexDigit(received[at]))
            return at + 1;
    }
    return etx + 1 + digits;
}

QString stepLine(const StepResult &result)
{
    QString line;
    if (result.rounds > 1)
        line = QStringLiteral("vuelta %1/%2, ").arg(result.round).arg(result.rounds);
    line +=
        QStringLiteral("paso %1/%2 %3: ").arg(result.step).arg(result.steps).arg(result.caption);
    switch (result.verdict) {
    case ReplyVerdict::CheckFailed:
        line += stepVerdictPhrase(result);
        if (result.elapsed)
            line += QStringLiteral(" (%1 ms)").arg(result.elapsed->count());
        return line;
    case ReplyVerdict::Slow:
    case ReplyVerdict::FlowFailed:
        // The note says how late, or why the flow ended.
        return line + stepVerdictPhrase(result);
    default:
        break;
    }
    line += verdictText(result.verdict);
    if (result.elapsed)
        line += QStringLiteral(" %1 ms").arg(result.elapsed->count());
    if (!result.note.isEmpty())
        line += QStringLiteral(" (%1)").arg(result.note);
    return line;
}

QString summaryLine(const RunSummary &summary)
{
    QString line = counted(summary.total, "paso", "pasos") + QStringLiteral(": ")
                   + counted(summary.correct, "correcto", "correctos") + QStringLiteral(", ")
                   + counted(summary.failed, "fallido", "fallidos");
    if (summary.notRun() > 0)
        line += QStringLiteral(", %1 sin ejecutar").arg(summary.notRun());
    return line;
}

QString resultLineWithReply(const StepResult &result)
{
    QString line = stepLine(result);
    if (!result.reply.isEmpty())
        line += QLatin1Char('\t') + RenderTraffic(result.reply);
    return line;
}

} // namespace fiscal
