// Running a sequence through the real link against the printer stand-in: fresh sequence bytes
// and the same payloads, each of the stand-in's faults on the right step with the right
// verdict, the password filled in and never shown, stopping at an error, on request, when the
// password is missing, and when the application goes away; the lines and the summary; where a
// reply ends.

#include "link/eventwait.h"
#include "link/frame.h"
#include "link/pause.h"
#include "link/printerlink.h"
#include "link/seriallink.h"
#include "link/textholder.h"
#include "link/traffic.h"
#include "sequencerun/sequencerun.h"
#include "support/notation.h"
#include "support/printerstandin.h"
#include "support/pseudoterminal.h"
#include "support/recording.h"
#include "support/writefailure.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

using fiscal::ReplyVerdict;
using fiscal::RunEnd;
using fiscal::SequenceStep;
using fiscal::StepResult;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ReplyVerdict)

namespace {

// The send's pause as the program keeps it, shortened: the event loop runs through it.
class LoopPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        // The full duration is recorded although less is waited, so tests can compare with the
        // pause the link asked for.
        pauses.append(duration.count());
        // 900 ms becomes 100 ms.
        fiscal::waitUntil(duration / 9, {});
    }
    QList<long long> pauses;
};

SequenceStep step(const QString &caption, const QByteArray &payload)
{
    SequenceStep s;
    s.caption = caption;
    s.payload = payload;
    return s;
}

// One of each verdict against the stand-in's faults, as in the README.
QList<SequenceStep> fiveSteps()
{
    return {step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
            step(QStringLiteral("Serial"), wire("<x80>")), step(QStringLiteral("Lee Reloj"), "Y"),
            step(QStringLiteral("Cortar Papel"), "K"),
            step(QStringLiteral("Estatus Fiscal"), wire("8<FS>N"))};
}

// The readable frame the stand-in logs for a payload, without its sequence byte and checksum.
QString payloadOf(const QString &loggedFrame)
{
    // The sequence byte shows either as a number in brackets or as one plain character. The
    // checksum takes four digits or more because a large sum needs five. A frame that does not fit
    // gives an empty payload.
    static const QRegularExpression frame(
        QStringLiteral("^\\[STX\\](?:\\[\\d+\\]|[^\\[])(.*)\\[ETX\\][0-9A-F]{4,}$"));
    return frame.match(loggedFrame).captured(1);
}

// Returns the byte as a number in either notation: after the five characters of [STX], [128] gives
// 128 and # gives 35. Something must follow [STX], since front() needs a character.
int sequenceOf(const QString &loggedFrame)
{
    const QString after = loggedFrame.mid(5);
    return after.startsWith(QLatin1Char('[')) ? after.mid(1, after.indexOf(']') - 1).toInt()
                                              : after.front().unicode();
}

} // namespace

class TestSequenceRun final : public QObject {
    Q_OBJECT

private slots:
    void replyLength_data();
    void replyLength();
    void lines_data();
    void lines();

    void init();
    void cleanup();

    void faultsGetTheirVerdicts_data();
    void faultsGetTheirVerdicts();
    void stopsAtTheFirstError();
    void repeatsWithFreshSequenceBytes();
    void passwordIsFilledAndMasked();
    void emptyPasswordStopsBeforeItsStep();
    void unframedStepIsWrittenAsItIs();
    void stopRequestEndsBetweenSteps();
    void quittingEndsAtOnce();
    void closedPortIsNotSent();
    void portGoingEndsTheWait_data();
    void portGoingEndsTheWait();
    void aFloodedReplySaysWhatWasLost();
    void aStepCutByTheTimeOut();

    void optionsJudgeTheReply_data();
    void optionsJudgeTheReply();
    void failedCheckStopsTheRun();
    void valuesReachTheNextFrame();
    void missingValueSendsNothing();
    void valuesCarryOverRounds();
    void secretUnframedNeverInClear();
    void otherSendDuringTheWait();
    void passwordFlow_data();
    void passwordFlow();

private:
    bool startPrinter(const QStringList &options = {});
    fiscal::RunSummary run(const QList<SequenceStep> &steps, fiscal::SequenceOptions options = {});

    QTemporaryDir m_ports;
    std::unique_ptr<PrinterStandIn> m_printer;
    RecordingReporter m_reporter;
    LoopPause m_pause;
    std::unique_ptr<fiscal::SerialLink> m_serial;
    fiscal::StringHolder m_edenvio;
    fiscal::StringHolder m_respuesta;
    std::unique_ptr<fiscal::PrinterLink> m_link;
    QList<StepResult> m_results;
    // Hooks a test may set for its own run.
    std::function<fiscal::StepPassword(const SequenceStep &)> m_password;
    std::function<void()> m_between;
    std::function<bool()> m_quitting;
    QList<QByteArray> m_unframed;
    // Set up of the run's optional parts, before it starts.
    std::function<void(fiscal::SequenceRun &)> m_setUp;
    fiscal::SequenceRun *m_run = nullptr;
};

// A length of 0 means the reply is not complete and reading must go on; any other value is where
// it ends, counted from the first byte.
void TestSequenceRun::replyLength_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<qsizetype>("length");

    const QByteArray x = fiscal::buildFrame(35, wire("0600<FS>0000<FS>X"));
    QTest::newRow("nothing") << QByteArray() << qsizetype(0);
    QTest::newRow("whole frame") << x << x.size();
    // The STX of a following frame is not counted as part of this reply.
    QTest::newRow("frame and more") << x + "\x02" << x.size();
    QTest::newRow("checksum cut") << x.chopped(1) << qsizetype(0);
    QTest::newRow("up to ETX") << x.left(x.indexOf('\x03') + 1) << qsizetype(0);
    QTest::newRow("no ETX yet") << x.left(5) << qsizetype(0);
    // ETX, one digit, then Z: the reply ends with the offending character, three past the index of
    // ETX, instead of waiting for digits that will not come.
    QTest::newRow("non-hex in checksum")
        << x.left(x.indexOf('\x03') + 2) + "Z" << x.indexOf('\x03') + 3;
    // Not the sequence byte: ETX right after STX does not end a frame.
    const QByteArray etxAsSequence = wire("<x02><x03>ab<x03>") + "00AA";
    // The search for ETX starts behind the sequence byte. The digits 00AA are not the sum of these
    // bytes, which shows that the length does not depend on a correct checksum.
    QTest::newRow("ETX as sequence byte") << etxAsSequence << etxAsSequence.size();
    // Without an STX there is no checksum to wait for: two bytes, 19 characters of text and the
    // ETX make 22.
    QTest::newRow("garbage up to ETX")
        << QByteArray("\xFF\xFE ruido en la linea \x03") << qsizetype(22);
    QTest::newRow("garbage without ETX") << QByteArray("\xFF\xFE ruido") << qsizetype(0);
    // A sum past FFFF takes five digits, and the reply ends only after the fifth.
    const QByteArray big = fiscal::buildFrame(40, QByteArray(300, char(0xF0)));
    // Makes sure the sample does what its row claims: the payload alone sums to 300 × 240 = 72000,
    // hex 11940. The search from index 2 skips the sequence byte.
    QCOMPARE(fiscal::checksumText(big.left(big.indexOf('\x03', 2) + 1)).size(), 5);
    QTest::newRow("five digits") << big << big.size();
    // Four digits have come, but the sum of the bytes needs five, so the end cannot be fixed at
    // four digits.
    QTest::newRow("five digits, fourth come") << big.chopped(1) << qsizetype(0);
}

void TestSequenceRun::replyLength()
{
    QFETCH(QByteArray, received);
    QFETCH(qsizetype, length);
    QCOMPARE(fiscal::replyLength(received), length);
}

void TestSequenceRun::lines_data()
{
    QTest::addColumn<StepResult>("result");
    QTest::addColumn<QString>("line");

    StepResult correct;
    correct.step = 3;
    correct.steps = 12;
    correct.caption = QStringLiteral("Reporte X");
    correct.verdict = ReplyVerdict::Correct;
    correct.elapsed = 137ms;
    QTest::newRow("correcta") << correct << QStringLiteral("paso 3/12 Reporte X: correcta 137 ms");

    StepResult round = correct;
    round.round = 2;
    round.rounds = 3;
    round.verdict = ReplyVerdict::WrongChecksum;
    QTest::newRow("second round") << round
                                  << QStringLiteral(
                                         "vuelta 2/3, paso 3/12 Reporte X: suma incorrecta 137 ms");

    StepResult silent = correct;
    silent.verdict = ReplyVerdict::NoReply;
    silent.elapsed.reset();
    silent.note = QStringLiteral("nada en 3000 ms");
    QTest::newRow("sin respuesta")
        << silent << QStringLiteral("paso 3/12 Reporte X: sin respuesta (nada en 3000 ms)");

    StepResult unsent = silent;
    unsent.verdict = ReplyVerdict::NotSent;
    unsent.note = QStringLiteral("sin clave");
    QTest::newRow("no enviado") << unsent
                                << QStringLiteral("paso 3/12 Reporte X: no enviado (sin clave)");

    for (const auto &[verdict, text] :
         {std::pair{ReplyVerdict::OtherSequenceByte, "secuencia distinta"},
          std::pair{ReplyVerdict::NotFramed, "sin formato de trama"}}) {
        StepResult other = correct;
        other.verdict = verdict;
        QTest::newRow(text) << other << QStringLiteral("paso 3/12 Reporte X: %1 137 ms").arg(text);
    }
}

void TestSequenceRun::lines()
{
    QFETCH(StepResult, result);
    QFETCH(QString, line);
    QCOMPARE(fiscal::stepLine(result), line);

    // The fetched result is a local copy, so giving it a reply here leaves the table alone. The
    // reply follows the line after a tab, in the same notation as the traffic.
    result.reply = wire("<x02>5<x80><x03>");
    QCOMPARE(fiscal::resultLineWithReply(result), line + QStringLiteral("\t[STX]5[128][ETX]"));

    fiscal::RunSummary summary;
    summary.total = 12;
    summary.correct = 12;
    QCOMPARE(fiscal::summaryLine(summary), QStringLiteral("12 pasos: 12 correctos, 0 fallidos"));
    summary.correct = 1;
    summary.failed = 1;
    // 12 - 1 - 1 leaves ten not run, a part that is dropped when it is zero. One is singular, and
    // zero takes the plural.
    QCOMPARE(fiscal::summaryLine(summary),
             QStringLiteral("12 pasos: 1 correcto, 1 fallido, 10 sin ejecutar"));
    summary.total = 1;
    summary.failed = 0;
    QCOMPARE(fiscal::summaryLine(summary), QStringLiteral("1 paso: 1 correcto, 0 fallidos"));
}

void TestSequenceRun::init()
{
    QVERIFY(m_ports.isValid());
    m_results.clear();
    m_unframed.clear();
    m_password = {};
    m_between = {};
    m_quitting = {};
    m_setUp = {};
    m_pause.pauses.clear();
    m_reporter.messages.clear();
    m_serial = std::make_unique<fiscal::SerialLink>(m_reporter);
    m_link = std::make_unique<fiscal::PrinterLink>(*m_serial, m_edenvio, m_respuesta, m_pause);
}

void TestSequenceRun::cleanup()
{
    m_link.reset();
    m_serial.reset();
    m_printer.reset();
}

bool TestSequenceRun::startPrinter(const QStringList &options)
{
    m_printer = std::make_unique<PrinterStandIn>();
    if (!m_printer->start(m_ports.path(), options))
        return false;
    m_serial->OpenPort(m_printer->link());
    return m_serial->isOpen();
}

fiscal::RunSummary TestSequenceRun::run(const QList<SequenceStep> &steps,
                                        fiscal::SequenceOptions options)
{
    fiscal::SequenceRun sequence({*m_link, *m_serial,
                                  [this](const QByteArray &bytes) {
                                      m_unframed.append(bytes);
                                      return m_serial->WritePort(bytes)
                                             == std::uint32_t(bytes.size());
                                  },
                                  [this] { return m_quitting && m_quitting(); }},
                                 {{},
                                  m_password,
                                  [this](const StepResult &result) { m_results.append(result); },
                                  [this] {
                                      if (m_between)
                                          m_between();
                                  }});
    m_run = &sequence;
    if (m_setUp)
        m_setUp(sequence);
    const fiscal::RunSummary summary = sequence.run(steps, options);
    m_run = nullptr;
    return summary;
}

// Steps from the lines of a file, as a user writes them.
QList<SequenceStep> fileSteps(const QByteArray &lines)
{
    const fiscal::ParseResult read = fiscal::parseSequence(lines);
    if (!read.ok())
        qFatal("%s", qPrintable(read.error->message()));
    return read.steps;
}

// A printer that answers with a flood: the port keeps what its queue holds, the step is judged
// on that and says how many bytes the port dropped.
void TestSequenceRun::aFloodedReplySaysWhatWasLost()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    m_serial->OpenPort(printer.devicePath());
    QVERIFY(m_serial->isOpen());
    constexpr qsizetype kFlood = qsizetype(4) * 1024 * 1024;
    std::atomic<bool> done{false};
    std::thread flooding([&printer, &done] {
        // The frame first, then a reply that never ends.
        if (printer.read(5).size() == 5)
            printer.send(QByteArray(1, '\x02') + QByteArray(kFlood, 'F'));
        done = true;
    });
    SequenceStep flooded = step(QStringLiteral("Lee Reloj"), "Y");
    flooded.timeout = 1500ms;
    const fiscal::RunSummary summary = run({flooded});
    // The line takes the rest of the flood only while the port reads it.
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    flooding.join();
    QCOMPARE(summary.failed, 1);
    QCOMPARE(m_results.size(), 1);
    const StepResult &result = m_results[0];
    QCOMPARE(result.verdict, ReplyVerdict::NotFramed);
    static const QRegularExpression note(
        QStringLiteral("^se perdieron (\\d+) bytes en el puerto$"));
    const QRegularExpressionMatch lost = note.match(result.note);
    QVERIFY2(lost.hasMatch(), qPrintable(result.note));
    QVERIFY(lost.captured(1).toLongLong() > 0);
    QVERIFY2(fiscal::stepLine(result).startsWith("paso 1/1 Lee Reloj: sin formato de trama "),
             qPrintable(fiscal::stepLine(result)));
}

// A step longer than the line takes in 100 ms while the printer reads nothing: "enviado en
// parte" with how much left, never "no enviado", and the run stops there.
void TestSequenceRun::aStepCutByTheTimeOut()
{
    PseudoTerminal printer;
    QVERIFY(printer.isValid());
    m_serial->OpenPort(printer.devicePath());
    QVERIFY(m_serial->isOpen());
    const QList<SequenceStep> steps{step(QStringLiteral("Logo"), QByteArray(256 * 1024, 'L')),
                                    step(QStringLiteral("Lee Reloj"), "Y")};
    fiscal::SequenceOptions options;
    options.keepGoing = true;
    const fiscal::RunSummary summary = run(steps, options);
    QCOMPARE(m_results.size(), 1);
    const StepResult &result = m_results[0];
    QCOMPARE(result.verdict, ReplyVerdict::SentInPart);
    // What was being written is shown, as "Enviado" shows it.
    QVERIFY(result.sent.startsWith(QStringLiteral("[STX]")));
    const fiscal::WriteOutcome &write = m_serial->lastWrite();
    QVERIFY(write.left > 0 && write.left < write.total);
    QCOMPARE(fiscal::stepLine(result),
             QStringLiteral("paso 1/2 Logo: enviado en parte (%1 de %2 bytes)")
                 .arg(write.left)
                 .arg(write.total));
    QCOMPARE(summary.end, RunEnd::StoppedAtError);
    QCOMPARE(summary.notRun(), 1);
    QCOMPARE(m_reporter.messages, QStringList{writeFailedInPart(write.left, write.total)});
}

void TestSequenceRun::faultsGetTheirVerdicts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<ReplyVerdict>>("verdicts");

    // Every n-th frame: of five, n and 2n.
    const auto correctBut = [](int every, ReplyVerdict verdict) {
        QList<ReplyVerdict> verdicts(5, ReplyVerdict::Correct);
        for (int frame = every; frame <= 5; frame += every)
            verdicts[frame - 1] = verdict;
        return verdicts;
    };
    QTest::newRow("no fault") << QStringList() << QList<ReplyVerdict>(5, ReplyVerdict::Correct);
    QTest::newRow("checksum") << QStringList{"--fault-checksum", "2"}
                              << correctBut(2, ReplyVerdict::WrongChecksum);
    QTest::newRow("sequence") << QStringList{"--fault-sequence", "3"}
                              << correctBut(3, ReplyVerdict::OtherSequenceByte);
    QTest::newRow("silent") << QStringList{"--fault-silent", "4"}
                            << correctBut(4, ReplyVerdict::NoReply);
    QTest::newRow("garbage") << QStringList{"--fault-garbage", "5"}
                             << correctBut(5, ReplyVerdict::NotFramed);
    QTest::newRow("all four") << QStringList{"--fault-checksum", "2", "--fault-sequence", "3",
                                             "--fault-silent",   "4", "--fault-garbage",  "5"}
                              << QList<ReplyVerdict>{
                                     ReplyVerdict::Correct, ReplyVerdict::WrongChecksum,
                                     ReplyVerdict::OtherSequenceByte, ReplyVerdict::NoReply,
                                     ReplyVerdict::NotFramed};
}

void TestSequenceRun::faultsGetTheirVerdicts()
{
    QFETCH(QStringList, options);
    QFETCH(QList<ReplyVerdict>, verdicts);
    QVERIFY(startPrinter(options));

    fiscal::SequenceOptions keepGoing;
    keepGoing.keepGoing = true;
    keepGoing.timeout = 1500ms;
    const QList<SequenceStep> steps = fiveSteps();
    const fiscal::RunSummary summary = run(steps, keepGoing);

    QCOMPARE(m_results.size(), 5);
    QList<ReplyVerdict> got;
    for (const StepResult &result : std::as_const(m_results))
        got.append(result.verdict);
    QCOMPARE(got, verdicts);
    const auto correct = qsizetype(verdicts.count(ReplyVerdict::Correct));
    QCOMPARE(summary.total, 5);
    QCOMPARE(summary.correct, correct);
    QCOMPARE(summary.failed, 5 - correct);
    QCOMPARE(summary.end, RunEnd::Completed);
    QCOMPARE(summary.allCorrect(), correct == 5);

    // The same payloads reached the printer, each in a frame of its own sequence byte.
    QTRY_COMPARE(m_printer->received().size(), 5);
    const QStringList frames = m_printer->received();
    for (qsizetype i = 0; i < 5; ++i) {
        QCOMPARE(payloadOf(frames[i]), fiscal::RenderTraffic(steps[i].payload));
        if (i > 0)
            QVERIFY(sequenceOf(frames[i]) != sequenceOf(frames[i - 1]));
    }
    QCOMPARE(m_pause.pauses, QList<long long>(5, 900));
    for (const StepResult &result : std::as_const(m_results)) {
        qInfo("%s", qPrintable(fiscal::stepLine(result)));
        QCOMPARE(result.caption, steps[result.step - 1].caption);
        QCOMPARE(result.elapsed.has_value(), result.verdict != ReplyVerdict::NoReply);
        if (result.verdict == ReplyVerdict::Correct)
            QCOMPARE(fiscal::replyLength(result.reply), result.reply.size());
        if (result.verdict == ReplyVerdict::NoReply) {
            QVERIFY(result.reply.isEmpty());
            QCOMPARE(result.note, QStringLiteral("nada en 1500 ms"));
        }
    }
    // What came shows in "Recibido" as a button's reply does.
    QVERIFY(m_respuesta.text().contains(fiscal::RenderTraffic(m_results.last().reply)));
}

void TestSequenceRun::stopsAtTheFirstError()
{
    QVERIFY(startPrinter({"--fault-sequence", "3"}));
    const fiscal::RunSummary summary = run(fiveSteps());
    QCOMPARE(m_results.size(), 3);
    QCOMPARE(m_results.last().verdict, ReplyVerdict::OtherSequenceByte);
    QCOMPARE(summary.end, RunEnd::StoppedAtError);
    QCOMPARE(summary.correct, 2);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.notRun(), 2);
    QCOMPARE(summary.message,
             QStringLiteral("Detenida en el paso 3/5 (Lee Reloj): secuencia distinta."));
    QCOMPARE(m_printer->received().size(), 3);
}

void TestSequenceRun::repeatsWithFreshSequenceBytes()
{
    QVERIFY(startPrinter());
    fiscal::SequenceOptions three;
    three.repeat = 3;
    const QList<SequenceStep> steps{step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
                                    step(QStringLiteral("Lee Reloj"), "Y")};
    const fiscal::RunSummary summary = run(steps, three);
    QCOMPARE(summary.total, 6);
    QCOMPARE(summary.correct, 6);
    QCOMPARE(summary.end, RunEnd::Completed);
    QCOMPARE(m_results.size(), 6);
    // Result 4 is the fifth of 3 × 2, so it is step 1 of round 3. The comparison stops after 26
    // characters, ahead of the time, which varies.
    QCOMPARE(fiscal::stepLine(m_results[4]).left(26), QStringLiteral("vuelta 3/3, paso 1/2 Repor"));
    QTRY_COMPARE(m_printer->received().size(), 6);
    const QStringList frames = m_printer->received();
    for (qsizetype i = 0; i < 6; ++i) {
        // With two steps per round, i % 2 leads from the frame back to its step.
        QCOMPARE(payloadOf(frames[i]), fiscal::RenderTraffic(steps[i % 2].payload));
        if (i > 0)
            QVERIFY(sequenceOf(frames[i]) != sequenceOf(frames[i - 1]));
    }
}

void TestSequenceRun::passwordIsFilledAndMasked()
{
    QVERIFY(startPrinter());
    // The payload ends with the separator; the password is added behind it when the step is sent.
    SequenceStep handOver = step(QStringLiteral("Envar Pass"), wire("<xBB><FS>"));
    handOver.password = true;
    QList<const SequenceStep *> asked;
    m_password = [&](const SequenceStep &s) {
        asked.append(&s);
        return fiscal::StepPassword{"s3cr3t", {}};
    };
    const fiscal::RunSummary summary = run({handOver});
    // One step must ask for its password once, with no second request for the echo or the log.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(summary.correct, 1);
    // The printer got the password (its log masks it, the checksum is that of the real bytes);
    // the echo shows it masked.
    QTRY_COMPARE(m_printer->received().size(), 1);
    const QString logged = m_printer->received().constFirst();
    QCOMPARE(payloadOf(logged), QStringLiteral("[187][FS]******"));
    // The log hides the password, so its arrival is proved by the checksum: a frame built here
    // with the logged sequence byte and the real password must end in the same four digits.
    QVERIFY2(logged.endsWith(QString::fromLatin1(
                 fiscal::buildFrame(sequenceOf(logged), wire("<xBB><FS>s3cr3t")).right(4))),
             qPrintable(logged));
    QVERIFY2(m_edenvio.text().contains(QStringLiteral("[187][FS]******[ETX]")),
             qPrintable(m_edenvio.text()));
    QVERIFY(!fiscal::stepLine(m_results.constFirst()).contains(QStringLiteral("s3cr3t")));
}

void TestSequenceRun::emptyPasswordStopsBeforeItsStep()
{
    QVERIFY(startPrinter());
    SequenceStep handOver = step(QStringLiteral("Envar Pass"), wire("<xBB><FS>"));
    handOver.password = true;
    m_password = [](const SequenceStep &) {
        return fiscal::StepPassword{{}, QStringLiteral("el campo PASSWORD está vacío")};
    };
    const fiscal::RunSummary summary = run({step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T")),
                                            handOver, step(QStringLiteral("Lee Reloj"), "Y")},
                                           {1, true});
    QCOMPARE(summary.end, RunEnd::NoPassword);
    QCOMPARE(summary.message,
             QStringLiteral("Detenida antes del paso 2/3 (Envar Pass): el campo PASSWORD está "
                            "vacío."));
    QCOMPARE(m_results.size(), 2);
    QCOMPARE(fiscal::stepLine(m_results[1]),
             QStringLiteral("paso 2/3 Envar Pass: no enviado (sin clave: el campo PASSWORD "
                            "está vacío)"));
    QCOMPARE(summary.correct, 1);
    QCOMPARE(summary.failed, 1);
    QCOMPARE(summary.notRun(), 1);
    // Only the first step reached the printer.
    QTRY_COMPARE(m_printer->received().size(), 1);
}

void TestSequenceRun::unframedStepIsWrittenAsItIs()
{
    QVERIFY(startPrinter());
    SequenceStep ints = step(QStringLiteral("INT S"), "SS");
    ints.framed = false;
    const fiscal::RunSummary summary =
        run({ints, step(QStringLiteral("Reporte X"), wire("9<FS>X<FS>T"))});
    // The unframed step gets no reply to judge, so a complete write is enough to count as correct.
    QCOMPARE(summary.correct, 2);
    QCOMPARE(m_unframed, QList<QByteArray>{"SS"});
    // No pause after it, and no wait for a reply the printer never gives.
    QCOMPARE(m_pause.pauses, QList<long long>{900});
    // No reply means no time, so the line ends at the verdict.
    QCOMPARE(fiscal::stepLine(m_results.constFirst()), QStringLiteral("paso 1/2 INT S: correcta"));
    QTRY_VERIFY(m_printer->lines().filter(QStringLiteral("INT S")).size() == 1);
}

void TestSequenceRun::stopRequestEndsBetweenSteps()
{
    QVERIFY(startPrinter());
    m_between = [this] {
        // The hook runs between steps. Asking after two results means that the third step is never
        // sent and, since nothing failed, the failed count stays out of it.
        if (m_results.size() == 2)
            m_run->requestStop();
    };
    const fiscal::RunSummary summary = run(fiveSteps());
    QCOMPARE(summary.end, RunEnd::StoppedByRequest);
    QCOMPARE(m_results.size(), 2);
    QCOMPARE(summary.correct, 2);
    QCOMPARE(summary.notRun(), 3);
    QCOMPARE(summary.message,
             QStringLiteral("Detenida por el operador antes del paso 3/5 (Lee Reloj)."));
}

void TestSequenceRun::quittingEndsAtOnce()
{
    QVERIFY(startPrinter({"--fault-silent", "1"}));
    // The application goes away while the first step waits for a reply that never comes.
    bool closing = false;
    m_quitting = [&] { return closing; };
    // Fires from the event loop that the waiting step keeps running; the shortened pause of 100 ms
    // is over by then.
    QTimer::singleShot(300ms, [&] { closing = true; });
    fiscal::SequenceOptions longWait;
    // Ten minutes, so the test can only end in reasonable time if quitting breaks the wait.
    longWait.timeout = 600'000ms;
    const fiscal::RunSummary summary = run(fiveSteps(), longWait);
    QCOMPARE(summary.end, RunEnd::Quitting);
    // The step that was cut short gets no result, and the summary carries no message for the
    // operator.
    QVERIFY(m_results.isEmpty());
    QCOMPARE(summary.message, QString());
    QTRY_COMPARE(m_printer->received().size(), 1);
    // The link is as it was: no observer of the run is left behind.
    QCOMPARE(m_link->trafficObserver(), nullptr);
}

void TestSequenceRun::closedPortIsNotSent()
{
    QVERIFY(startPrinter());
    m_serial->ClosePort();
    fiscal::SequenceOptions keepGoing;
    keepGoing.keepGoing = true;
    const fiscal::RunSummary summary = run(fiveSteps(), keepGoing);
    // Nothing after a failed write can reach the printer: the run stops there.
    QCOMPARE(m_results.size(), 1);
    QCOMPARE(fiscal::stepLine(m_results.constFirst()),
             QStringLiteral("paso 1/5 Reporte X: no enviado (el puerto está cerrado)"));
    QCOMPARE(summary.end, RunEnd::StoppedAtError);
    QCOMPARE(m_reporter.messages, QStringList{kWriteFailedPortClosed});
}

void TestSequenceRun::portGoingEndsTheWait_data()
{
    QTest::addColumn<bool>("deviceGoes");
    QTest::addColumn<QString>("line");
    QTest::newRow("the device goes away")
        << true
        << QStringLiteral("paso 1/5 Reporte X: sin respuesta (el dispositivo se desconectó)");
    QTest::newRow("the port is closed")
        << false << QStringLiteral("paso 1/5 Reporte X: sin respuesta (el puerto se cerró)");
}

// The printer took the frame and will never answer; while the step waits (ten minutes, as its
// time-out says) the device goes away or the operator closes the port: the wait ends at once.
void TestSequenceRun::portGoingEndsTheWait()
{
    QFETCH(bool, deviceGoes);
    QFETCH(QString, line);
    QVERIFY(startPrinter({"--fault-silent", "1"}));
    QTimer watch;
    watch.setInterval(5ms);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (m_printer->received().isEmpty())
            return;
        // Stopped first, so that the port is taken away only once.
        watch.stop();
        if (deviceGoes)
            m_printer->stop();
        else
            m_serial->ClosePort();
    });
    watch.start();
    fiscal::SequenceOptions longWait;
    longWait.timeout = 600'000ms;
    const fiscal::RunSummary summary = run(fiveSteps(), longWait);
    QCOMPARE(m_results.size(), 1);
    // The note tells the two causes apart, though both end in the verdict for no reply.
    QCOMPARE(fiscal::stepLine(m_results.constFirst()), line);
    QCOMPARE(summary.end, RunEnd::StoppedAtError);
    // Holds in both rows: when the device disappears, the port ends up closed without the test
    // calling ClosePort().
    QVERIFY(!m_serial->isOpen());
}

// Each line as the run printed it, with the milliseconds of a reply left out: "N ms".
QStringList linesWithoutTimes(const QList<StepResult> &results)
{
    static const QRegularExpression times(QStringLiteral("\\b\\d+ ms\\b"));
    QStringList lines;
    for (const StepResult &result : results)
        lines.append(fiscal::stepLine(result).replace(times, QStringLiteral("N ms")));
    return lines;
}

void TestSequenceRun::optionsJudgeTheReply_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("lines");

    // The stand-in answers Reporte X with 0600, 0000, X, the next Z number, two document
    // numbers, the date and the time; a command it does not know with 0600 and 8004.
    QTest::newRow("every check passes")
        << QByteArray("Reporte X\t9[FS]X[FS]T\testado=0600\terror=0000\tcampo3=X\t"
                      "campo4~^[0-9]{4}$\tmax=600000\n")
        << QStringList{QStringLiteral("paso 1/1 Reporte X: correcta N ms")};
    QTest::newRow("an unknown command, without checks, is judged as ever")
        << QByteArray("Nada\t[126]\n")
        << QStringList{QStringLiteral("paso 1/1 Nada: correcta N ms")};
    QTest::newRow("the error word of an unknown command")
        << QByteArray("Nada\t[126]\testado=0600\terror=0000\n")
        << QStringList{QStringLiteral("paso 1/1 Nada: error 8004, se esperaba 0000 (N ms)")};
    QTest::newRow("the status") << QByteArray("Reporte X\t9[FS]X[FS]T\testado=8004\n")
                                << QStringList{QStringLiteral(
                                       "paso 1/1 Reporte X: estado 0600, se esperaba 8004 (N ms)")};
    QTest::newRow("a field") << QByteArray("Reporte X\t9[FS]X[FS]T\tcampo3=Z\n")
                             << QStringList{QStringLiteral(
                                    "paso 1/1 Reporte X: campo 3 «X», se esperaba «Z» (N ms)")};
    QTest::newRow("a field by an expression")
        << QByteArray("Serial\t[128]\tcampo4~^XQZ[0-9]+$\tcampo5~^FW3\n")
        << QStringList{QStringLiteral("paso 1/1 Serial: campo 5 «FW2.61», se esperaba que cumpla "
                                      "^FW3 (N ms)")};
    QTest::newRow("a field the reply lacks")
        << QByteArray("Lee Reloj\tY\tcampo9=1\n")
        << QStringList{QStringLiteral("paso 1/1 Lee Reloj: campo 9 ausente (la respuesta tiene 4 "
                                      "campos), se esperaba «1» (N ms)")};
    // Nothing at 9600 baud comes whole within a millisecond.
    QTest::newRow("slow") << QByteArray("Reporte X\t9[FS]X[FS]T\tmax=1\n")
                          << QStringList{
                                 QStringLiteral("paso 1/1 Reporte X: lenta (N ms, máximo 1)")};
    QTest::newRow("a check wins over slow")
        << QByteArray("Reporte X\t9[FS]X[FS]T\tmax=1\tcampo3=Z\n")
        << QStringList{QStringLiteral("paso 1/1 Reporte X: campo 3 «X», se esperaba «Z» (N ms)")};
    QTest::newRow("a value from a field the reply lacks")
        << QByteArray("Lee Reloj\tY\tguardar=7:x\n")
        << QStringList{QStringLiteral("paso 1/1 Lee Reloj: campo 7 ausente (la respuesta tiene 4 "
                                      "campos): no se guarda {x} (N ms)")};
    QTest::newRow("checks of a reply that went wrong are not looked at")
        << QByteArray("Reporte X\t9[FS]X[FS]T\tcampo3=Z\n")
        << QStringList{QStringLiteral("paso 1/1 Reporte X: suma incorrecta N ms")};
}

void TestSequenceRun::optionsJudgeTheReply()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, lines);
    QVERIFY(startPrinter(QTest::currentDataTag()
                                 == QLatin1String("checks of a reply that went "
                                                  "wrong are not looked at")
                             ? QStringList{"--fault-checksum", "1"}
                             : QStringList{}));
    const fiscal::RunSummary summary = run(fileSteps(file));
    QCOMPARE(linesWithoutTimes(m_results), lines);
    QCOMPARE(summary.correct, lines.filter(QStringLiteral(": correcta")).size());
}

void TestSequenceRun::failedCheckStopsTheRun()
{
    QVERIFY(startPrinter());
    const QList<SequenceStep> steps =
        fileSteps("Nada\t[126]\terror=0000\nLee Reloj\tY\nSerial\t[128]\tmax=1\nLee Reloj\tY\n");
    const fiscal::RunSummary stopped = run(steps);
    QCOMPARE(m_results.size(), 1);
    QCOMPARE(stopped.end, RunEnd::StoppedAtError);
    QCOMPARE(stopped.message,
             QStringLiteral("Detenida en el paso 1/4 (Nada): error 8004, se esperaba 0000."));
    QCOMPARE(m_results[0].verdict, ReplyVerdict::CheckFailed);

    m_results.clear();
    fiscal::SequenceOptions keepGoing;
    keepGoing.keepGoing = true;
    const fiscal::RunSummary all = run(steps, keepGoing);
    QCOMPARE(m_results.size(), 4);
    QCOMPARE(all.correct, 2);
    QCOMPARE(all.failed, 2);
    QCOMPARE(m_results[2].verdict, ReplyVerdict::Slow);
    QVERIFY(m_results[2].elapsed);
    QCOMPARE(m_results[2].note,
             QStringLiteral("%1 ms, máximo 1").arg(m_results[2].elapsed->count()));
}

// A value kept from one reply goes into the next frame byte for byte, and shows in the result.
void TestSequenceRun::valuesReachTheNextFrame()
{
    // A serial number of letters, digits and marks, kept and sent back as it came.
    QVERIFY(startPrinter({"--serial", "Z1a.-9"}));
    const fiscal::RunSummary summary =
        run(fileSteps("Serial\t[128]\tguardar=4:serie\tguardar=5:fw\n"
                      "Estatus\t8[FS]{serie}[FS]{fw}{serie}\n"));
    QCOMPARE(summary.correct, 2);
    QCOMPARE(m_results[0].captured,
             (QList<std::pair<QString, QByteArray>>{{QStringLiteral("serie"), "Z1a.-9"},
                                                    {QStringLiteral("fw"), "FW2.61"}}));
    QVERIFY(m_results[1].captured.isEmpty());
    QTRY_COMPARE(m_printer->received().size(), 2);
    QCOMPARE(payloadOf(m_printer->received()[1]),
             fiscal::RenderTraffic(wire("8<FS>Z1a.-9<FS>FW2.61Z1a.-9")));
    // What went out is in the result as sent.
    QCOMPARE(m_results[1].sent, m_printer->received()[1]);
}

void TestSequenceRun::missingValueSendsNothing()
{
    QVERIFY(startPrinter());
    const QList<SequenceStep> steps = fileSteps("Lee Reloj\tY\nUsa\t8[FS]{serie}\nLee Reloj\tY\n");
    const fiscal::RunSummary stopped = run(steps);
    QCOMPARE(linesWithoutTimes(m_results),
             (QStringList{QStringLiteral("paso 1/3 Lee Reloj: correcta N ms"),
                          QStringLiteral("paso 2/3 Usa: no enviado (falta {serie})")}));
    QCOMPARE(stopped.end, RunEnd::StoppedAtError);
    QCOMPARE(stopped.message,
             QStringLiteral("Detenida en el paso 2/3 (Usa): no enviado (falta {serie})."));
    QVERIFY(m_results[1].sent.isEmpty());
    QCOMPARE(m_pause.pauses.size(), 1);

    // Going on after errors, the step after it runs; the step itself still sends nothing.
    m_results.clear();
    fiscal::SequenceOptions keepGoing;
    keepGoing.keepGoing = true;
    const fiscal::RunSummary all = run(steps, keepGoing);
    QCOMPARE(all.end, RunEnd::Completed);
    QCOMPARE(all.correct, 2);
    QCOMPARE(all.failed, 1);
    QTRY_COMPARE(m_printer->received().size(), 3);
    for (const QString &frame : m_printer->received())
        QCOMPARE(payloadOf(frame), QStringLiteral("Y"));
}

// Values are kept for the whole run: the second round's first step has what the first round's
// last step kept; a new run starts without any.
void TestSequenceRun::valuesCarryOverRounds()
{
    QVERIFY(startPrinter());
    const QList<SequenceStep> steps =
        fileSteps("Usa\t8[FS]{serie}\nSerial\t[128]\tguardar=4:serie\n");
    fiscal::SequenceOptions twice;
    twice.repeat = 2;
    twice.keepGoing = true;
    const fiscal::RunSummary summary = run(steps, twice);
    QCOMPARE(summary.correct, 3);
    QCOMPARE(m_results[0].verdict, ReplyVerdict::MissingValue);
    QCOMPARE(m_results[2].verdict, ReplyVerdict::Correct);
    QTRY_COMPARE(m_printer->received().size(), 3);
    QCOMPARE(payloadOf(m_printer->received()[1]), QStringLiteral("8[FS]XQZ4302718"));

    m_results.clear();
    run(steps, twice);
    QCOMPARE(m_results[0].verdict, ReplyVerdict::MissingValue);
}

// The plain unframed write records every byte it writes: a secret never goes that way.
void TestSequenceRun::secretUnframedNeverInClear()
{
    QVERIFY(startPrinter());
    const QList<SequenceStep> steps = fileSteps("Clave\tSS[clave]\tsin trama\n");
    m_password = [](const SequenceStep &) { return fiscal::StepPassword{"s3cr3t", {}}; };
    const fiscal::RunSummary refused = run(steps);
    QCOMPARE(fiscal::stepLine(m_results.constFirst()),
             QStringLiteral("paso 1/1 Clave: no enviado (una clave no se escribe sin trama aquí: "
                            "se vería en el historial)"));
    QCOMPARE(refused.end, RunEnd::StoppedAtError);
    QVERIFY(m_unframed.isEmpty());

    // Through a write that masks it, it goes.
    QList<std::pair<QByteArray, qsizetype>> masked;
    m_setUp = [&](fiscal::SequenceRun &sequence) {
        sequence.setMaskedUnframedWrite([&](const QByteArray &bytes, qsizetype maskLength) {
            masked.append({bytes, maskLength});
            return m_serial->WritePort(bytes) == std::uint32_t(bytes.size());
        });
    };
    m_results.clear();
    const fiscal::RunSummary sent = run(steps);
    QCOMPARE(sent.correct, 1);
    QCOMPARE(masked, (QList<std::pair<QByteArray, qsizetype>>{{"SSs3cr3t", 6}}));
    QVERIFY(m_unframed.isEmpty());
    QCOMPARE(m_results.constFirst().sent, QStringLiteral("SS******"));
}

// A button pressed in the main window during a step's wait sends a frame of its own: its reply
// is not the step's, whose verdict goes by the step's own sequence byte.
void TestSequenceRun::otherSendDuringTheWait()
{
    // The stand-in's second frame, the step's, gets no reply; the third, the other one, does.
    QVERIFY(startPrinter({"--fault-silent", "2"}));
    QVERIFY(m_link->SendCommand("Y"));
    QTRY_COMPARE(m_printer->received().size(), 1);
    QTimer press;
    press.setInterval(5ms);
    connect(&press, &QTimer::timeout, this, [&] {
        if (m_printer->received().size() != 2)
            return;
        press.stop();
        m_link->SendCommand(wire("9<FS>X<FS>T"));
    });
    press.start();
    const QList<SequenceStep> steps = fileSteps("Lee Reloj\tY\tespera=600000\n");
    run(steps);
    QCOMPARE(m_results.size(), 1);
    QCOMPARE(m_results[0].verdict, ReplyVerdict::OtherSequenceByte);
    QCOMPARE(m_results[0].note, QStringLiteral("se envió otra orden durante la espera"));
    QTRY_COMPARE(m_printer->received().size(), 3);
    // What the step sent is its own frame, not the other one.
    QCOMPARE(m_results[0].sent, m_printer->received()[1]);
}

void TestSequenceRun::passwordFlow_data()
{
    QTest::addColumn<bool>("handler");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("line");

    QTest::newRow("the flow gets the password")
        << true << QString() << QStringLiteral("paso 1/2 Obtener PASS: correcta N ms");
    QTest::newRow("the flow fails")
        << true << QStringLiteral("el servicio respondió 404")
        << QStringLiteral("paso 1/2 Obtener PASS: clave no obtenida (el servicio respondió 404)");
    QTest::newRow("no flow here")
        << false << QString()
        << QStringLiteral("paso 1/2 Obtener PASS: clave no obtenida (flujo=clave no se puede "
                          "ejecutar aquí)");
}

void TestSequenceRun::passwordFlow()
{
    QFETCH(bool, handler);
    QFETCH(QString, problem);
    QFETCH(QString, line);
    QVERIFY(startPrinter());
    QList<QByteArray> replies;
    QByteArray fetched;
    if (handler) {
        m_setUp = [&](fiscal::SequenceRun &sequence) {
            sequence.setPasswordFlow([&](const SequenceStep &step, const QByteArray &reply) {
                [&] { QCOMPARE(step.flow, fiscal::StepFlow::Password); }();
                replies.append(reply);
                if (problem.isEmpty())
                    fetched = "Clave-40";
                return problem;
            });
        };
    }
    m_password = [&](const SequenceStep &) {
        return fiscal::StepPassword{fetched, QStringLiteral("el campo PASSWORD está vacío")};
    };
    const fiscal::RunSummary summary =
        run(fileSteps("Obtener PASS\t[128]\tflujo=clave\nEnvar Pass\t[187][FS][clave]\n"));
    QCOMPARE(linesWithoutTimes(m_results).value(0), line);
    if (handler) {
        QCOMPARE(replies.size(), 1);
        QCOMPARE(fiscal::replyFields(replies[0]).value(3), QByteArray("XQZ4302718"));
    }
    QCOMPARE(summary.allCorrect(), handler && problem.isEmpty());
    if (summary.allCorrect()) {
        QTRY_COMPARE(m_printer->received().size(), 2);
        QCOMPARE(payloadOf(m_printer->received()[1]), QStringLiteral("[187][FS]********"));
        QCOMPARE(m_results[1].sent, m_printer->received()[1]);
    }
}

// The .moc file is included below because the class with Q_OBJECT lives in this source file and
// its generated code needs the full definition above it.
QTEST_MAIN(TestSequenceRun)
#include "test_sequence_run.moc"
