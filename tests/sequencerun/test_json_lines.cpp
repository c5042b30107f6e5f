// The JSON Lines of a run: each step and the summary one object on one line, read back with
// QJsonDocument, with every key and its value.

#include "sequencerun/jsonlines.h"
#include "support/notation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using fiscal::ReplyVerdict;
using fiscal::StepResult;
using namespace std::chrono_literals;

namespace {

// Parses one line, or the expected text of a data row, into an object. QVERIFY returns without a
// value and so cannot be used here; qFatal stops the whole program instead. Because expected
// literals go through it too, a typo in one shows up as bad JSON rather than as a mismatch. The LF
// at the end of a line is plain whitespace to the parser.
QJsonObject parsed(const QByteArray &line)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("not a JSON object: %s (%s)", line.constData(), qPrintable(error.errorString()));
    return document.object();
}

} // namespace

class TestJsonLines final : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void summary_data();
    void summary();
};

void TestJsonLines::steps_data()
{
    QTest::addColumn<StepResult>("result");
    QTest::addColumn<QByteArray>("object");

    // The number of rounds is set to 3 but has no key of its own in the expected object: only the
    // current round, 2, is there.
    StepResult correct;
    correct.round = 2;
    correct.rounds = 3;
    correct.step = 1;
    correct.steps = 12;
    // The quotes and the ñ make the caption depend on proper escaping and UTF-8.
    correct.caption = QStringLiteral("Serial ñ \"1\"");
    correct.verdict = ReplyVerdict::Correct;
    correct.elapsed = 57ms;
    correct.sent = QStringLiteral("[STX][35][128][ETX]00A5");
    correct.reply = wire("<x02>#0600<FS>0000<FS>Z1<x03>02B1");
    // A captured value is raw bytes. Printable ones stay as they are, while the byte E9 and the
    // tab must come out by their decimal codes, as [233][9].
    correct.captured = {{QStringLiteral("serie"), "Z1"}, {QStringLiteral("raro"), "\xE9\t"}};
    QTest::newRow("correct, values kept")
        << correct
        << QByteArray(
               R"j({"step":1,"of":12,"round":2,"caption":"Serial ñ \"1\"","verdict":"correcta",)j"
               R"j("ok":true,"ms":57,"sent":"[STX][35][128][ETX]00A5",)j"
               R"j("reply":"[STX][35]0600[FS]0000[FS]Z1[ETX]02B1",)j"
               R"j("captured":{"raro":"[233][9]","serie":"Z1"}})j");

    // Left at their defaults, the step, the count of steps and the round each read 1, and an
    // elapsed time that was not set becomes null, not 0.
    StepResult silent;
    silent.caption = QStringLiteral("Cortar Papel");
    silent.verdict = ReplyVerdict::NoReply;
    silent.note = QStringLiteral("nada en 3000 ms");
    silent.sent = QStringLiteral("[STX][36]K[ETX]0090");
    // The raw strings need the delimiter j, because the verdict's text holds a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    QTest::newRow("no reply: no time")
        << silent
        << QByteArray(R"j({"step":1,"of":1,"round":1,"caption":"Cortar Papel",)j"
                      R"j("verdict":"sin respuesta (nada en 3000 ms)","ok":false,"ms":null,)j"
                      R"j("sent":"[STX][36]K[ETX]0090","reply":"","captured":{}})j");

    // Differs from the silent step in verdict, note and time only. For a failed check the note
    // alone is the verdict's text, without a prefix or parentheses.
    StepResult check = silent;
    check.verdict = ReplyVerdict::CheckFailed;
    check.note = QStringLiteral("error 8004, se esperaba 0000");
    check.elapsed = 46ms;
    QTest::newRow("a failed check")
        << check
        << QByteArray(R"j({"step":1,"of":1,"round":1,"caption":"Cortar Papel",)j"
                      R"j("verdict":"error 8004, se esperaba 0000","ok":false,"ms":46,)j"
                      R"j("sent":"[STX][36]K[ETX]0090","reply":"","captured":{}})j");

    // Copied from the silent step and not from the failed check, so the time stays unset and ms is
    // null. The cleared text must still appear as an empty string.
    StepResult missing = silent;
    missing.verdict = ReplyVerdict::MissingValue;
    missing.note = QStringLiteral("falta {serie}");
    missing.sent.clear();
    QTest::newRow("nothing sent")
        << missing
        << QByteArray(R"j({"step":1,"of":1,"round":1,"caption":"Cortar Papel",)j"
                      R"j("verdict":"no enviado (falta {serie})","ok":false,"ms":null,)j"
                      R"j("sent":"","reply":"","captured":{}})j");
}

void TestJsonLines::steps()
{
    QFETCH(StepResult, result);
    QFETCH(QByteArray, object);
    const QByteArray line = fiscal::jsonStepLine(result);
    // One line, ending in LF.
    QVERIFY(line.endsWith('\n'));
    // Together with the check above, this puts the only LF at the very end, so a reader may split
    // the output on LF.
    QCOMPARE(line.count('\n'), 1);
    const QJsonObject got = parsed(line);
    const QJsonObject expected = parsed(object);
    // Objects compare by key and value whatever the order of the keys, and a null value differs
    // from a missing key.
    QCOMPARE(got, expected);
    // QJsonObject gives its keys sorted, so this list is alphabetical and says nothing about the
    // order in which they are written.
    QCOMPARE(got.keys(), (QStringList{"caption", "captured", "ms", "of", "ok", "reply", "round",
                                      "sent", "step", "verdict"}));
}

void TestJsonLines::summary_data()
{
    QTest::addColumn<fiscal::RunSummary>("summary");
    QTest::addColumn<QByteArray>("object");

    // The untouched end and message stand for a completed run: "completa" and an empty text.
    fiscal::RunSummary done;
    done.total = 12;
    done.correct = 12;
    QTest::newRow("completed") << done
                               << QByteArray(R"j({"summary":"12 pasos: 12 correctos, 0 fallidos",)j"
                                             R"j("total":12,"correct":12,"failed":0,"notRun":0,)j"
                                             R"j("ok":true,"end":"completa","message":""})j");
    // The steps not run are never set here, they follow from the others: 5 - 1 - 1 = 3. With a
    // count of one the words turn singular, "1 correcto, 1 fallido".
    fiscal::RunSummary stopped;
    stopped.total = 5;
    stopped.correct = 1;
    stopped.failed = 1;
    stopped.end = fiscal::RunEnd::StoppedAtError;
    stopped.message = QStringLiteral("Detenida en el paso 2/5 (Serial): suma incorrecta.");
    QTest::newRow("stopped")
        << stopped
        << QByteArray(R"j({"summary":"5 pasos: 1 correcto, 1 fallido, 3 sin ejecutar","total":5,)j"
                      R"j("correct":1,"failed":1,"notRun":3,"ok":false,"end":"error",)j"
                      R"j("message":"Detenida en el paso 2/5 (Serial): suma incorrecta."})j");
}

void TestJsonLines::summary()
{
    QFETCH(fiscal::RunSummary, summary);
    QFETCH(QByteArray, object);
    const QByteArray line = fiscal::jsonSummaryLine(summary);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(parsed(line), parsed(object));

    // An end the caller gives, as a signal's.
    const QJsonObject interrupted = parsed(fiscal::jsonSummaryLine(
        summary, QStringLiteral("interrumpida"), QStringLiteral("interrumpida en el paso 3/5")));
    // The given end and message replace those of the summary in both rows, so even a run whose own
    // end reads "completa" is reported as interrupted.
    QCOMPARE(interrupted.value(QStringLiteral("end")).toString(), QStringLiteral("interrumpida"));
    QCOMPARE(interrupted.value(QStringLiteral("message")).toString(),
             QStringLiteral("interrumpida en el paso 3/5"));
}

QTEST_GUILESS_MAIN(TestJsonLines)
#include "test_json_lines.moc"
