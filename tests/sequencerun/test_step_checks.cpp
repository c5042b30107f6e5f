// The checks on a reply and the values carried between steps, as pure functions: a reply's
// fields, each check's verdict text, how late is "lenta", what "guardar" keeps and how "{nombre}"
// goes into a payload byte for byte; and the verdict texts of the new verdicts.

#include "link/frame.h"
#include "sequencerun/sequenceresult.h"
#include "sequencerun/stepchecks.h"
#include "sequences/sequencefile.h"
#include "support/notation.h"

#include <QTest>

using fiscal::ReplyCheck;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ReplyCheck)

namespace {

using Fields = QList<QByteArray>;

// The check as a file line gives it, so that the table reads like the file.
ReplyCheck check(const char *option)
{
    const fiscal::ParseResult read =
        fiscal::parseSequence(QByteArray("A\t9\t") + option + QByteArray("\n"));
    if (!read.ok() || read.steps.size() != 1 || read.steps[0].checks.size() != 1)
        qFatal("not one check: %s", option);
    return read.steps[0].checks[0];
}

const QByteArray kReporteX =
    fiscal::buildFrame(35, wire("0600<FS>0000<FS>X<FS>0012<FS>00000123<FS><xE9>t<FS><FS>2403"));

} // namespace

class TestStepChecks final : public QObject {
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void checks_data();
    void checks();
    void firstFailure();
    void slow();
    void captures();
    void values_data();
    void values();
    void secretAfterTheValues();
    void verdictTexts_data();
    void verdictTexts();
};

void TestStepChecks::fields_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Fields>("fields");

    QTest::newRow("a report") << kReporteX << Fields{"0600",     "0000",  "X", "0012",
                                                     "00000123", "\xE9t", "",  "2403"};
    QTest::newRow("one field") << fiscal::buildFrame(40, "0600") << Fields{"0600"};
    QTest::newRow("an empty frame") << fiscal::buildFrame(40, {}) << Fields{""};
    QTest::newRow("FS as the sequence byte is not a separator")
        << fiscal::buildFrame(0x1C, wire("a<FS>b")) << Fields{"a", "b"};
    QTest::newRow("ETX as the sequence byte does not end it")
        << wire("<x02><x03>ab<x03>00AA") << Fields{"ab"};
    QTest::newRow("up to the first ETX")
        << wire("<x02>#a<FS>b<x03>c<FS>d<x03>") << Fields{"a", "b"};
    QTest::newRow("no STX") << wire("#a<FS>b<x03>") << Fields{};
    QTest::newRow("no ETX") << wire("<x02>#a<FS>b") << Fields{};
    QTest::newRow("nothing") << QByteArray() << Fields{};
}

void TestStepChecks::fields()
{
    QFETCH(QByteArray, reply);
    QFETCH(Fields, fields);
    QCOMPARE(fiscal::replyFields(reply), fields);
}

void TestStepChecks::checks_data()
{
    QTest::addColumn<ReplyCheck>("check");
    QTest::addColumn<QString>("failure");

    QTest::newRow("status as expected") << check("estado=0600") << QString();
    QTest::newRow("status otherwise")
        << check("estado=8004") << QStringLiteral("estado 0600, se esperaba 8004");
    QTest::newRow("error word as expected") << check("error=0000") << QString();
    QTest::newRow("error word otherwise")
        << check("error=8004") << QStringLiteral("error 0000, se esperaba 8004");
    QTest::newRow("a field as expected") << check("campo3=X") << QString();
    QTest::newRow("a field otherwise")
        << check("campo3=Z") << QStringLiteral("campo 3 «X», se esperaba «Z»");
    QTest::newRow("a field is compared whole")
        << check("campo4=001") << QStringLiteral("campo 4 «0012», se esperaba «001»");
    QTest::newRow("a byte above 127, as a token") << check("campo6=[233]t") << QString();
    QTest::newRow("a byte above 127 in the verdict")
        << check("campo6=et") << QStringLiteral("campo 6 «[233]t», se esperaba «et»");
    QTest::newRow("an empty field as expected") << check("campo7=") << QString();
    QTest::newRow("an empty field, something expected")
        << check("campo7=1") << QStringLiteral("campo 7 vacío, se esperaba «1»");
    QTest::newRow("a field expected empty")
        << check("campo3=") << QStringLiteral("campo 3 «X», se esperaba vacío");
    QTest::newRow("a field the reply lacks")
        << check("campo9=1")
        << QStringLiteral("campo 9 ausente (la respuesta tiene 8 campos), se esperaba «1»");
    QTest::newRow("an expression that matches") << check("campo5~^0+123$") << QString();
    QTest::newRow("an expression searched for anywhere") << check("campo5~12") << QString();
    QTest::newRow("an expression on the readable form")
        << check("campo6~^\\[233\\]t$") << QString();
    QTest::newRow("an expression that does not match")
        << check("campo3~^[0-9]+$")
        << QStringLiteral("campo 3 «X», se esperaba que cumpla ^[0-9]+$");
    QTest::newRow("an expression on a field the reply lacks")
        << check("campo12~.")
        << QStringLiteral(
               "campo 12 ausente (la respuesta tiene 8 campos), se esperaba que cumpla .");
    QTest::newRow("field 1 is the status") << check("campo1=0600") << QString();
}

void TestStepChecks::checks()
{
    QFETCH(ReplyCheck, check);
    QFETCH(QString, failure);
    QCOMPARE(fiscal::checkFailure(check, fiscal::replyFields(kReporteX)), failure);
}

void TestStepChecks::firstFailure()
{
    const Fields fields = fiscal::replyFields(fiscal::buildFrame(36, wire("0600<FS>8004")));
    QCOMPARE(fiscal::firstFailedCheck({}, fields), QString());
    QCOMPARE(fiscal::firstFailedCheck(
                 {check("estado=0600"), check("error=0000"), check("campo3=x")}, fields),
             QStringLiteral("error 8004, se esperaba 0000"));
    // A status that is missing altogether, and one too long to show whole.
    QCOMPARE(fiscal::checkFailure(check("error=0000"),
                                  fiscal::replyFields(fiscal::buildFrame(36, "0600"))),
             QStringLiteral("error ausente (la respuesta tiene 1 campo), se esperaba 0000"));
    const Fields longField{QByteArray(200, 'a')};
    QCOMPARE(fiscal::checkFailure(check("estado=0600"), longField),
             QStringLiteral("estado %1…, se esperaba 0600").arg(QString(80, u'a')));
}

void TestStepChecks::slow()
{
    QCOMPARE(fiscal::slowNote(1250ms, 1000ms), QStringLiteral("1250 ms, máximo 1000"));
    QCOMPARE(fiscal::slowNote(1000ms, 1000ms), QString());
    QCOMPARE(fiscal::slowNote(3ms, 1000ms), QString());
}

void TestStepChecks::captures()
{
    const Fields fields = fiscal::replyFields(kReporteX);
    const fiscal::CapturedValues kept = fiscal::captureValues(
        {{4, QStringLiteral("z")}, {6, QStringLiteral("raro")}, {7, QStringLiteral("vacío")}},
        fields);
    QCOMPARE(kept.problem, QString());
    QCOMPARE(kept.values, (QList<std::pair<QString, QByteArray>>{{QStringLiteral("z"), "0012"},
                                                                 {QStringLiteral("raro"), "\xE9t"},
                                                                 {QStringLiteral("vacío"), ""}}));

    const fiscal::CapturedValues lacking =
        fiscal::captureValues({{4, QStringLiteral("z")}, {9, QStringLiteral("serie")}}, fields);
    QCOMPARE(lacking.problem,
             QStringLiteral("campo 9 ausente (la respuesta tiene 8 campos): no se guarda {serie}"));
    QVERIFY(lacking.values.isEmpty());
}

void TestStepChecks::values_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("missing");

    QTest::newRow("no values") << QByteArray("A\t9[FS]X") << QByteArray("9\x1CX") << QString();
    QTest::newRow("at the end") << QByteArray("A\t8[FS]{serie}") << wire("8<FS>Z1<x00><xFF>[")
                                << QString();
    QTest::newRow("at the start, twice, side by side")
        << QByteArray("A\t{z}{serie}-{z}") << wire("0012Z1<x00><xFF>[-0012") << QString();
    QTest::newRow("an empty value") << QByteArray("A\ta{vacio}b") << QByteArray("ab") << QString();
    QTest::newRow("a value never kept")
        << QByteArray("A\t8[FS]{serie}{nada}") << QByteArray() << QStringLiteral("{nada}");
    QTest::newRow("names are told apart by case")
        << QByteArray("A\t{Serie}") << QByteArray() << QStringLiteral("{Serie}");
}

void TestStepChecks::values()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, payload);
    QFETCH(QString, missing);
    const fiscal::ParseResult read = fiscal::parseSequence(line);
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(read.error->message()));
    const fiscal::StepValues values{{QStringLiteral("serie"), wire("Z1<x00><xFF>[")},
                                    {QStringLiteral("z"), "0012"},
                                    {QStringLiteral("vacio"), {}}};
    const fiscal::FilledValues filled = fiscal::fillValues(read.steps[0], values);
    QCOMPARE(filled.payload, payload);
    QCOMPARE(filled.missing, missing);
}

void TestStepChecks::secretAfterTheValues()
{
    const fiscal::ParseResult read = fiscal::parseSequence("Envar Pass\t[187][FS]{p}[clave]\n");
    QVERIFY(read.ok());
    const fiscal::SequenceStep &step = read.steps[0];
    const fiscal::FilledValues values =
        fiscal::fillValues(step, {{QStringLiteral("p"), QByteArray("ab")}});
    const fiscal::FilledPayload filled = fiscal::fillSecret(step, values.payload, "s3cr3t");
    QCOMPARE(filled.payload, wire("<xBB><FS>abs3cr3t"));
    QCOMPARE(filled.maskLength, 6);
    // A step without the mark ignores the secret.
    const fiscal::SequenceStep plain = fiscal::parseSequence("A\t9\n").steps.value(0);
    QCOMPARE(fiscal::fillSecret(plain, "9", "s3cr3t").payload, QByteArray("9"));
    QCOMPARE(fiscal::fillSecret(plain, "9", "s3cr3t").maskLength, 0);
}

void TestStepChecks::verdictTexts_data()
{
    QTest::addColumn<fiscal::StepResult>("result");
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<QString>("line");

    fiscal::StepResult base;
    base.step = 2;
    base.steps = 5;
    base.caption = QStringLiteral("Serial");
    base.elapsed = 46ms;

    fiscal::StepResult failed = base;
    failed.verdict = fiscal::ReplyVerdict::CheckFailed;
    failed.note = QStringLiteral("error 8004, se esperaba 0000");
    QTest::newRow("a failed check") << failed << QStringLiteral("error 8004, se esperaba 0000")
                                    << QStringLiteral("paso 2/5 Serial: error 8004, se esperaba "
                                                      "0000 (46 ms)");
    fiscal::StepResult slow = base;
    slow.verdict = fiscal::ReplyVerdict::Slow;
    slow.elapsed = 1250ms;
    slow.note = QStringLiteral("1250 ms, máximo 1000");
    QTest::newRow("slow") << slow << QStringLiteral("lenta (1250 ms, máximo 1000)")
                          << QStringLiteral("paso 2/5 Serial: lenta (1250 ms, máximo 1000)");
    fiscal::StepResult missing = base;
    missing.elapsed.reset();
    missing.verdict = fiscal::ReplyVerdict::MissingValue;
    missing.note = QStringLiteral("falta {serie}");
    QTest::newRow("a value never kept")
        << missing << QStringLiteral("no enviado (falta {serie})")
        << QStringLiteral("paso 2/5 Serial: no enviado (falta {serie})");
    fiscal::StepResult inPart = base;
    inPart.elapsed.reset();
    inPart.verdict = fiscal::ReplyVerdict::SentInPart;
    inPart.note = QStringLiteral("15360 de 262154 bytes");
    QTest::newRow("sent in part")
        << inPart << QStringLiteral("enviado en parte (15360 de 262154 bytes)")
        << QStringLiteral("paso 2/5 Serial: enviado en parte (15360 de 262154 bytes)");
    fiscal::StepResult flow = base;
    flow.verdict = fiscal::ReplyVerdict::FlowFailed;
    flow.note = QStringLiteral("el servicio no respondió");
    QTest::newRow("the flow") << flow
                              << QStringLiteral("clave no obtenida (el servicio no respondió)")
                              << QStringLiteral("paso 2/5 Serial: clave no obtenida (el servicio "
                                                "no respondió)");
    fiscal::StepResult correct = base;
    correct.verdict = fiscal::ReplyVerdict::Correct;
    QTest::newRow("correct") << correct << QStringLiteral("correcta")
                             << QStringLiteral("paso 2/5 Serial: correcta 46 ms");
    fiscal::StepResult silent = base;
    silent.elapsed.reset();
    silent.verdict = fiscal::ReplyVerdict::NoReply;
    silent.note = QStringLiteral("nada en 3000 ms");
    QTest::newRow("no reply") << silent << QStringLiteral("sin respuesta (nada en 3000 ms)")
                              << QStringLiteral("paso 2/5 Serial: sin respuesta (nada en 3000 ms)");
}

void TestStepChecks::verdictTexts()
{
    QFETCH(fiscal::StepResult, result);
    QFETCH(QString, phrase);
    QFETCH(QString, line);
    QCOMPARE(fiscal::stepVerdictPhrase(result), phrase);
    QCOMPARE(fiscal::stepLine(result), line);
    QCOMPARE(fiscal::stepNotSent(result.verdict),
             result.verdict == fiscal::ReplyVerdict::MissingValue
                 || result.verdict == fiscal::ReplyVerdict::SentInPart);
}

QTEST_GUILESS_MAIN(TestStepChecks)
#include "test_step_checks.moc"
