// The printer stand-in as a process: a pseudo-terminal behind COM1 in a ports
// directory, answered through a real serial port object.

#include "support/notation.h"

#include "printercore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 10000;
const QString kSerial = QStringLiteral("XQZ4302718");

QByteArray frame(char sequence, const QByteArray &payload)
{
    QByteArray bytes = '\x02' + QByteArray(1, sequence) + payload + '\x03';
    uint sum = 0;
    for (const char c : bytes)
        sum += uchar(c);
    return bytes + QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

// A reply is complete once its checksum text follows the first ETX.
bool replyComplete(const QByteArray &bytes)
{
    const qsizetype etx = bytes.indexOf('\x03');
    return etx > 1 && bytes.startsWith(frame(bytes[1], bytes.mid(2, etx - 2)));
}

} // namespace

class TestPrinterSim : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_link;
    QString m_device;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_link = m_dir.filePath(QStringLiteral("COM1"));
        // Left behind by a stand-in that was killed: it must be replaced.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), m_link));

        m_sim.start(
            QStringLiteral(FISCAL_PRINTER_SIM),
            {QStringLiteral("--ports-dir"), m_dir.path(), QStringLiteral("--serial"), kSerial});
        QVERIFY(m_sim.waitForStarted(kWaitMs));
        while (!m_sim.canReadLine())
            QVERIFY2(m_sim.waitForReadyRead(kWaitMs), "no start line");
        const QString line = QString::fromUtf8(m_sim.readLine()).trimmed();
        const auto match =
            QRegularExpression(QStringLiteral("^fiscal-printer-sim: COM1 -> (/dev/pts/\\d+)$"))
                .match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        m_device = match.captured(1);
        QCOMPARE(QFileInfo(m_link).symLinkTarget(), m_device);
    }

    void answersThroughTheLink_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expectedField");
        QTest::newRow("Reporte X") << wire("9<FS>X<FS>T") << QByteArray("X");
        QTest::newRow("serial query") << wire("<x80>") << kSerial.toLatin1();
    }

    void answersThroughTheLink()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expectedField);

        QSerialPort port;
        port.setPortName(QFileInfo(m_link).canonicalFilePath());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.setBaudRate(QSerialPort::Baud9600);
        port.setDataBits(QSerialPort::Data8);
        port.setParity(QSerialPort::NoParity);
        port.setStopBits(QSerialPort::OneStop);
        port.setFlowControl(QSerialPort::NoFlowControl);

        QCOMPARE(port.write(frame('D', payload)), qint64(frame('D', payload).size()));
        QVERIFY(port.waitForBytesWritten(kWaitMs));
        QByteArray reply;
        while (!replyComplete(reply)) {
            QVERIFY2(port.waitForReadyRead(kWaitMs), reply.toHex(' ').constData());
            reply += port.readAll();
        }

        QCOMPARE(reply[1], 'D');
        const QString text = fiscal::sim::renderBytes(reply);
        QVERIFY2(text.indexOf(QLatin1String("ETX")) + 1 >= 10, qPrintable(text));
        QVERIFY2(reply.mid(2, reply.indexOf('\x03') - 2).split('\x1C').contains(expectedField),
                 qPrintable(text));
    }

    void stopsCleanlyAndRemovesTheLink()
    {
        m_sim.terminate();
        QVERIFY(m_sim.waitForFinished(kWaitMs));
        QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_sim.exitCode(), 0);
        QVERIFY(!QFileInfo(m_link).isSymLink());
        const QString log = QString::fromUtf8(m_sim.readAllStandardOutput());
        QVERIFY2(log.contains(QLatin1String("recv [STX]D9[FS]X[FS]T[ETX]0166")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("send [STX]D0600[FS]0000[FS]X[FS]")), qPrintable(log));
    }

    void refusesToStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("blockLinkWithFile");
        QTest::newRow("no ports directory") << QStringList{} << false;
        QTest::newRow("port not a number")
            << QStringList{QStringLiteral("--port"), QStringLiteral("x")} << false;
        QTest::newRow("serial with a blank")
            << QStringList{QStringLiteral("--serial"), QStringLiteral("AB 123")} << false;
        QTest::newRow("a file where the link goes") << QStringList{} << true;
    }

    void refusesToStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, blockLinkWithFile);
        QTemporaryDir dir;
        QProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("FISCAL_CONSOLE_PORTS"));
        if (blockLinkWithFile) {
            QFile file(dir.filePath(QStringLiteral("COM1")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
            file.close();
            env.insert(QStringLiteral("FISCAL_CONSOLE_PORTS"), dir.path());
        } else if (!arguments.isEmpty()) {
            arguments << QStringLiteral("--ports-dir") << dir.path();
        }
        sim.setProcessEnvironment(env);
        sim.start(QStringLiteral(FISCAL_PRINTER_SIM), arguments);
        QVERIFY(sim.waitForFinished(kWaitMs));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QVERIFY(sim.exitCode() != 0);
        QVERIFY(!sim.readAllStandardError().isEmpty());
        if (blockLinkWithFile) {
            QFile file(dir.filePath(QStringLiteral("COM1")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPrinterSim)
#include "test_printersim.moc"
