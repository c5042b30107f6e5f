// A run against the printer stand-in with every record at once: the log in the link's road, the
// JUnit report and the JSON lines from the run's hooks. What each says agrees with the run, and
// the passwords of the run are in none of them.

#include "link/eventwait.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "sequencerun/jsonlines.h"
#include "sequencerun/junitreport.h"
#include "sequencerun/runreport.h"
#include "sequencerun/sequencerun.h"
#include "sequencerun/trafficlog.h"
#include "sequences/sequencefile.h"
#include "support/files.h"
#include "support/printerstandin.h"
#include "support/recording.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace std::chrono_literals;

namespace {

// Shortens the link's pauses to a ninth: 900 ms becomes 100 ms, and anything under 9 ms becomes 0
// by integer division. The empty condition leaves only the time to end the wait.
class LoopPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override { fiscal::waitUntil(duration / 9, {}); }
};

// Every step's kind of verdict, a value carried, and two secrets.
constexpr char kFile[] = "# todo\n"
                         "Serial\t[128]\testado=0600\terror=0000\tguardar=4:serie\n"
                         "Estatus\t8[FS]{serie}\tcampo3={serie_no}\n"
                         "Nada\t[126]\terror=0000\n"
                         "Usa\t8[FS]{falta}\n"
                         "SET WIFI\t[190][FS]Red[FS][clave:wifi]\n"
                         "Envar Pass\t[187][FS][clave]\tmax=600000\n"
                         "Reporte X\t9[FS]X[FS]T\tmax=1\n"
                         "Lee Reloj\tY\n";

} // namespace

class TestRunRecords final : public QObject {
    Q_OBJECT

private slots:
    void everyRecordAgrees();
};

void TestRunRecords::everyRecordAgrees()
{
    QTemporaryDir ports;
    QTemporaryDir out;
    PrinterStandIn printer;
    QVERIFY(printer.start(ports.path()));
    RecordingReporter reporter;
    fiscal::SerialLink serial(reporter);
    fiscal::StringHolder edenvio;
    fiscal::StringHolder respuesta;
    LoopPause pause;
    fiscal::PrinterLink link(serial, edenvio, respuesta, pause);

    const QString logDir = QDir(out.path()).filePath(QStringLiteral("registros"));
    fiscal::TrafficLog log(logDir, fiscal::TrafficLog::Naming::Daily);
    // The log observes both the port and the link, and is attached before the port opens.
    // Otherwise the opening would be missing from the lines counted at the end.
    serial.setTrafficObserver(&log);
    link.setTrafficObserver(&log);
    serial.OpenPort(printer.link());
    QVERIFY(serial.isOpen());

    // The file reads as the placeholder "{serie_no}" would not: it is refused in a value.
    const fiscal::ParseResult refused = fiscal::parseSequence(kFile);
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error->line, 3);
    QByteArray file(kFile);
    // The literal put in place of the placeholder is the serial number the first step is expected
    // to capture, as the JSON check below confirms.
    file.replace("\tcampo3={serie_no}", "\tcampo3=XQZ4302718");
    const fiscal::ParseResult read = fiscal::parseSequence(file);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error->message()));

    fiscal::RunReport header;
    header.file = QStringLiteral("pruebas/todo.txt");
    header.port = QStringLiteral("COM1");
    header.device = printer.link();
    header.version = QStringLiteral("1.0");
    header.started = QDateTime::currentDateTime();
    // The captions come from the parsed steps, so the report has one case for each step that is
    // run.
    for (const fiscal::SequenceStep &step : read.steps)
        header.captions << step.caption;
    fiscal::RunRecorder recorder(header);
    QByteArray json;
    const QByteArray wifi = "Wifi-Secreta";
    const QByteArray password = "Clave-40x";
    // The hooks start the recorder's timing, supply a password and hand each result on; the fourth
    // is left empty. The password hook goes by the secret's name: the step with [clave:wifi] gets
    // one value and any other request the second, so a mix-up would be visible.
    fiscal::SequenceRun run(
        {link, serial, {}, {}},
        {[&](const fiscal::SequenceStep &) { recorder.stepStarting(); },
         [&](const fiscal::SequenceStep &step) {
             return fiscal::StepPassword{
                 fiscal::secretName(step) == QLatin1String("wifi") ? wifi : password, {}};
         },
         [&](const fiscal::StepResult &result) {
             // One result feeds the recorder, the log and the JSON in the same call, so a
             // disagreement between the records can come only from how each one writes it.
             recorder.stepDone(result);
             log.stepDone(result);
             json += fiscal::jsonStepLine(result);
         },
         {}});
    fiscal::SequenceOptions keepGoing;
    // Three steps are meant to fail. The run has to go on past each of them for the later ones to
    // be recorded.
    keepGoing.keepGoing = true;
    const fiscal::RunSummary summary = run.run(read.steps, keepGoing);
    json += fiscal::jsonSummaryLine(summary);
    // Noted after the run and before the port closes; the checks on the last two lines of the log
    // rely on this order.
    log.note(fiscal::summaryLine(summary));
    serial.ClosePort();

    // Correct: Serial, Estatus, SET WIFI, Envar Pass, Lee Reloj; a failed check, a value never
    // kept, a slow reply.
    QCOMPARE(summary.total, 8);
    QCOMPARE(summary.correct, 5);
    QCOMPARE(summary.failed, 3);

    // The JSON lines: one a step, then the summary.
    const QList<QByteArray> lines = json.split('\n');
    // Eight steps and a summary make nine lines, and the LF after the last one adds an empty tenth
    // piece to the split.
    QCOMPARE(lines.size(), 10);
    QVERIFY(lines.last().isEmpty());
    QStringList verdicts;
    for (qsizetype i = 0; i < 8; ++i) {
        const QJsonObject step = QJsonDocument::fromJson(lines[i]).object();
        QCOMPARE(step.value(QStringLiteral("step")).toInt(), i + 1);
        QCOMPARE(step.value(QStringLiteral("of")).toInt(), 8);
        verdicts << step.value(QStringLiteral("verdict")).toString();
    }
    QCOMPARE(verdicts[2], QStringLiteral("error 8004, se esperaba 0000"));
    QCOMPARE(verdicts[3], QStringLiteral("no enviado (falta {falta})"));
    // The limit of this step is 1 ms, so it is slow whatever the measured time. That time varies,
    // and only the start of the text is compared.
    QVERIFY2(verdicts[6].startsWith(QStringLiteral("lenta (")), qPrintable(verdicts[6]));
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(first.value(QStringLiteral("captured")).toObject().value(QStringLiteral("serie")),
             QStringLiteral("XQZ4302718"));
    const QJsonObject last = QJsonDocument::fromJson(lines[8]).object();
    QCOMPARE(last.value(QStringLiteral("correct")).toInt(), 5);
    QCOMPARE(last.value(QStringLiteral("failed")).toInt(), 3);

    // The JUnit report counts the same.
    const QString report = QDir(out.path()).filePath(QStringLiteral("todo.xml"));
    QCOMPARE(fiscal::writeJUnitReport(report, recorder.report()), QString());
    QXmlStreamReader xml(readFile(report));
    int cases = 0;
    int failures = 0;
    int errors = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"testsuite") {
            QCOMPARE(xml.attributes().value(QStringLiteral("name")), u"todo");
            QCOMPARE(xml.attributes().value(QStringLiteral("tests")), u"8");
            // The summary's three failed steps split here into two failures, the check and the
            // slow reply, and one error, the value that was missing.
            QCOMPARE(xml.attributes().value(QStringLiteral("failures")), u"2");
            QCOMPARE(xml.attributes().value(QStringLiteral("errors")), u"1");
        }
        // Each comparison adds 1 or 0, which counts the elements themselves besides the numbers
        // the suite declares.
        cases += xml.name() == u"testcase";
        failures += xml.name() == u"failure";
        errors += xml.name() == u"error";
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cases, 8);
    QCOMPARE(failures, 2);
    QCOMPARE(errors, 1);

    // The log: the port, each frame that went out and the printer's replies, each verdict.
    const QStringList logFiles = QDir(logDir).entryList(QDir::Files);
    QCOMPARE(logFiles.size(), 1);
    const QByteArray logged = readFile(QDir(logDir).filePath(logFiles.first()));
    // Trimmed first, so that the final line break does not leave an empty last line and last() is
    // the closing of the port.
    const QList<QByteArray> logLines = logged.trimmed().split('\n');
    const auto count = [&](const QByteArray &kind) {
        return std::count_if(logLines.cbegin(), logLines.cend(), [&](const QByteArray &line) {
            // The tabs on both sides match the kind as a whole column, not the same word inside a
            // message.
            return line.contains("\t" + kind + "\t");
        });
    };
    // Seven frames for eight steps: Usa lacks its value and is never sent.
    QCOMPARE(count("enviado"), 7);
    QVERIFY(count("recibido") >= 7);
    QCOMPARE(count("paso"), 8);
    QCOMPARE(count("puerto"), 2);
    QVERIFY(logLines[logLines.size() - 2].endsWith("\tnota\t8 pasos: 5 correctos, 3 fallidos"));
    QVERIFY(logLines.last().contains("\tpuerto\tcerrado "));

    // The passwords are in no record, in no form.
    for (const QByteArray &secret : {wifi, password}) {
        for (const QByteArray &record : {json, readFile(report), logged}) {
            QVERIFY(!record.contains(secret));
            // The log or report could also show bytes in hexadecimal, so the spaced form is
            // searched too, with both sides in upper case to ignore the case of the digits.
            QVERIFY(!record.toUpper().contains(secret.toHex(' ').toUpper()));
        }
        // The text left in the holder of what was sent must not carry the secrets either.
        QVERIFY(!edenvio.text().toUtf8().contains(secret));
    }
    // The printer got them whole.
    QTRY_COMPARE(printer.received().size(), 7);
    QVERIFY(printer.received()[3].contains(QStringLiteral("[190][FS]Red[FS]************")));
}

QTEST_MAIN(TestRunRecords)
#include "test_run_records.moc"
