// The secrets of `fiscal-console --sequence`, the real program against the real printer
// stand-in: each name read once from standard input, "nombre=valor" or a bare line for
// "[clave]", in the order first needed, the right bytes in the right frame (shown by their
// checksums, since the stand-in masks them in its log); nothing read from a standard input
// closed at start, nor a line past 4 KB; "Obtener PASS" replayed as a whole ("flujo=clave")
// against a provisioning service on 127.0.0.1, its password into "[clave]"; no secret in any
// output.

#include "link/frame.h"
#include "support/files.h"
#include "support/notation.h"
#include "support/printerstandin.h"
#include "support/sequencefixture.h"
#include "support/sequenceprogram.h"
#include "support/servicestandin.h"

#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

// The checksum the printer saw on a frame it logged, and the one the payload would give with
// the frame's own sequence byte: equal when the payload went out exactly so.
struct Sums {
    QString logged;
    QString expected;
};

Sums sums(const QString &logged, const QByteArray &payload)
{
    const int sequence = logged.startsWith(QStringLiteral("[STX]["))
                             ? logged.mid(6, logged.indexOf(']', 6) - 6).toInt()
                             : logged.at(5).unicode();
    return {logged.section(']', -1),
            QString::fromLatin1(fiscal::buildFrame(sequence, payload).right(4))};
}

QByteArray httpOk(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray kServicePassword = "Kq7!zP2#mX9$wL4%tR6&yV1(uB8)nC3*eD5+fG0-";

} // namespace

class TestSequenceSecrets final : public SequenceProgramTest {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachNameReadOnce_data();
    void eachNameReadOnce();
    void readOnlyFromAnOpenInputAndShortLines_data();
    void readOnlyFromAnOpenInputAndShortLines();
    void passwordFlowReplaysWhole_data();
    void passwordFlowReplaysWhole();
};

void TestSequenceSecrets::init()
{
    QVERIFY(makeFixture());
    QVERIFY(m_printer->start(m_ports));
}

void TestSequenceSecrets::cleanup()
{
    dropFixture();
}

void TestSequenceSecrets::eachNameReadOnce_data()
{
    QTest::addColumn<QByteArray>("input");
    // The payload each of the three steps must have carried.
    QTest::addColumn<QList<QByteArray>>("payloads");

    const QByteArray pass = wire("<xBB><FS>");
    const QByteArray wifi = wire("<xBE><FS>red<FS>");
    QTest::newRow("in the order first needed")
        << QByteArray("c0m-pass\nwifi=w1f1-pass\n")
        << QList<QByteArray>{pass + "c0m-pass", wifi + "w1f1-pass", pass + "c0m-pass"};
    QTest::newRow("named, in another order")
        << QByteArray("wifi=w1f1-pass\nclave=c0m-pass\n")
        << QList<QByteArray>{pass + "c0m-pass", wifi + "w1f1-pass", pass + "c0m-pass"};
    QTest::newRow("a value holding = and spaces")
        << QByteArray("clave=a=b c\r\nwifi= x y\n")
        << QList<QByteArray>{pass + "a=b c", wifi + " x y", pass + "a=b c"};
    QTest::newRow("a bare line that looks like no name")
        << QByteArray("9=nueve\nwifi=w\n")
        << QList<QByteArray>{pass + "9=nueve", wifi + "w", pass + "9=nueve"};
    QTest::newRow("the first line for a name counts")
        << QByteArray("wifi=primera\nwifi=segunda\nc\n")
        << QList<QByteArray>{pass + "c", wifi + "primera", pass + "c"};
}

void TestSequenceSecrets::eachNameReadOnce()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<QByteArray>, payloads);
    const QString file =
        write(QStringLiteral("claves.txt"), "Envar Pass\t[187][FS][clave]\n"
                                            "SET WIFI\t[190][FS]red[FS][clave:wifi]\n"
                                            "Envar Pass\t[187][FS][clave]\n");
    const ProgramRun run = m_program->run({"--sequence", file}, input);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out.last(), QStringLiteral("3 pasos: 3 correctos, 0 fallidos"));
    QCOMPARE(run.err, QString());
    QTRY_COMPARE(m_printer->received().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Sums sum = sums(m_printer->received()[i], payloads[i]);
        QCOMPARE(sum.logged, sum.expected);
    }
    // No secret in what the program printed.
    for (const QByteArray &line : input.split('\n')) {
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (value.size() > 2)
            QVERIFY2(!run.outBytes.contains(value) && !run.err.contains(QString::fromUtf8(value)),
                     value.constData());
    }
}

void TestSequenceSecrets::readOnlyFromAnOpenInputAndShortLines_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("missing");

    QTest::newRow("standard input closed at start")
        << QByteArray() << true
        << QStringLiteral("la entrada estándar estaba cerrada al empezar: no hay de dónde leer "
                          "la clave «clave»");
    QTest::newRow("a line of 4097 bytes")
        << QByteArray(4097, 'a') + '\n'
        << false
        << QStringLiteral("una línea de la entrada estándar pasa de 4096 bytes; no se lee más "
                          "de ella");
    QTest::newRow("an endless line")
        << QByteArray(8 * 1024 * 1024, 'a') << false
        << QStringLiteral("una línea de la entrada estándar pasa de 4096 bytes; no se lee más "
                          "de ella");
    QTest::newRow("input ends without the name")
        << QByteArray("wifi=w\n") << false
        << QStringLiteral("la entrada estándar terminó sin la clave «clave»");
}

void TestSequenceSecrets::readOnlyFromAnOpenInputAndShortLines()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, closed);
    QFETCH(QString, missing);
    const QString file =
        write(QStringLiteral("clave.txt"), "Lee Reloj\tY\nEnvar Pass\t[187][FS][clave]\n");
    SequenceProgram::Options options;
    options.input = input;
    if (closed)
        options.inChild = [] { ::close(STDIN_FILENO); };
    const ProgramRun run = m_program->run({"--sequence", file}, options);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out.size(), 3);
    QCOMPARE(run.out[1],
             QStringLiteral("paso 2/2 Envar Pass: no enviado (sin clave: %1)").arg(missing));
    QCOMPARE(run.err,
             QStringLiteral("fiscal-console: Detenida antes del paso 2/2 (Envar Pass): %1.\n")
                 .arg(missing));
    // Only the step before it went out: nothing was read from a descriptor that was not the
    // caller's standard input.
    QTRY_COMPARE(m_printer->received().size(), 1);
    QVERIFY(m_printer->received().constFirst().contains(QStringLiteral("Y[ETX]")));
}

void TestSequenceSecrets::passwordFlowReplaysWhole_data()
{
    QTest::addColumn<QByteArray>("response"); // empty: no service set
    QTest::addColumn<QString>("flowVerdict");

    QTest::newRow("the service gives the password") << httpOk("2640"
                                                              "05/03/2024"
                                                              + kServicePassword)
                                                    << QStringLiteral("correcta");
    QTest::newRow("the service refuses the version")
        << httpOk("2641"
                  "05/03/2024"
                  + kServicePassword)
        << QStringLiteral("clave no obtenida (Version no actualizada — El servicio respondió");
    QTest::newRow("no service set")
        << QByteArray()
        << QStringLiteral("clave no obtenida (No se indicó la dirección del servicio de claves. "
                          "— «Obtener PASS» pide la contraseña");
}

void TestSequenceSecrets::passwordFlowReplaysWhole()
{
    QFETCH(QByteArray, response);
    QFETCH(QString, flowVerdict);
    ServiceStandIn service(response);
    QVERIFY(service.listen());
    const QString file = write(QStringLiteral("obtener.txt"), "Obtener PASS\t[128]\tflujo=clave\n"
                                                              "Envar Pass\t[187][FS][clave]\n");
    SequenceProgram::Options options;
    // The password comes from the flow: standard input is not even open.
    options.inChild = [] { ::close(STDIN_FILENO); };
    if (!response.isEmpty())
        options.extra.insert(QStringLiteral("FISCAL_CONSOLE_SERVICE_URL"), service.base());
    QProcess *program = m_program->start({"--sequence", file}, options);
    // The service answers from this test's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(program->state() == QProcess::NotRunning, SequenceProgram::kRunMs);
    const ProgramRun run = SequenceProgram::finish(*program);

    const bool fetched = flowVerdict == QStringLiteral("correcta");
    QCOMPARE(run.status, fetched ? 0 : 1);
    QVERIFY2(
        run.out.constFirst().startsWith(QStringLiteral("paso 1/2 Obtener PASS: ") + flowVerdict),
        qPrintable(run.out.constFirst()));
    QCOMPARE(service.heads.size(), response.isEmpty() ? 0 : 1);
    if (!response.isEmpty())
        QCOMPARE(service.requestLines().constFirst(),
                 QByteArray("GET /fp/cons.php?s=XQZ4302718 HTTP/1.1"));
    if (!fetched) {
        QTRY_COMPARE(m_printer->received().size(), 1);
        return;
    }
    QVERIFY2(run.out[1].startsWith(QStringLiteral("paso 2/2 Envar Pass: correcta ")),
             qPrintable(run.out[1]));
    // The service's password went into "[clave]" whole.
    QTRY_COMPARE(m_printer->received().size(), 2);
    const Sums sum = sums(m_printer->received()[1], wire("<xBB><FS>") + kServicePassword);
    QCOMPARE(sum.logged, sum.expected);
    QVERIFY(!run.outBytes.contains(kServicePassword));
    QVERIFY(!run.err.contains(QString::fromLatin1(kServicePassword)));
}

QTEST_MAIN(TestSequenceSecrets)
#include "test_sequence_secrets.moc"
