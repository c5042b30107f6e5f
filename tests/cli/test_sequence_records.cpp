// The records of `fiscal-console --sequence`, the real program against the real printer
// stand-in: a file using every option of a step gives its verdict per step in the step lines,
// in the JSON Lines of --json (parsed), in the JUnit XML of --junit (parsed, counted) and in the
// log of --log; a value kept from one reply reaches the next frame byte for byte; the JUnit file
// counts what ran, failed and was skipped, per round; the log goes where --log or the settings
// say, secrets masked; an output that cannot be written ends with status 2 and says so.

#include "support/files.h"
#include "support/printerstandin.h"
#include "support/sequencefixture.h"
#include "support/sequenceprogram.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <unistd.h>

namespace {

// Every option of a step, one verdict of each kind against a stand-in whose frame 6 is silent:
// the serial number kept from step 2 goes into step 3, which the stand-in echoes back.
const QByteArray kEveryOption = "# Every option of a step\n"
                                "Reporte X\t9[FS]X[FS]T\testado=0600\terror=0000\n"
                                "Serial\t[128]\tcampo4~^[0-9A-Z]{10}$\tguardar=4:serie\tmax=5000\n"
                                "Estatus Fiscal\t8[FS]{serie}\tcampo3~^XQZ4302718$\n"
                                "Lee Reloj\tY\testado=8004\n"
                                "Cortar Papel\tK\tmax=1\n"
                                "Sin valor\t8[FS]{nunca}\n"
                                "Gaveta\tK\n"
                                "INT S\tSS\tsin trama\n";

// The verdict each step of kEveryOption must give, as a pattern on its phrase.
const QStringList kEveryVerdict{
    "^correcta$",
    "^correcta$",
    "^correcta$",
    "^estado 0600, se esperaba 8004$",
    "^lenta \\(\\d+ ms, máximo 1\\)$",
    "^no enviado \\(falta \\{nunca\\}\\)$",
    "^sin respuesta \\(nada en 1000 ms\\)$",
    "^correcta$",
};

const QByteArray kFiveSteps = "Reporte X\t9[FS]X[FS]T\n"
                              "Serial\t[128]\n"
                              "Lee Reloj\tY\n"
                              "Cortar Papel\tK\n"
                              "Estatus Fiscal\t8[FS]N\n";

// What a JUnit document holds, counted from its elements (not from its attributes).
struct JUnitCounts {
    bool parsed = false;
    int suites = 0;
    int cases = 0;
    int failures = 0;
    int errors = 0;
    int skipped = 0;
    // Per suite, the attributes as written: tests, failures, errors, skipped.
    QList<QList<int>> suiteAttributes;
    QHash<QString, QString> properties; // of the first suite
    QStringList messages;               // of the failures and errors, in order
    QStringList systemOut;
    QStringList names;
};

JUnitCounts readJUnit(const QByteArray &xml)
{
    JUnitCounts counts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"testsuite") {
            ++counts.suites;
            QList<int> numbers;
            for (const char *key : {"tests", "failures", "errors", "skipped"})
                numbers.append(attributes.value(QLatin1String(key)).toInt());
            counts.suiteAttributes.append(numbers);
        } else if (name == u"property" && counts.suites == 1) {
            counts.properties.insert(attributes.value(QLatin1String("name")).toString(),
                                     attributes.value(QLatin1String("value")).toString());
        } else if (name == u"testcase") {
            ++counts.cases;
            counts.names.append(attributes.value(QLatin1String("name")).toString());
        } else if (name == u"failure" || name == u"error") {
            (name == u"failure" ? counts.failures : counts.errors) += 1;
            counts.messages.append(attributes.value(QLatin1String("message")).toString());
        } else if (name == u"skipped") {
            ++counts.skipped;
        } else if (name == u"system-out") {
            counts.systemOut.append(reader.readElementText());
        }
    }
    counts.parsed = !reader.hasError() && counts.suites > 0;
    return counts;
}

const QRegularExpression kLogLine(QStringLiteral(
    "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d\\t[a-z ]+\\t"));

} // namespace

class TestSequenceRecords final : public SequenceProgramTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyOptionInEveryRecord_data();
    void everyOptionInEveryRecord();
    void junitCountsWhatRan_data();
    void junitCountsWhatRan();
    void logGoesWhereTold_data();
    void logGoesWhereTold();
    void outputThatCannotBeWritten_data();
    void outputThatCannotBeWritten();
};

void TestSequenceRecords::init()
{
    QVERIFY(makeFixture());
}

void TestSequenceRecords::cleanup()
{
    dropFixture();
}

void TestSequenceRecords::everyOptionInEveryRecord_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("step lines") << false;
    QTest::newRow("JSON Lines") << true;
}

void TestSequenceRecords::everyOptionInEveryRecord()
{
    QFETCH(bool, json);
    QVERIFY(m_printer->start(m_ports, {"--fault-silent", "6"}));
    const QString file = write(QStringLiteral("todas.txt"), kEveryOption);
    QStringList arguments{"--sequence", file,          "--keep-going", "--timeout",  "1000",
                          "--junit",    path("r.xml"), "--log",        path("r.log")};
    if (json)
        arguments.append(QStringLiteral("--json"));
    const ProgramRun run = m_program->run(arguments);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out.size(), kEveryVerdict.size() + 1);
    QCOMPARE(run.err, QString());

    // The step lines, or one JSON object per step and the summary.
    for (qsizetype i = 0; i < kEveryVerdict.size(); ++i) {
        const QRegularExpression verdict(kEveryVerdict[i]);
        if (!json) {
            QVERIFY2(run.out[i].startsWith(QStringLiteral("paso %1/8 ").arg(i + 1)),
                     qPrintable(run.out[i]));
            continue;
        }
        QJsonParseError error{};
        const QJsonObject step = QJsonDocument::fromJson(run.out[i].toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(step.value(QLatin1String("step")).toInt(), i + 1);
        QCOMPARE(step.value(QLatin1String("of")).toInt(), 8);
        QCOMPARE(step.value(QLatin1String("round")).toInt(), 1);
        QVERIFY2(verdict.match(step.value(QLatin1String("verdict")).toString()).hasMatch(),
                 qPrintable(step.value(QLatin1String("verdict")).toString()));
        QCOMPARE(step.value(QLatin1String("ok")).toBool(),
                 kEveryVerdict[i] == QStringLiteral("^correcta$"));
        for (const char *key : {"caption", "ms", "sent", "reply", "captured"})
            QVERIFY2(step.contains(QLatin1String(key)), key);
        if (i == 1)
            QCOMPARE(step.value(QLatin1String("captured"))
                         .toObject()
                         .value(QLatin1String("serie"))
                         .toString(),
                     QStringLiteral("XQZ4302718"));
    }
    if (json) {
        const QJsonObject summary = QJsonDocument::fromJson(run.out.last().toUtf8()).object();
        QCOMPARE(summary.value(QLatin1String("summary")).toString(),
                 QStringLiteral("8 pasos: 4 correctos, 4 fallidos"));
        QCOMPARE(summary.value(QLatin1String("total")).toInt(), 8);
        QCOMPARE(summary.value(QLatin1String("correct")).toInt(), 4);
        QCOMPARE(summary.value(QLatin1String("ok")).toBool(), false);
        QCOMPARE(summary.value(QLatin1String("end")).toString(), QStringLiteral("completa"));
    } else {
        QCOMPARE(run.out.last(), QStringLiteral("8 pasos: 4 correctos, 4 fallidos"));
        QVERIFY2(QRegularExpression(QStringLiteral("^paso 4/8 Lee Reloj: estado 0600, se "
                                                   "esperaba 8004 \\(\\d+ ms\\)$"))
                     .match(run.out[3])
                     .hasMatch(),
                 qPrintable(run.out[3]));
        QCOMPARE(run.out[5], QStringLiteral("paso 6/8 Sin valor: no enviado (falta {nunca})"));
    }

    // The kept serial number reached the next frame byte for byte, and came back in its reply.
    QTRY_COMPARE(m_printer->received().size(), 6);
    QVERIFY2(m_printer->received()[2].contains(QStringLiteral("8[FS]XQZ4302718[ETX]")),
             qPrintable(m_printer->received()[2]));

    // The JUnit file: one suite, a case per step, each failure with its verdict.
    const JUnitCounts junit = readJUnit(readFile(path("r.xml")));
    QVERIFY(junit.parsed);
    QCOMPARE(junit.suites, 1);
    QCOMPARE(junit.cases, 8);
    QCOMPARE(junit.failures, 3);
    QCOMPARE(junit.errors, 1);
    QCOMPARE(junit.skipped, 0);
    QCOMPARE(junit.suiteAttributes.constFirst(), (QList<int>{8, 3, 1, 0}));
    QCOMPARE(junit.names.constFirst(), QStringLiteral("paso 1 Reporte X"));
    QCOMPARE(junit.messages[0], QStringLiteral("estado 0600, se esperaba 8004"));
    QCOMPARE(junit.messages[2], QStringLiteral("no enviado (falta {nunca})"));
    QCOMPARE(junit.systemOut, QStringList{QStringLiteral("guardado {serie}: XQZ4302718\n")});
    QCOMPARE(junit.properties.value(QStringLiteral("puerto")), QStringLiteral("COM1"));
    QVERIFY(junit.properties.value(QStringLiteral("dispositivo")).startsWith("/dev/pts/"));
    QCOMPARE(junit.properties.value(QStringLiteral("archivo")), file);
    QVERIFY(!junit.properties.value(QStringLiteral("versión")).isEmpty());
    QVERIFY(!junit.properties.value(QStringLiteral("inicio")).isEmpty());

    // The log: a line per event, each with its time; a line per step verdict.
    const QStringList log =
        QString::fromUtf8(readFile(path("r.log"))).split('\n', Qt::SkipEmptyParts);
    QVERIFY(log.size() > 8);
    for (const QString &line : log)
        QVERIFY2(kLogLine.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(log.filter(QRegularExpression(QStringLiteral("\\tpaso\\tpaso \\d/8 "))).size(), 8);
    QCOMPARE(log.filter(QStringLiteral("\tenviado\t")).size(), 6);
    QCOMPARE(log.filter(QStringLiteral("\tescrito\tSS\t53 53")).size(), 1);
    QVERIFY(!log.filter(QStringLiteral("58 51 5A 34 33 30 32 37 31 38")).isEmpty());
    QVERIFY(!log.filter(QStringLiteral("\tpuerto\tabierto /dev/pts/")).isEmpty());
    QVERIFY(!log.filter(QStringLiteral("\tpuerto\tcerrado /dev/pts/")).isEmpty());
}

void TestSequenceRecords::junitCountsWhatRan_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QStringList>("options");
    // Per round: tests, failures, errors, skipped.
    QTest::addColumn<QList<QList<int>>>("rounds");

    QTest::newRow("all correct") << QStringList() << QStringList()
                                 << QList<QList<int>>{{5, 0, 0, 0}};
    QTest::newRow("stopped at step 3")
        << QStringList{"--fault-sequence", "3"} << QStringList() << QList<QList<int>>{{5, 1, 0, 2}};
    QTest::newRow("two rounds, going on")
        << QStringList{"--fault-checksum", "4"} << QStringList{"--repeat", "2", "--keep-going"}
        << QList<QList<int>>{{5, 1, 0, 0}, {5, 1, 0, 0}};
    QTest::newRow("two rounds, stopped in the first")
        << QStringList{"--fault-silent", "4"} << QStringList{"--repeat", "2"}
        << QList<QList<int>>{{5, 1, 0, 1}, {5, 0, 0, 5}};
}

void TestSequenceRecords::junitCountsWhatRan()
{
    QFETCH(QStringList, faults);
    QFETCH(QStringList, options);
    QFETCH(QList<QList<int>>, rounds);
    QVERIFY(m_printer->start(m_ports, faults));
    const QString file = write(QStringLiteral("cinco.txt"), kFiveSteps);
    const ProgramRun run = m_program->run(
        QStringList{"--sequence", file, "--timeout", "1000", "--junit", path("cinco.xml")}
        + options);
    bool allCorrect = true;
    for (const QList<int> &round : rounds)
        allCorrect = allCorrect && round[1] == 0 && round[2] == 0 && round[3] == 0;
    QCOMPARE(run.status, allCorrect ? 0 : 1);

    const JUnitCounts junit = readJUnit(readFile(path("cinco.xml")));
    QVERIFY(junit.parsed);
    QCOMPARE(junit.suiteAttributes, rounds);
    int failures = 0;
    int skipped = 0;
    for (const QList<int> &round : rounds) {
        failures += round[1];
        skipped += round[3];
    }
    QCOMPARE(junit.cases, 5 * rounds.size());
    QCOMPARE(junit.failures, failures);
    QCOMPARE(junit.skipped, skipped);
    QCOMPARE(junit.properties.contains(QStringLiteral("fin")), !allCorrect && skipped > 0);
    if (rounds.size() > 1)
        QCOMPARE(junit.names.last(), QStringLiteral("vuelta 2/2, paso 5 Estatus Fiscal"));
}

void TestSequenceRecords::logGoesWhereTold_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("--log FILE") << QStringLiteral("option");
    QTest::newRow("FISCAL_CONSOLE_LOG_DIR") << QStringLiteral("variable");
    QTest::newRow("[log] directory") << QStringLiteral("file");
}

void TestSequenceRecords::logGoesWhereTold()
{
    QFETCH(QString, how);
    QVERIFY(m_printer->start(m_ports));
    const QString file = write(QStringLiteral("clave.txt"), "Lee Reloj\tY\n"
                                                            "Envar Pass\t[187][FS][clave]\n");
    const QString directory = path(QStringLiteral("registro"));
    SequenceProgram::Options options;
    options.input = "s3cr3t\n";
    QStringList arguments{"--sequence", file};
    if (how == QStringLiteral("option")) {
        arguments << "--log" << path("run.log");
    } else if (how == QStringLiteral("variable")) {
        options.extra.insert(QStringLiteral("FISCAL_CONSOLE_LOG_DIR"), directory);
    } else {
        const QString config = path(QStringLiteral("config"));
        QVERIFY(QDir().mkpath(config + QStringLiteral("/fiscal-console")));
        QVERIFY(writeFile(config + QStringLiteral("/fiscal-console/fiscal-console.conf"),
                          "[log]\ndirectory=" + directory.toUtf8() + '\n'));
        options.extra.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    }
    // Twice: the second run goes on in the same file.
    for (int runs = 1; runs <= 2; ++runs) {
        const ProgramRun run = m_program->run(arguments, options);
        QCOMPARE(run.status, 0);
        QCOMPARE(run.err, QString());
    }

    QString logFile = path("run.log");
    if (how != QStringLiteral("option")) {
        const QStringList files = QDir(directory).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^fiscal-console-\\d{4}-\\d\\d-\\d\\d\\.log$"))
                     .match(files.constFirst())
                     .hasMatch(),
                 qPrintable(files.constFirst()));
        logFile = QDir(directory).filePath(files.constFirst());
    }
    const QByteArray log = readFile(logFile);
    const QStringList lines = QString::fromUtf8(log).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("\tpaso\tpaso 2/2 Envar Pass: correcta ")).size(), 2);
    // The password masked in both columns, never in clear.
    QCOMPARE(lines.filter(QStringLiteral("[187][FS]******[ETX]")).size(), 2);
    QCOMPARE(lines.filter(QStringLiteral(" BB 1C ** ** ** ** ** ** 03 ")).size(), 2);
    QVERIFY(!log.contains("s3cr3t"));
    QVERIFY(!log.contains("73 33 63 72 33 74"));
}

void TestSequenceRecords::outputThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("sends");

    QTest::newRow("standard output on a full disk")
        << QStringLiteral("full") << QStringLiteral("no se pudo escribir en la salida estándar")
        << true;
    QTest::newRow("standard output closed")
        << QStringLiteral("closed")
        << QStringLiteral("la salida estándar está cerrada: el resultado no tiene dónde "
                          "escribirse; no se envía nada")
        << false;
    QTest::newRow("--junit in a missing folder")
        << QStringLiteral("junit") << QStringLiteral("no se pudo escribir el informe JUnit ")
        << true;
    QTest::newRow("--log in a missing folder")
        << QStringLiteral("log") << QStringLiteral("no se pudo abrir el registro ") << true;
    QTest::newRow("[log] directory not absolute")
        << QStringLiteral("relative")
        << QStringLiteral("La variable de entorno FISCAL_CONSOLE_LOG_DIR no es válida: "
                          "\"registro\" (se espera la ruta absoluta de una carpeta). No se envía "
                          "nada.")
        << false;
}

void TestSequenceRecords::outputThatCannotBeWritten()
{
    QFETCH(QString, what);
    QFETCH(QString, said);
    QFETCH(bool, sends);
    QVERIFY(m_printer->start(m_ports));
    const QString file = write(QStringLiteral("dos.txt"), "Lee Reloj\tY\nCortar Papel\tK\n");
    QStringList arguments{"--sequence", file};
    SequenceProgram::Options options;
    const QString missing = path(QStringLiteral("no-such-folder/x"));
    if (what == QStringLiteral("full"))
        options.outputFile = QStringLiteral("/dev/full");
    else if (what == QStringLiteral("closed"))
        options.inChild = [] { ::close(STDOUT_FILENO); };
    else if (what == QStringLiteral("junit"))
        arguments << "--junit" << missing;
    else if (what == QStringLiteral("log"))
        arguments << "--log" << missing;
    else
        options.extra.insert(QStringLiteral("FISCAL_CONSOLE_LOG_DIR"), QStringLiteral("registro"));
    const ProgramRun run = m_program->run(arguments, options);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QStringLiteral("fiscal-console: ") + said), qPrintable(run.err));
    if (!sends) {
        // Refused before the port was opened, and the program has ended: nothing can come.
        QCOMPARE(m_printer->received(), QStringList());
    } else {
        QTRY_VERIFY(!m_printer->received().isEmpty());
    }
}

QTEST_MAIN(TestSequenceRecords)
#include "test_sequence_records.moc"
