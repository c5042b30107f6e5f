/*
 * Renders a run report as XML in memory and writes it to disk through a temporary file. junitXml
 * goes twice over rounds and steps: first to count outcomes, then to write them, because the
 * totals are attributes of elements that open before their test cases. Both passes walk the file's
 * captions, not the results, so a step without a result still appears, as skipped. Both also take
 * the outcome from outcomeOf, which keeps the totals in line with the cases below them.
 */
#include "sequencerun/junitreport.h"

#include "link/traffic.h"
#include "sequencerun/trafficlog.h"

#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace fiscal {

namespace {

// A text as XML 1.0 may hold it: a control character (but TAB and the line ends), U+FFFE,
// U+FFFF or a lone surrogate becomes U+FFFD.
QString xmlText(const QString &text)
{
    QString safe = text;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const char16_t c = safe[i].unicode();
        // A high surrogate followed by a low one is a single valid character, so both units are
        // stepped over untouched. A high surrogate at the very end has no partner and falls
        // through to be replaced.
        if (QChar::isHighSurrogate(c) && i + 1 < safe.size() && safe[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (control || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
            safe[i] = QChar(0xFFFD);
    }
    // Each replacement is one unit for one unit, so the length and the loop's index stay right
    // throughout.
    return safe;
}

QString seconds(std::chrono::milliseconds duration)
{
    // QString::number ignores the user's locale, so the decimal mark is a point: 57 ms gives
    // "0.057".
    return QString::number(double(duration.count()) / 1000.0, 'f', 3);
}

enum class Outcome { Passed, Failure, Error, Skipped };

// A null step means there is no result for that round and number; it has to be tested before the
// verdict is read.
Outcome outcomeOf(const ReportedStep *step)
{
    if (!step)
        return Outcome::Skipped;
    if (step->result.verdict == ReplyVerdict::Correct)
        return Outcome::Passed;
    return stepNotSent(step->result.verdict) ? Outcome::Error : Outcome::Failure;
}

QString caseName(int round, int rounds, qsizetype step, const QString &caption)
{
    // The caption goes in last, and the round's prefix is joined with + afterwards, so a "%1"
    // inside a caption is never taken for a place marker.
    QString name = QStringLiteral("paso %1 %2").arg(step).arg(caption);
    if (rounds > 1)
        name = QStringLiteral("vuelta %1/%2, ").arg(round).arg(rounds) + name;
    return name;
}

// What went out and what came, for a step that went wrong.
QString exchange(const StepResult &result)
{
    const QString sent = result.sent.isEmpty() ? QStringLiteral("(nada)") : result.sent;
    const QString reply =
        result.reply.isEmpty() ? QStringLiteral("(nada)") : RenderTraffic(result.reply);
    // One arg call with both texts replaces them in a single pass; chained calls would put the
    // reply into a "%2" that happened to be in the sent text.
    return QStringLiteral("enviado: %1\nrecibido: %2\n").arg(sent, reply);
}

QString keptValues(const StepResult &result)
{
    QString text;
    for (const auto &[name, value] : result.captured)
        text += QStringLiteral("guardado {%1}: %2\n").arg(name, RenderTraffic(value));
    return text;
}

// Only value is cleaned by xmlText, so name must be plain text that XML allows, as the literals
// passed below are. The writer itself escapes markup characters such as & and <.
void writeProperty(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeStartElement(QStringLiteral("property"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("value"), xmlText(value));
    xml.writeEndElement();
}

struct Counts {
    qsizetype tests = 0;
    qsizetype failures = 0;
    qsizetype errors = 0;
    qsizetype skipped = 0;
    std::chrono::milliseconds time{0};

    // Adds one case. Each comparison adds 0 or 1, and a passed step raises only tests, so the
    // passed number is tests less the other three. A step that did not run adds no time.
    void add(Outcome outcome, const ReportedStep *step)
    {
        ++tests;
        failures += outcome == Outcome::Failure;
        errors += outcome == Outcome::Error;
        skipped += outcome == Outcome::Skipped;
        if (step)
            time += step->duration;
    }
};

// Must be called straight after writeStartElement: attributes can no longer be added once a child
// or text has been written.
void writeCounts(QXmlStreamWriter &xml, const Counts &counts)
{
    xml.writeAttribute(QStringLiteral("tests"), QString::number(counts.tests));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(counts.failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(counts.errors));
    xml.writeAttribute(QStringLiteral("skipped"), QString::number(counts.skipped));
    xml.writeAttribute(QStringLiteral("time"), seconds(counts.time));
}

} // namespace

QByteArray junitXml(const RunReport &report)
{
    const QString stem = xmlText(report.fileStem());
    // A round count of 0 or less still gives one suite, so the document is never without one.
    const int rounds = std::max(1, report.rounds);
    // Each result by its round and step.
    QHash<std::pair<int, qsizetype>, const ReportedStep *> ran;
    // The table holds pointers into report.steps, valid because report is const and outlives this
    // call. Should a round and step come twice, the later result replaces the earlier.
    for (const ReportedStep &step : report.steps)
        ran.insert({step.result.round, step.result.step}, &step);
    // value() gives a null pointer for a key that is absent, which outcomeOf reads as skipped.
    const auto stepAt = [&](int round, qsizetype step) { return ran.value({round, step}); };

    Counts all;
    QList<Counts> perRound;
    // With 3 captions and 2 rounds, a run that ended after two steps counts 3 tests and 1 skipped
    // in round 1, 3 and 3 in round 2, and 6 and 4 in all.
    for (int round = 1; round <= rounds; ++round) {
        Counts counts;
        for (qsizetype step = 1; step <= report.captions.size(); ++step) {
            const ReportedStep *done = stepAt(round, step);
            counts.add(outcomeOf(done), done);
            all.add(outcomeOf(done), done);
        }
        perRound.append(counts);
    }

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeAttribute(QStringLiteral("name"), stem);
    writeCounts(xml, all);
    for (int round = 1; round <= rounds; ++round) {
        xml.writeStartElement(QStringLiteral("testsuite"));
        xml.writeAttribute(QStringLiteral("name"), stem);
        // The id counts from 0, like the index into perRound, while rounds count from 1.
        xml.writeAttribute(QStringLiteral("id"), QString::number(round - 1));
        writeCounts(xml, perRound[round - 1]);
        // Every suite bears the start of the whole run, not of its own round; with no valid start
        // the attribute is left out.
        if (report.started.isValid())
            xml.writeAttribute(QStringLiteral("timestamp"),
                               report.started.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));

        xml.writeStartElement(QStringLiteral("properties"));
        writeProperty(xml, QStringLiteral("puerto"), report.port);
        writeProperty(xml, QStringLiteral("dispositivo"), report.device);
        writeProperty(xml, QStringLiteral("versión"), report.version);
        writeProperty(xml, QStringLiteral("archivo"), report.file);
        // Unlike the timestamp, this property is written even without a valid start, with an empty
        // value.
        writeProperty(xml, QStringLiteral("inicio"),
                      report.started.isValid() ? TrafficLog::timeText(report.started) : QString());
        if (rounds > 1)
            writeProperty(xml, QStringLiteral("vuelta"),
                          QStringLiteral("%1/%2").arg(round).arg(rounds));
        if (!report.ending.isEmpty())
            writeProperty(xml, QStringLiteral("fin"), report.ending);
        xml.writeEndElement();

        for (qsizetype step = 1; step <= report.captions.size(); ++step) {
            const ReportedStep *done = stepAt(round, step);
            xml.writeStartElement(QStringLiteral("testcase"));
            xml.writeAttribute(QStringLiteral("classname"), stem);
            xml.writeAttribute(QStringLiteral("name"),
                               xmlText(caseName(round, rounds, step, report.captions[step - 1])));
            xml.writeAttribute(QStringLiteral("time"),
                               seconds(done ? done->duration : std::chrono::milliseconds(0)));
            const Outcome outcome = outcomeOf(done);
            // A null done always lands in this branch, so the next one may dereference it.
            if (outcome == Outcome::Skipped) {
                xml.writeEmptyElement(QStringLiteral("skipped"));
            } else if (outcome != Outcome::Passed) {
                xml.writeStartElement(outcome == Outcome::Error ? QStringLiteral("error")
                                                                : QStringLiteral("failure"));
                xml.writeAttribute(QStringLiteral("message"),
                                   xmlText(stepVerdictPhrase(done->result)));
                xml.writeAttribute(QStringLiteral("type"),
                                   xmlText(verdictText(done->result.verdict)));
                xml.writeCharacters(xmlText(exchange(done->result)));
                xml.writeEndElement();
            }
            // Kept values are written whatever the outcome, so a passed step can have them too.
            if (done && !done->result.captured.isEmpty())
                xml.writeTextElement(QStringLiteral("system-out"),
                                     xmlText(keptValues(done->result)));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QString writeJUnitReport(const QString &path, const RunReport &report)
{
    QSaveFile file(path);
    // Opening comes before rendering, so a path that cannot be opened costs no work.
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("no se pudo escribir el informe JUnit %1: %2")
            .arg(path, file.errorString());
    const QByteArray xml = junitXml(report);
    // commit() runs only after every byte was accepted, and it is what replaces the target.
    // Returning before it drops the temporary file and leaves an existing report as it was.
    if (file.write(xml) != xml.size() || !file.commit())
        return QStringLiteral("no se pudo escribir el informe JUnit %1: %2")
            .arg(path, file.errorString());
    return {};
}

} // namespace fiscal
