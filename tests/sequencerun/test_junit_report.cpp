// The JUnit report of a run: one suite per round with counts that agree with its cases, the
// properties, a case per step of the file with its verdict, what went out and what came, the
// steps that did not run skipped, a run cut short still whole; written atomically. Read back
// with QXmlStreamReader as a CI server reads it.

#include "sequencerun/junitreport.h"
#include "sequencerun/runreport.h"
#include "support/files.h"
#include "support/notation.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

using fiscal::ReplyVerdict;
using fiscal::ReportedStep;
using fiscal::StepResult;
using namespace std::chrono_literals;

namespace {

// A testcase element flattened with its children. The outcome stays empty for a pass, since a
// passing case has no failure, error or skipped child.
struct Case {
    QString classname;
    QString name;
    QString time;
    QString outcome; // "", "failure", "error", "skipped"
    QString message;
    QString text;
    QString out;
};

// The maps keep one value per name, so a repeated property would show only its last value.
struct Suite {
    QMap<QString, QString> attributes;
    QMap<QString, QString> properties;
    QList<Case> cases;
};

// The error is empty when the XML was well formed. Otherwise the suites read up to the error are
// still there, so a test has to check the error itself.
struct Document {
    QMap<QString, QString> attributes;
    QList<Suite> suites;
    QString error;
};

QMap<QString, QString> attributesOf(const QXmlStreamReader &xml)
{
    QMap<QString, QString> map;
    // The names and values are copied into strings of their own, so the map stays valid after the
    // reader moves on.
    for (const QXmlStreamAttribute &attribute : xml.attributes())
        map.insert(attribute.name().toString(), attribute.value().toString());
    return map;
}

// The document as a CI server reads it.
Document parse(const QByteArray &bytes)
{
    Document document;
    QXmlStreamReader xml(bytes);
    // Only start elements matter. A parent opens before its children and suites do not nest, so
    // the last suite and its last case are the ones an inner element belongs to. A property or
    // case outside a suite would call last() on an empty list.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"testsuites") {
            document.attributes = attributesOf(xml);
        } else if (name == u"testsuite") {
            document.suites.append({attributesOf(xml), {}, {}});
        } else if (name == u"property") {
            document.suites.last().properties.insert(
                xml.attributes().value(QStringLiteral("name")).toString(),
                xml.attributes().value(QStringLiteral("value")).toString());
        } else if (name == u"testcase") {
            const QMap<QString, QString> attributes = attributesOf(xml);
            document.suites.last().cases.append({attributes.value(QStringLiteral("classname")),
                                                 attributes.value(QStringLiteral("name")),
                                                 attributes.value(QStringLiteral("time")),
                                                 {},
                                                 {},
                                                 {},
                                                 {}});
        } else if (name == u"failure" || name == u"error" || name == u"skipped") {
            Case &last = document.suites.last().cases.last();
            last.outcome = name.toString();
            // The attribute has to be taken before the text: readElementText moves the reader on
            // to the end tag, where the attributes of the start tag are gone.
            last.message = xml.attributes().value(QStringLiteral("message")).toString();
            last.text = xml.readElementText();
        } else if (name == u"system-out") {
            document.suites.last().cases.last().out = xml.readElementText();
        }
    }
    // atEnd() is also true after an error, so a truncated or malformed document leaves the loop
    // and is told apart here.
    if (xml.hasError())
        document.error = xml.errorString();
    return document;
}

// Builds a result for a step numbered from 1 to 5; the number less one picks the caption, so 0 or
// 6 would index outside the list. The note, texts and elapsed time are left for the caller.
StepResult result(int round, qsizetype step, ReplyVerdict verdict)
{
    StepResult r;
    r.round = round;
    r.rounds = 2;
    r.step = step;
    r.steps = 5;
    r.caption = QStringList{"Reporte X", "Serial", "Lee Reloj", "Envar Pass", "Usa"}[step - 1];
    r.verdict = verdict;
    return r;
}

// A reply of the stand-in's shape, for the report's text.
QByteArray reporteXReply()
{
    return wire("<x02>#0600<FS>0000<FS>X<x03>02B1");
}

// Two rounds of five steps; the second interrupted after its second step.
fiscal::RunReport fiveStepsTwice()
{
    fiscal::RunReport report;
    report.file = QStringLiteral("pruebas/cinco.txt");
    report.port = QStringLiteral("COM1");
    report.device = QStringLiteral("/dev/pts/7");
    report.version = QStringLiteral("1.4.0");
    // A fixed offset of -4 hours keeps the expected texts the same on a machine in any time zone.
    // The 250 ms are there to show which of the two times in the report keeps them.
    report.started = QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0, 250), QTimeZone(-4 * 3600));
    // These captions, once per round, decide how many cases the report has: 5 x 2 = 10. Only seven
    // results follow, so three cases are left to be skipped.
    report.captions = QStringList{"Reporte X", "Serial", "Lee Reloj", "Envar Pass", "Usa"};
    report.rounds = 2;

    // The elapsed time of the reply, 57 ms, and the duration of the whole step, 1200 ms below,
    // differ on purpose: the report's times must come from the second.
    StepResult correct = result(1, 1, ReplyVerdict::Correct);
    correct.elapsed = 57ms;
    correct.sent = QStringLiteral("[STX]#9[FS]X[FS]T[ETX]0123");
    correct.reply = reporteXReply();
    StepResult checked = result(1, 2, ReplyVerdict::CheckFailed);
    checked.elapsed = 46ms;
    checked.note = QStringLiteral("error 8004, se esperaba 0000");
    checked.sent = QStringLiteral("[STX][36][128][ETX]00A6");
    checked.reply = wire("<x02>$0600<FS>8004<x03>0150");
    checked.captured = {{QStringLiteral("serie"), "XQZ4302718"}};
    StepResult silent = result(1, 3, ReplyVerdict::NoReply);
    silent.note = QStringLiteral("nada en 3000 ms");
    StepResult unsent = result(1, 4, ReplyVerdict::NotSent);
    unsent.note = QStringLiteral("sin clave: el campo PASSWORD está vacío");
    StepResult missing = result(1, 5, ReplyVerdict::MissingValue);
    missing.note = QStringLiteral("falta {serie}");
    // Each entry pairs a result with the duration of its step, in the order they ran. The
    // durations add up to 6050 ms for round 1 and 3000 ms for round 2.
    report.steps = {{correct, 1200ms},
                    {checked, 950ms},
                    {silent, 3900ms},
                    {unsent, 0ms},
                    {missing, 0ms},
                    {result(2, 1, ReplyVerdict::Correct), 1000ms},
                    {result(2, 2, ReplyVerdict::Slow), 2000ms}};
    // The slow step was built inside the list, so its note is added afterwards through the last
    // entry.
    report.steps.last().result.note = QStringLiteral("1250 ms, máximo 1000");
    report.ending = QStringLiteral("interrumpida en el paso 3/5 de la vuelta 2/2");
    return report;
}

} // namespace

class TestJUnitReport final : public QObject {
    Q_OBJECT

private slots:
    void countsAgree();
    void properties();
    void cases();
    void oneRound();
    void nothingRan();
    void xmlSafeTexts();
    void writtenAtomically();
    void recorderTimesSteps();
};

void TestJUnitReport::countsAgree()
{
    const Document document = parse(fiscal::junitXml(fiveStepsTwice()));
    QCOMPARE(document.error, QString());
    QCOMPARE(document.suites.size(), 2);
    qsizetype tests = 0;
    qsizetype failures = 0;
    qsizetype errors = 0;
    qsizetype skipped = 0;
    for (const Suite &suite : document.suites) {
        QCOMPARE(suite.attributes.value(QStringLiteral("name")), QStringLiteral("cinco"));
        // Counts the cases that were actually read with one outcome, and gives text because the
        // attributes it is compared with are text. The totals below turn it back into a number.
        const auto count = [&](const QString &outcome) {
            return QString::number(
                std::count_if(suite.cases.cbegin(), suite.cases.cend(),
                              [&](const Case &c) { return c.outcome == outcome; }));
        };
        // The declared counts are checked against the elements themselves, suite by suite, so a
        // counter that drifts from what is written fails even when the grand totals happen to
        // match.
        QCOMPARE(suite.attributes.value(QStringLiteral("tests")),
                 QString::number(suite.cases.size()));
        QCOMPARE(suite.attributes.value(QStringLiteral("failures")),
                 count(QStringLiteral("failure")));
        QCOMPARE(suite.attributes.value(QStringLiteral("errors")), count(QStringLiteral("error")));
        QCOMPARE(suite.attributes.value(QStringLiteral("skipped")),
                 count(QStringLiteral("skipped")));
        tests += suite.cases.size();
        failures += count(QStringLiteral("failure")).toInt();
        errors += count(QStringLiteral("error")).toInt();
        skipped += count(QStringLiteral("skipped")).toInt();
    }
    // Round 1: a pass, two failures (a check, no reply), two errors (no password, no value);
    // round 2: a pass, a failure (slow), three not run.
    QCOMPARE(tests, 10);
    // The fixed numbers guard against a report that agrees with itself but sorts verdicts wrongly:
    // 3 failures, 2 errors and 3 skipped leave 2 passes out of 10.
    QCOMPARE(failures, 3);
    QCOMPARE(errors, 2);
    QCOMPARE(skipped, 3);
    QCOMPARE(document.attributes.value(QStringLiteral("tests")), QStringLiteral("10"));
    QCOMPARE(document.attributes.value(QStringLiteral("failures")), QStringLiteral("3"));
    QCOMPARE(document.attributes.value(QStringLiteral("errors")), QStringLiteral("2"));
    QCOMPARE(document.attributes.value(QStringLiteral("skipped")), QStringLiteral("3"));
    // 1.200 + 0.950 + 3.900 + 0 + 0 makes 6.050, and 1.000 + 2.000 makes 3.000, with nothing added
    // by the skipped steps. The document's 9.050 is the sum of both suites.
    QCOMPARE(document.suites[0].attributes.value(QStringLiteral("time")), QStringLiteral("6.050"));
    QCOMPARE(document.suites[1].attributes.value(QStringLiteral("time")), QStringLiteral("3.000"));
    QCOMPARE(document.attributes.value(QStringLiteral("time")), QStringLiteral("9.050"));
}

void TestJUnitReport::properties()
{
    const Document document = parse(fiscal::junitXml(fiveStepsTwice()));
    // The second suite is read so that the round property has to say 2/2; the properties of the
    // run itself must be in this suite as well.
    const QMap<QString, QString> properties = document.suites[1].properties;
    QCOMPARE(properties.value(QStringLiteral("puerto")), QStringLiteral("COM1"));
    QCOMPARE(properties.value(QStringLiteral("dispositivo")), QStringLiteral("/dev/pts/7"));
    QCOMPARE(properties.value(QStringLiteral("versión")), QStringLiteral("1.4.0"));
    QCOMPARE(properties.value(QStringLiteral("archivo")), QStringLiteral("pruebas/cinco.txt"));
    QCOMPARE(properties.value(QStringLiteral("inicio")),
             QStringLiteral("2024-03-05T09:30:00.250-04:00"));
    QCOMPARE(properties.value(QStringLiteral("vuelta")), QStringLiteral("2/2"));
    QCOMPARE(properties.value(QStringLiteral("fin")),
             QStringLiteral("interrumpida en el paso 3/5 de la vuelta 2/2"));
    // Unlike the property, the suite's timestamp carries neither milliseconds nor an offset.
    QCOMPARE(document.suites[0].attributes.value(QStringLiteral("timestamp")),
             QStringLiteral("2024-03-05T09:30:00"));

    // The local time of the machine, with its offset whatever it is.
    fiscal::RunReport local = fiveStepsTwice();
    // Without a zone argument the time is the machine's local time, so its offset is not known
    // here. The round trip below checks the instant, and the pattern checks that a numeric offset
    // is written: a bare time or a final Z would not match.
    local.started = QDateTime(QDate(2024, 7, 1), QTime(12, 0, 0, 5));
    const QString start =
        parse(fiscal::junitXml(local)).suites[0].properties.value(QStringLiteral("inicio"));
    QCOMPARE(QDateTime::fromString(start, Qt::ISODateWithMs), local.started);
    QVERIFY2(QRegularExpression(QStringLiteral("^2024-07-01T12:00:00\\.005[+-]\\d\\d:\\d\\d$"))
                 .match(start)
                 .hasMatch(),
             qPrintable(start));
}

void TestJUnitReport::cases()
{
    const Document document = parse(fiscal::junitXml(fiveStepsTwice()));
    const QList<Case> &first = document.suites[0].cases;
    QCOMPARE(first.size(), 5);
    QCOMPARE(first[0].classname, QStringLiteral("cinco"));
    // The round is part of the name because the run has two, which keeps the names of a step's
    // cases apart.
    QCOMPARE(first[0].name, QStringLiteral("vuelta 1/2, paso 1 Reporte X"));
    QCOMPARE(first[0].time, QStringLiteral("1.200"));
    QCOMPARE(first[0].outcome, QString());

    QCOMPARE(first[1].outcome, QStringLiteral("failure"));
    QCOMPARE(first[1].message, QStringLiteral("error 8004, se esperaba 0000"));
    // The reply is kept as bytes and shown in notation, so its leading $ reads [36]. What was sent
    // is already notation and goes in unchanged.
    QCOMPARE(first[1].text, QStringLiteral("enviado: [STX][36][128][ETX]00A6\n"
                                           "recibido: [STX][36]0600[FS]8004[ETX]0150\n"));
    // A captured value is reported even though the step failed its check.
    QCOMPARE(first[1].out, QStringLiteral("guardado {serie}: XQZ4302718\n"));
    QCOMPARE(first[2].outcome, QStringLiteral("failure"));
    QCOMPARE(first[2].message, QStringLiteral("sin respuesta (nada en 3000 ms)"));
    // An empty text is shown as "(nada)", so both lines are there even when nothing was recorded.
    QCOMPARE(first[2].text, QStringLiteral("enviado: (nada)\nrecibido: (nada)\n"));
    // A step that could not be sent, for want of a password or of a value, is an error, while one
    // whose reply was wrong, late or absent is a failure. Both kinds of error begin with "no
    // enviado".
    QCOMPARE(first[3].outcome, QStringLiteral("error"));
    QCOMPARE(first[3].message,
             QStringLiteral("no enviado (sin clave: el campo PASSWORD está vacío)"));
    QCOMPARE(first[4].outcome, QStringLiteral("error"));
    QCOMPARE(first[4].message, QStringLiteral("no enviado (falta {serie})"));

    const QList<Case> &second = document.suites[1].cases;
    QCOMPARE(second[1].outcome, QStringLiteral("failure"));
    QCOMPARE(second[1].message, QStringLiteral("lenta (1250 ms, máximo 1000)"));
    // Indexes 2 to 4 are steps 3 to 5 of the second round, which have no result. They still get a
    // case, named from the captions and with zero time.
    for (qsizetype i = 2; i < 5; ++i) {
        QCOMPARE(second[i].outcome, QStringLiteral("skipped"));
        QCOMPARE(second[i].time, QStringLiteral("0.000"));
    }
    QCOMPARE(second[4].name, QStringLiteral("vuelta 2/2, paso 5 Usa"));
}

void TestJUnitReport::oneRound()
{
    fiscal::RunReport report = fiveStepsTwice();
    // The results of round 2 stay in the list and each result still says two rounds, yet one suite
    // must come out and the names must drop "vuelta": the report's own count of rounds decides.
    report.rounds = 1;
    // An empty ending leaves the property "fin" out altogether rather than writing it empty.
    report.ending.clear();
    const Document document = parse(fiscal::junitXml(report));
    QCOMPARE(document.suites.size(), 1);
    QCOMPARE(document.suites[0].cases[2].name, QStringLiteral("paso 3 Lee Reloj"));
    QVERIFY(!document.suites[0].properties.contains(QStringLiteral("vuelta")));
    QVERIFY(!document.suites[0].properties.contains(QStringLiteral("fin")));
}

// A run that ended before its first step (the port did not open, an interruption at once):
// every step skipped, the document still whole.
void TestJUnitReport::nothingRan()
{
    fiscal::RunReport report = fiveStepsTwice();
    // With no results, the captions and the rounds alone still give 5 x 2 = 10 cases, all skipped.
    report.steps.clear();
    report.file = QStringLiteral("sin-extension");
    const Document document = parse(fiscal::junitXml(report));
    QCOMPARE(document.error, QString());
    // The name is the file's name without its extension, so one that has none is kept whole.
    QCOMPARE(document.attributes.value(QStringLiteral("name")), QStringLiteral("sin-extension"));
    QCOMPARE(document.attributes.value(QStringLiteral("skipped")), QStringLiteral("10"));
    // Neither captions nor steps: the counts must still be written, as 0.
    report.captions.clear();
    QCOMPARE(parse(fiscal::junitXml(report)).attributes.value(QStringLiteral("tests")),
             QStringLiteral("0"));
}

// Whatever a caption or a note holds, the document stays XML.
void TestJUnitReport::xmlSafeTexts()
{
    fiscal::RunReport report = fiveStepsTwice();
    // U+FFFE and a lone surrogate are not characters XML allows, even escaped, so each must become
    // U+FFFD. The emoji is a surrogate pair in UTF-16 and must survive, which a check of single
    // units would break.
    report.captions[0] = QStringLiteral("<&\"'> ñ \U0001F600 ") + QChar(0xFFFE) + QChar(0xD800);
    // The control character is not allowed in XML 1.0 either, and "]]>" must not stand unescaped
    // in text. The note belongs to a failed check, so it is the whole message of the case.
    report.steps[1].result.note = QStringLiteral("a\x01z]]>");
    const Document document = parse(fiscal::junitXml(report));
    QCOMPARE(document.error, QString());
    QCOMPARE(document.suites[0].cases[0].name,
             QStringLiteral("vuelta 1/2, paso 1 <&\"'> ñ \U0001F600 \uFFFD\uFFFD"));
    QCOMPARE(document.suites[0].cases[1].message, QStringLiteral("a\uFFFDz]]>"));
}

void TestJUnitReport::writtenAtomically()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("informe.xml"));
    // An older file is already there, so the write has to replace it and not only create one.
    QVERIFY(writeFile(path, "old"));
    // An empty string means success; a failure returns the text of the problem.
    QCOMPARE(fiscal::writeJUnitReport(path, fiveStepsTwice()), QString());
    // Byte for byte the same as a second rendering, which holds only while the report takes
    // nothing from the moment of writing.
    QCOMPARE(readFile(path), fiscal::junitXml(fiveStepsTwice()));
    // Nothing but the report is left in the directory.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("informe.xml")});

    // The parent directory does not exist, so the file cannot be created. The end of the message
    // is the system's reason and varies, hence the check of its start only.
    const QString nowhere = QDir(dir.path()).filePath(QStringLiteral("no/existe/informe.xml"));
    const QString problem = fiscal::writeJUnitReport(nowhere, fiveStepsTwice());
    QVERIFY2(problem.startsWith(
                 QStringLiteral("no se pudo escribir el informe JUnit %1: ").arg(nowhere)),
             qPrintable(problem));
}

void TestJUnitReport::recorderTimesSteps()
{
    // The clock is a variable the test moves by hand, read by the recorder through the lambda, so
    // the durations are exact and nothing waits.
    std::chrono::steady_clock::time_point now{};
    fiscal::RunReport header;
    header.captions = QStringList{"A", "B"};
    fiscal::RunRecorder recorder(header, [&] { return now; });
    recorder.stepStarting();
    now += 1234ms;
    recorder.stepDone(result(1, 1, ReplyVerdict::Correct));
    // Time that passes between one step's end and the next one's start belongs to neither: the
    // second step must last 900 ms, not 910.
    now += 10ms;
    recorder.stepStarting();
    now += 900ms;
    recorder.stepDone(result(1, 2, ReplyVerdict::Correct));
    recorder.setEnding(QStringLiteral("fin"));
    QCOMPARE(recorder.report().steps.size(), 2);
    QCOMPARE(recorder.report().steps[0].duration, 1234ms);
    QCOMPARE(recorder.report().steps[1].duration, 900ms);
    QCOMPARE(recorder.report().ending, QStringLiteral("fin"));
    QCOMPARE(recorder.report().captions, header.captions);
}

QTEST_GUILESS_MAIN(TestJUnitReport)
#include "test_junit_report.moc"
