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

#include <csignal>

namespace {

// The tests run the FISCAL_PRINTER_SIM executable and judge it from outside, by its printed lines,
// the symbolic links it makes, its exit code and the bytes it sends back. frame() builds both the
// requests and the expected replies, replyComplete() ends a reading loop, and verdict() puts a
// reply into words that the data rows can compare. One process, m_sim, serves the tests from
// initTestCase() up to stopsCleanlyAndRemovesTheLink(); Qt Test runs the slots in the order they
// are declared, so that order matters. The tests after it start processes of their own.
constexpr int kWaitMs = 10000;
// Passed with --serial and expected back both as a reply field and inside the stable link name.
const QString kSerial = QStringLiteral("XQZ4302718");

// The checksum covers STX, sequence, payload and ETX. For 'D' and "K" that is 2 + 68 + 75 + 3 =
// 148, hex 94, so the frame ends in "0094".
QByteArray frame(char sequence, const QByteArray &payload)
{
    QByteArray bytes = '\x02' + QByteArray(1, sequence) + payload + '\x03';
    uint sum = 0;
    // Where char is signed, a byte such as 0x80 would be subtracted without the cast to uchar.
    for (const char c : bytes)
        sum += uchar(c);
    // Padding only fills up to four digits and does not cut, so the four-character checksum that
    // verdict() counts on holds for sums up to FFFF.
    return bytes + QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

// A reply is complete once its checksum text follows the first ETX.
bool replyComplete(const QByteArray &bytes)
{
    // Rebuilding the frame from the received sequence and payload checks the checksum as well. A
    // reply with a wrong sum therefore never counts as complete, and the calling loop ends by its
    // timeout.
    const qsizetype etx = bytes.indexOf('\x03');
    return etx > 1 && bytes.startsWith(frame(bytes[1], bytes.mid(2, etx - 2)));
}

// The order of the checks matters: the empty case comes first because reply[0] is read next, and
// reply[1] is read only once ETX is known to stand at index 2 or later. The strings must match the
// data rows of faults() exactly.
QString verdict(const QByteArray &reply, char sent)
{
    if (reply.isEmpty())
        return QStringLiteral("sin respuesta");
    const qsizetype etx = reply.lastIndexOf('\x03');
    if (reply[0] != '\x02' || etx < 2 || reply.size() - etx - 1 < 4)
        return QStringLiteral("sin formato de trama");
    // The sum is recomputed with the reply's own sequence, so a well-formed frame with another
    // sequence passes here and is told apart below. The size must be ETX index + 5: a "K" frame
    // has ETX at 3 and 8 bytes, and a ninth byte would count as a wrong sum.
    if (!reply.startsWith(frame(reply[1], reply.mid(2, etx - 2))) || reply.size() != etx + 5)
        return QStringLiteral("suma incorrecta");
    return reply[1] == sent ? QStringLiteral("correcta") : QStringLiteral("secuencia distinta");
}

// A stand-in of its own, for a test that gives it other options.
class Stand {
public:
    // Returns false on the first step that fails. The link is resolved only after the first output
    // line has arrived, because the process creates it while starting. Each wait gets its own
    // kWaitMs, so the total can be longer.
    bool start(const QStringList &options)
    {
        m_sim.start(QStringLiteral(FISCAL_PRINTER_SIM),
                    QStringList{QStringLiteral("--ports-dir"), m_dir.path()} + options);
        if (!m_sim.waitForStarted(kWaitMs))
            return false;
        while (!m_sim.canReadLine())
            if (!m_sim.waitForReadyRead(kWaitMs))
                return false;
        m_sim.readLine();
        m_port.setPortName(QFileInfo(m_dir.filePath(QStringLiteral("COM1"))).canonicalFilePath());
        return m_port.open(QIODevice::ReadWrite);
    }

    QSerialPort &port() { return m_port; }

    // Everything the stand-in logged, once it has stopped.
    QString stop()
    {
        // Waiting for the end before reading makes the log complete. The first line is not in it,
        // since start() has already taken it.
        m_port.close();
        m_sim.terminate();
        m_sim.waitForFinished(kWaitMs);
        return QString::fromUtf8(m_sim.readAllStandardOutput());
    }

private:
    // Members are destroyed in reverse order: the port closes first, then QProcess kills a process
    // still running, and the directory goes last, when nothing uses it any more.
    QTemporaryDir m_dir;
    QProcess m_sim;
    QSerialPort m_port;
};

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
        // The link on disk must lead to the same terminal as the printed line.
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
        // A reply may arrive in several parts, so they are collected until the frame checks out.
        // On a timeout the message shows the bytes received so far.
        while (!replyComplete(reply)) {
            QVERIFY2(port.waitForReadyRead(kWaitMs), reply.toHex(' ').constData());
            reply += port.readAll();
        }

        QCOMPARE(reply[1], 'D');
        const QString text = fiscal::sim::renderBytes(reply);
        // indexOf() gives -1 when there is no ETX, which becomes 0 here and fails; otherwise the
        // value is the position counted from one.
        QVERIFY2(text.indexOf(QLatin1String("ETX")) + 1 >= 10, qPrintable(text));
        // Cutting from index 2 up to ETX drops the sequence and the checksum, so the last field is
        // compared without them. contains() on the split list needs a whole field to match, not a
        // part of one.
        QVERIFY2(reply.mid(2, reply.indexOf('\x03') - 2).split('\x1C').contains(expectedField),
                 qPrintable(text));
    }

    // Ends the shared process, so tests that use m_sim must be declared above. NormalExit with
    // code 0 shows that the process handled the termination signal, as an unhandled one would be
    // reported as a crash.
    void stopsCleanlyAndRemovesTheLink()
    {
        m_sim.terminate();
        QVERIFY(m_sim.waitForFinished(kWaitMs));
        QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_sim.exitCode(), 0);
        // isSymLink() looks at the link itself. exists() follows it and would also be false for a
        // leftover link to a vanished terminal.
        QVERIFY(!QFileInfo(m_link).isSymLink());
        const QString log = QString::fromUtf8(m_sim.readAllStandardOutput());
        // Both lines come from the "Reporte X" row of answersThroughTheLink(), so this test fails
        // when run alone. The sum is 2 + 68 + 57 + 28 + 88 + 28 + 84 + 3 = 358, hex 166.
        QVERIFY2(log.contains(QLatin1String("recv [STX]D9[FS]X[FS]T[ETX]0166")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("send [STX]D0600[FS]0000[FS]X[FS]")), qPrintable(log));
    }

    // With --reappear-after, SIGUSR1 pulls the stand-in like a USB adapter: a port open on it
    // reads a hang-up and its links go; it comes back on another pseudo-terminal behind the
    // same links and answers there.
    void pulledAndBack()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The test does not create the ports and by-id directories; that is left to the process.
        const QString link = dir.filePath(QStringLiteral("ports/COM1"));
        const QString stableName =
            dir.filePath(QStringLiteral("by-id/usb-Fiscal_Printer_Sim_%1-if00-port0").arg(kSerial));
        QProcess sim;
        sim.start(QStringLiteral(FISCAL_PRINTER_SIM),
                  {QStringLiteral("--ports-dir"), dir.filePath(QStringLiteral("ports")),
                   QStringLiteral("--stable-name-dir"), dir.filePath(QStringLiteral("by-id")),
                   QStringLiteral("--reappear-after"), QStringLiteral("200"),
                   QStringLiteral("--serial"), kSerial, QStringLiteral("--quiet")});
        QVERIFY(sim.waitForStarted(kWaitMs));
        // Returns a null string on a timeout, which then fails the caller's comparison. Lines are
        // taken strictly in turn, so one extra line of output would shift all later checks.
        const auto nextLine = [&sim] {
            while (!sim.canReadLine()) {
                if (!sim.waitForReadyRead(kWaitMs))
                    return QString();
            }
            return QString::fromUtf8(sim.readLine()).trimmed();
        };
        const QString first = nextLine();
        const QRegularExpression start(
            QStringLiteral("^fiscal-printer-sim: COM1 -> (/dev/pts/\\d+)$"));
        QVERIFY2(start.match(first).hasMatch(), qPrintable(first));
        const QString before = start.match(first).captured(1);
        QCOMPARE(nextLine(), "fiscal-printer-sim: " + stableName + " -> " + before);
        QCOMPARE(QFileInfo(stableName).symLinkTarget(), before);

        QSerialPort port;
        port.setPortName(before);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        // SIGUSR1 ends a process that has no handler for it; the lines read next show that this
        // one lives on.
        QVERIFY(::kill(pid_t(sim.processId()), SIGUSR1) == 0);
        QCOMPARE(nextLine(), QStringLiteral("fiscal-printer-sim: pulled, COM1 removed"));
        // Both checks must run before the --reappear-after delay is over, since the links exist
        // again afterwards.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo(stableName).isSymLink());
        // A hung-up terminal reads as an error, nothing more.
        QTRY_VERIFY_WITH_TIMEOUT(port.error() == QSerialPort::ReadError
                                     || port.error() == QSerialPort::ResourceError,
                                 kWaitMs);
        port.close();

        const QString back = nextLine();
        const QRegularExpression returned(
            QStringLiteral("^fiscal-printer-sim: back, COM1 -> (/dev/pts/\\d+)$"));
        QVERIFY2(returned.match(back).hasMatch(), qPrintable(back));
        const QString after = returned.match(back).captured(1);
        // A different terminal proves that the old one was not simply linked again; both links
        // must follow to the new one.
        QVERIFY(after != before);
        QCOMPARE(QFileInfo(link).symLinkTarget(), after);
        QCOMPARE(QFileInfo(stableName).symLinkTarget(), after);

        port.setPortName(after);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        const QByteArray sent = frame('E', wire("9<FS>X<FS>T"));
        QCOMPARE(port.write(sent), qint64(sent.size()));
        QVERIFY(port.waitForBytesWritten(kWaitMs));
        QByteArray reply;
        while (!replyComplete(reply)) {
            QVERIFY2(port.waitForReadyRead(kWaitMs), reply.toHex(' ').constData());
            reply += port.readAll();
        }
        QCOMPARE(verdict(reply, 'E'), QStringLiteral("correcta"));
        port.close();

        sim.terminate();
        QVERIFY(sim.waitForFinished(kWaitMs));
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo(stableName).isSymLink());
    }

    // Three frames in a row; the second falls on the fault. The third one's reply shows that
    // the stand-in is done with the second, answered or not.
    void faults_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("checksum") << QStringLiteral("--fault-checksum")
                                  << QStringLiteral("suma incorrecta");
        QTest::newRow("sequence") << QStringLiteral("--fault-sequence")
                                  << QStringLiteral("secuencia distinta");
        QTest::newRow("garbage") << QStringLiteral("--fault-garbage")
                                 << QStringLiteral("sin formato de trama");
        QTest::newRow("silent") << QStringLiteral("--fault-silent")
                                << QStringLiteral("sin respuesta");
    }

    void faults()
    {
        QFETCH(QString, option);
        QFETCH(QString, verdict);
        Stand stand;
        QVERIFY(stand.start({option, QStringLiteral("2")}));
        const QByteArray status = wire("0600<FS>0000");
        const QByteArray first = frame('D', status);
        const QByteArray last = frame('F', status);
        // The third reply doubles as the end mark: the loop stops when the collected bytes end
        // with it.
        const QByteArray frames = frame('D', "K") + frame('E', "K") + frame('F', "K");
        QCOMPARE(stand.port().write(frames), qint64(frames.size()));
        QByteArray replies;
        while (!replies.endsWith(last)) {
            QVERIFY2(stand.port().waitForReadyRead(kWaitMs), replies.toHex(' ').constData());
            replies += stand.port().readAll();
        }
        QVERIFY2(replies.startsWith(first), replies.toHex(' ').constData());
        // What lies between the two known replies belongs to the second frame. Each known reply
        // has 16 bytes, so with --fault-silent 32 bytes arrive and this part is empty.
        const QByteArray second =
            replies.mid(first.size(), replies.size() - first.size() - last.size());
        // The fetched column hides the function of the same name, hence the leading colons.
        QCOMPARE(::verdict(second, 'E'), verdict);

        const QString log = stand.stop();
        // Cuts the eight characters of "--fault-", so "--fault-silent" gives "silent", the name
        // used in the log.
        const QString name = option.mid(QStringLiteral("--fault-").size());
        QVERIFY2(log.contains(QStringLiteral("  fault: %1, frame 2\n").arg(name)), qPrintable(log));
        QCOMPARE(log.count(QLatin1String("fault: ")), 1);
    }

    void helpNamesTheFaults()
    {
        QProcess sim;
        sim.start(QStringLiteral(FISCAL_PRINTER_SIM), {QStringLiteral("--help")});
        QVERIFY(sim.waitForFinished(kWaitMs));
        QCOMPARE(sim.exitCode(), 0);
        const QString help = QString::fromUtf8(sim.readAllStandardOutput());
        // The strings are searched literally, so a line break inside the list of four names, or
        // another order, fails the test.
        for (const char *option :
             {"--fault-checksum <n>", "--fault-sequence <n>", "--fault-silent <n>",
              "--fault-garbage <n>", "silent, garbage, checksum, sequence"})
            QVERIFY2(help.contains(QLatin1String(option)), qPrintable(help));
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
        QTest::newRow("fault every 0th frame")
            << QStringList{QStringLiteral("--fault-silent"), QStringLiteral("0")} << false;
        QTest::newRow("reappear after a negative time")
            << QStringList{QStringLiteral("--reappear-after"), QStringLiteral("-5")} << false;
        QTest::newRow("fault every x-th frame")
            << QStringList{QStringLiteral("--fault-checksum"), QStringLiteral("x")} << false;
    }

    // Each row must make the process end by itself with a non-zero code and a message on standard
    // error. A process that did start would keep running and fail at waitForFinished().
    void refusesToStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, blockLinkWithFile);
        QTemporaryDir dir;
        QProcess sim;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the developer's environment could supply the directory that the
        // first row needs to be absent.
        env.remove(QStringLiteral("FISCAL_CONSOLE_PORTS"));
        if (blockLinkWithFile) {
            QFile file(dir.filePath(QStringLiteral("COM1")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
            file.close();
            // This row hands the directory over through the environment instead of --ports-dir.
            env.insert(QStringLiteral("FISCAL_CONSOLE_PORTS"), dir.path());
        } else if (!arguments.isEmpty()) {
            // With a valid directory added, the bad argument is the only reason left to refuse.
            // The "no ports directory" row has no arguments and so gets none.
            arguments << QStringLiteral("--ports-dir") << dir.path();
        }
        sim.setProcessEnvironment(env);
        sim.start(QStringLiteral(FISCAL_PRINTER_SIM), arguments);
        QVERIFY(sim.waitForFinished(kWaitMs));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QVERIFY(sim.exitCode() != 0);
        QVERIFY(!sim.readAllStandardError().isEmpty());
        if (blockLinkWithFile) {
            // The refusal must leave the user's file as it was, neither replaced by a link nor
            // emptied.
            QFile file(dir.filePath(QStringLiteral("COM1")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("keep"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPrinterSim)
#include "test_printersim.moc"
