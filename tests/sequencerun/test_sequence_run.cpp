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
#include "support/recording.h"
#include "support/writefailure.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using fiscal::RunEnd;
using fiscal::SequenceStep;
using fiscal::StepResult;
using fiscal::StepVerdict;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(StepVerdict)

namespace {

// The send's pause as the program keeps it, shortened: the event loop runs through it.
class LoopPause final : public fiscal::Pause {
public:
    void pause(std::chrono::milliseconds duration) override
    {
        pauses.append(duration.count());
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
    static const QRegularExpression frame(
        QStringLiteral("^\\[STX\\](?:\\[\\d+\\]|[^\\[])(.*)\\[ETX\\][0-9A-F]{4,}$"));
    return frame.match(loggedFrame).captured(1);
}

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
    fiscal::SequenceRun *m_run = nullptr;
};

void TestSequenceRun::replyLength_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<qsizetype>("length");

    const QByteArray x = fiscal::buildFrame(35, wire("0600<FS>0000<FS>X"));
    QTest::newRow("nothing") << QByteArray() << qsizetype(0);
    QTest::newRow("whole frame") << x << x.size();
    QTest::newRow("frame and more") << x + "\x02" << x.size();
    QTest::newRow("checksum cut") << x.chopped(1) << qsizetype(0);
    QTest::newRow("up to ETX") << x.left(x.indexOf('\x03') + 1) << qsizetype(0);
    QTest::newRow("no ETX yet") << x.left(5) << qsizetype(0);
    QTest::newRow("non-hex in checksum")
        << x.left(x.indexOf('\x03') + 2) + "Z" << x.indexOf('\x03') + 3;
    // Not the sequence byte: ETX right after STX does not end a frame.
    const QByteArray etxAsSequence = wire("<x02><x03>ab<x03>") + "00AA";
    QTest::newRow("ETX as sequence byte") << etxAsSequence << etxAsSequence.size();
    QTest::newRow("garbage up to ETX")
        << QByteArray("\xFF\xFE ruido en la linea \x03") << qsizetype(22);
    QTest::newRow("garbage without ETX") << QByteArray("\xFF\xFE ruido") << qsizetype(0);
    // A sum past FFFF takes five digits, and the reply ends only after the fifth.
    const QByteArray big = fiscal::buildFrame(40, QByteArray(300, char(0xF0)));
    QCOMPARE(fiscal::checksumText(big.left(big.indexOf('\x03', 2) + 1)).size(), 5);
    QTest::newRow("five digits") << big << big.size();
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
    correct.verdict = StepVerdict::Correct;
    correct.elapsed = 137ms;
    QTest::newRow("correcta") << correct << QStringLiteral("paso 3/12 Reporte X: correcta 137 ms");

    StepResult round = correct;
    round.round = 2;
    round.rounds = 3;
    round.verdict = StepVerdict::WrongChecksum;
    QTest::newRow("second round") << round
                                  << QStringLiteral(
                                         "vuelta 2/3, paso 3/12 Reporte X: suma incorrecta 137 ms");

    StepResult silent = correct;
    silent.verdict = StepVerdict::NoReply;
    silent.elapsed.reset();
    silent.note = QStringLiteral("nada en 3000 ms");
    QTest::newRow("sin respuesta")
        << silent << QStringLiteral("paso 3/12 Reporte X: sin respuesta (nada en 3000 ms)");

    StepResult unsent = silent;
    unsent.verdict = StepVerdict::NotSent;
    unsent.note = QStringLiteral("sin clave");
    QTest::newRow("no enviado") << unsent
                                << QStringLiteral("paso 3/12 Reporte X: no enviado (sin clave)");

    for (const auto &[verdict, text] :
         {std::pair{StepVerdict::OtherSequenceByte, "secuencia distinta"},
          std::pair{StepVerdict::NotFramed, "sin formato de trama"}}) {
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

    result.reply = wire("<x02>5<x80><x03>");
    QCOMPARE(fiscal::resultLineWithReply(result), line + QStringLiteral("\t[STX]5[128][ETX]"));

    fiscal::RunSummary summary;
    summary.total = 12;
    summary.correct = 12;
    QCOMPARE(fiscal::summaryLine(summary), QStringLiteral("12 pasos: 12 correctos, 0 fallidos"));
    summary.correct = 1;
    summary.failed = 1;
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
    const fiscal::RunSummary summary = sequence.run(steps, options);
    m_run = nullptr;
    return summary;
}

void TestSequenceRun::faultsGetTheirVerdicts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<StepVerdict>>("verdicts");

    // Every n-th frame: of five, n and 2n.
    const auto correctBut = [](int every, StepVerdict verdict) {
        QList<StepVerdict> verdicts(5, StepVerdict::Correct);
        for (int frame = every; frame <= 5; frame += every)
            verdicts[frame - 1] = verdict;
        return verdicts;
    };
    QTest::newRow("no fault") << QStringList() << QList<StepVerdict>(5, StepVerdict::Correct);
    QTest::newRow("checksum") << QStringList{"--fault-checksum", "2"}
                              << correctBut(2, StepVerdict::WrongChecksum);
    QTest::newRow("sequence") << QStringList{"--fault-sequence", "3"}
                              << correctBut(3, StepVerdict::OtherSequenceByte);
    QTest::newRow("silent") << QStringList{"--fault-silent", "4"}
                            << correctBut(4, StepVerdict::NoReply);
    QTest::newRow("garbage") << QStringList{"--fault-garbage", "5"}
                             << correctBut(5, StepVerdict::NotFramed);
    QTest::newRow("all four") << QStringList{"--fault-checksum", "2", "--fault-sequence", "3",
                                             "--fault-silent",   "4", "--fault-garbage",  "5"}
                              << QList<StepVerdict>{StepVerdict::Correct,
                                                    StepVerdict::WrongChecksum,
                                                    StepVerdict::OtherSequenceByte,
                                                    StepVerdict::NoReply, StepVerdict::NotFramed};
}

void TestSequenceRun::faultsGetTheirVerdicts()
{
    QFETCH(QStringList, options);
    QFETCH(QList<StepVerdict>, verdicts);
    QVERIFY(startPrinter(options));

    fiscal::SequenceOptions keepGoing;
    keepGoing.keepGoing = true;
    keepGoing.timeout = 1500ms;
    const QList<SequenceStep> steps = fiveSteps();
    const fiscal::RunSummary summary = run(steps, keepGoing);

    QCOMPARE(m_results.size(), 5);
    QList<StepVerdict> got;
    for (const StepResult &result : std::as_const(m_results))
        got.append(result.verdict);
    QCOMPARE(got, verdicts);
    const auto correct = qsizetype(verdicts.count(StepVerdict::Correct));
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
        QCOMPARE(result.elapsed.has_value(), result.verdict != StepVerdict::NoReply);
        if (result.verdict == StepVerdict::Correct)
            QCOMPARE(fiscal::replyLength(result.reply), result.reply.size());
        if (result.verdict == StepVerdict::NoReply) {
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
    QCOMPARE(m_results.last().verdict, StepVerdict::OtherSequenceByte);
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
    QCOMPARE(fiscal::stepLine(m_results[4]).left(26), QStringLiteral("vuelta 3/3, paso 1/2 Repor"));
    QTRY_COMPARE(m_printer->received().size(), 6);
    const QStringList frames = m_printer->received();
    for (qsizetype i = 0; i < 6; ++i) {
        QCOMPARE(payloadOf(frames[i]), fiscal::RenderTraffic(steps[i % 2].payload));
        if (i > 0)
            QVERIFY(sequenceOf(frames[i]) != sequenceOf(frames[i - 1]));
    }
}

void TestSequenceRun::passwordIsFilledAndMasked()
{
    QVERIFY(startPrinter());
    SequenceStep handOver = step(QStringLiteral("Envar Pass"), wire("<xBB><FS>"));
    handOver.password = true;
    QList<const SequenceStep *> asked;
    m_password = [&](const SequenceStep &s) {
        asked.append(&s);
        return fiscal::StepPassword{"s3cr3t", {}};
    };
    const fiscal::RunSummary summary = run({handOver});
    QCOMPARE(asked.size(), 1);
    QCOMPARE(summary.correct, 1);
    // The printer got the password (its log masks it, the checksum is that of the real bytes);
    // the echo shows it masked.
    QTRY_COMPARE(m_printer->received().size(), 1);
    const QString logged = m_printer->received().constFirst();
    QCOMPARE(payloadOf(logged), QStringLiteral("[187][FS]******"));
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
    QCOMPARE(summary.correct, 2);
    QCOMPARE(m_unframed, QList<QByteArray>{"SS"});
    // No pause after it, and no wait for a reply the printer never gives.
    QCOMPARE(m_pause.pauses, QList<long long>{900});
    QCOMPARE(fiscal::stepLine(m_results.constFirst()), QStringLiteral("paso 1/2 INT S: correcta"));
    QTRY_VERIFY(m_printer->lines().filter(QStringLiteral("INT S")).size() == 1);
}

void TestSequenceRun::stopRequestEndsBetweenSteps()
{
    QVERIFY(startPrinter());
    m_between = [this] {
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
    QTimer::singleShot(300ms, [&] { closing = true; });
    fiscal::SequenceOptions longWait;
    longWait.timeout = 600'000ms;
    const fiscal::RunSummary summary = run(fiveSteps(), longWait);
    QCOMPARE(summary.end, RunEnd::Quitting);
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
    QCOMPARE(fiscal::stepLine(m_results.constFirst()), line);
    QCOMPARE(summary.end, RunEnd::StoppedAtError);
    QVERIFY(!m_serial->isOpen());
}

QTEST_MAIN(TestSequenceRun)
#include "test_sequence_run.moc"
