/*
 * Turns the results of a run into single-line JSON objects for a program to read. Step results and
 * summaries each fill a flat object, and one helper serialises it and ends the line. Raw device
 * bytes pass through RenderTraffic first, because a JSON string holds text.
 */
#include "sequencerun/jsonlines.h"

#include "link/traffic.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace fiscal {

namespace {

QByteArray line(const QJsonObject &object)
{
    // Compact form puts no line break between tokens and breaks inside strings are escaped, so the
    // LF added here is the only one and a reader may split on it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

QByteArray jsonStepLine(const StepResult &result)
{
    QJsonObject captured;
    // insert replaces: of two values kept under one name, the later stays.
    for (const auto &[name, value] : result.captured)
        captured.insert(name, RenderTraffic(value));
    // QJsonObject sorts its keys, so the order of these inserts does not show in the output.
    QJsonObject object;
    object.insert(QStringLiteral("step"), qint64(result.step));
    object.insert(QStringLiteral("of"), qint64(result.steps));
    object.insert(QStringLiteral("round"), result.round);
    object.insert(QStringLiteral("caption"), result.caption);
    object.insert(QStringLiteral("verdict"), stepVerdictPhrase(result));
    object.insert(QStringLiteral("ok"), result.verdict == ReplyVerdict::Correct);
    // Null tells "no time measured" apart from a measured 0 ms.
    object.insert(QStringLiteral("ms"), result.elapsed ? QJsonValue(qint64(result.elapsed->count()))
                                                       : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("sent"), result.sent);
    object.insert(QStringLiteral("reply"), RenderTraffic(result.reply));
    object.insert(QStringLiteral("captured"), captured);
    return line(object);
}

QString runEndName(RunEnd end)
{
    // No default label, so a compiler can warn when a RunEnd value is added and not named here;
    // Quitting falls through to the last return.
    switch (end) {
    case RunEnd::Completed:
        return QStringLiteral("completa");
    case RunEnd::StoppedAtError:
        return QStringLiteral("error");
    case RunEnd::StoppedByRequest:
        return QStringLiteral("detenida");
    case RunEnd::NoPassword:
        return QStringLiteral("sin clave");
    case RunEnd::Quitting:
        break;
    }
    return QStringLiteral("cierre");
}

QByteArray jsonSummaryLine(const RunSummary &summary)
{
    return jsonSummaryLine(summary, runEndName(summary.end), summary.message);
}

QByteArray jsonSummaryLine(const RunSummary &summary, const QString &end, const QString &message)
{
    QJsonObject object;
    object.insert(QStringLiteral("summary"), summaryLine(summary));
    object.insert(QStringLiteral("total"), qint64(summary.total));
    object.insert(QStringLiteral("correct"), qint64(summary.correct));
    object.insert(QStringLiteral("failed"), qint64(summary.failed));
    object.insert(QStringLiteral("notRun"), qint64(summary.notRun()));
    object.insert(QStringLiteral("ok"), summary.allCorrect());
    object.insert(QStringLiteral("end"), end);
    object.insert(QStringLiteral("message"), message);
    return line(object);
}

} // namespace fiscal
