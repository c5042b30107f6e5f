// The log written as things happen: each event one line, in the file as soon as the call
// returns (read back without closing the log, as after kill -9), secrets masked in both forms,
// everything passed on; a new file per day and past the size bound, appended to by a later run,
// a failure told once.

#include "link/frame.h"
#include "link/traffic.h"
#include "sequencerun/trafficlog.h"
#include "support/files.h"
#include "support/notation.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// Told of everything, as the history is behind the log.
class Recorder final : public fiscal::TrafficObserver {
public:
    void frameSent(int sequenceByte, const QByteArray &, qsizetype, qsizetype maskLength) override
    {
        calls << QStringLiteral("sent %1 %2").arg(sequenceByte).arg(maskLength);
    }
    void frameNotSent(int sequenceByte, const QByteArray &, qsizetype, qsizetype,
                      const QString &reason) override
    {
        calls << QStringLiteral("not sent %1 %2").arg(sequenceByte).arg(reason);
    }
    void frameSentInPart(int sequenceByte, const QByteArray &, qsizetype, qsizetype,
                         qsizetype left) override
    {
        calls << QStringLiteral("sent in part %1 %2").arg(sequenceByte).arg(left);
    }
    void bytesReceived(const QByteArray &bytes) override
    {
        calls << QStringLiteral("received %1").arg(bytes.size());
    }
    void bytesLost(qint64 count, bool) override { calls << QStringLiteral("lost %1").arg(count); }
    void portOpened(const QString &device) override { calls << QStringLiteral("opened ") + device; }
    void portClosed(const QString &device) override { calls << QStringLiteral("closed ") + device; }
    void portVanished(const QString &device) override
    {
        calls << QStringLiteral("vanished ") + device;
    }
    void portReconnected(const QString &device) override
    {
        calls << QStringLiteral("reconnected ") + device;
    }
    QStringList calls;
};

const QTimeZone kCaracas(-4 * 3600);

QStringList linesOf(const QString &path)
{
    QStringList lines = QString::fromUtf8(readFile(path)).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestTrafficLog final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void eachEventALineAtOnce();
    void longReplySplit();
    void timeText_data();
    void timeText();
    void rotatedPastTheBound();
    void aNewFileEachDay();
    void laterRunAppends();
    void namedFile_data();
    void namedFile();
    void failureToldOnce();

private:
    QString dailyName(const QString &day, int index = 1) const
    {
        return QDir(m_dir->path())
            .filePath(QStringLiteral("registros/fiscal-console-%1%2.log")
                          .arg(day, index > 1 ? QStringLiteral(".%1").arg(index) : QString()));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QDateTime m_now;
    fiscal::TrafficLog::Options clocked(qint64 maxBytes = fiscal::kMaxLogFileBytes)
    {
        return {maxBytes, [this] { return m_now; }};
    }
    QString logDir() const { return QDir(m_dir->path()).filePath(QStringLiteral("registros")); }
};

void TestTrafficLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_now = QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0, 123), kCaracas);
}

void TestTrafficLog::eachEventALineAtOnce()
{
    fiscal::TrafficLog log(logDir(), fiscal::TrafficLog::Naming::Daily, clocked());
    Recorder next;
    log.setForward(&next);
    const QString file = dailyName(QStringLiteral("2024-03-05"));
    QStringList expected;
    const QString t = QStringLiteral("2024-03-05T09:30:00.123-04:00\t");
    // After each call the line is in the file already, the log still open.
    const auto check = [&](const QString &line) {
        expected << t + line;
        QCOMPARE(linesOf(file), expected);
    };

    log.portOpened(QStringLiteral("/dev/pts/3"));
    check(QStringLiteral("puerto\tabierto /dev/pts/3"));
    const QByteArray pass = wire("<xBB><FS>s3cr3t");
    const QByteArray frame = fiscal::buildFrame(36, pass);
    log.frameSent(36, frame, pass.size(), 6);
    check(QStringLiteral("enviado\t[STX][36][187][FS]******[ETX]%1\t02 24 BB 1C ** ** ** ** ** ** "
                         "03 %2")
              .arg(QString::fromLatin1(frame.right(4)),
                   QString::fromLatin1(frame.right(4).toHex(' ').toUpper())));
    const QByteArray reply = fiscal::buildFrame(36, wire("0600<FS>0000"));
    log.bytesReceived(reply.left(5));
    check(QStringLiteral("recibido\t[STX][36]060\t02 24 30 36 30"));
    log.bytesReceived({});
    log.frameNotSent(37, fiscal::buildFrame(37, "Y"), 1, 0, QStringLiteral("puerto\tcerrado"));
    check(
        QStringLiteral("no enviado\t[STX][37]Y[ETX]0083\t02 25 59 03 30 30 38 33\tpuerto cerrado"));
    log.unframedWritten("SSclave", 5);
    check(QStringLiteral("escrito\tSS*****\t53 53 ** ** ** ** **"));
    log.unframedNotWritten("QQ", 0, QStringLiteral("no se pudo escribir"));
    check(QStringLiteral("no escrito\tQQ\t51 51\tno se pudo escribir"));
    fiscal::StepResult step;
    step.caption = QStringLiteral("Reporte X");
    step.verdict = fiscal::ReplyVerdict::Correct;
    step.elapsed = 57ms;
    log.stepDone(step);
    check(QStringLiteral("paso\tpaso 1/1 Reporte X: correcta 57 ms"));
    log.note(QStringLiteral("dos\tcolumnas\ny dos líneas"));
    check(QStringLiteral("nota\tdos columnas y dos líneas"));
    log.portVanished(QStringLiteral("/dev/pts/3"));
    log.portReconnected(QStringLiteral("/dev/pts/4"));
    log.portClosed(QStringLiteral("/dev/pts/4"));
    expected << t + QStringLiteral("puerto\tdesconectado /dev/pts/3")
             << t + QStringLiteral("puerto\treconectado /dev/pts/4")
             << t + QStringLiteral("puerto\tcerrado /dev/pts/4");
    QCOMPARE(linesOf(file), expected);

    // No secret in either form.
    const QByteArray all = readFile(file);
    QVERIFY(!all.contains("s3cr3t"));
    QVERIFY(!all.contains("clave"));
    QVERIFY(!all.toUpper().contains(QByteArray("s3cr3t").toHex(' ').toUpper()));
    QCOMPARE(log.path(), file);
    QCOMPARE(log.problem(), QString());

    // Everything the link told went on, in order.
    QCOMPARE(next.calls, (QStringList{"opened /dev/pts/3", "sent 36 6", "received 5", "received 0",
                                      "not sent 37 puerto\tcerrado", "vanished /dev/pts/3",
                                      "reconnected /dev/pts/4", "closed /dev/pts/4"}));
}

void TestTrafficLog::longReplySplit()
{
    fiscal::TrafficLog log(logDir(), fiscal::TrafficLog::Naming::Daily, clocked());
    QByteArray flood;
    for (int i = 0; i < 2500; ++i)
        flood.append(char(i));
    log.bytesReceived(flood);
    const QStringList lines = linesOf(dailyName(QStringLiteral("2024-03-05")));
    QCOMPARE(lines.size(), 3);
    QString readable;
    QByteArray hex;
    for (const QString &line : lines) {
        const QStringList columns = line.split(u'\t');
        QCOMPARE(columns.size(), 4);
        QCOMPARE(columns[1], QStringLiteral("recibido"));
        readable += columns[2];
        hex += (hex.isEmpty() ? "" : " ") + columns[3].toLatin1();
    }
    QCOMPARE(readable, fiscal::RenderTraffic(flood));
    QCOMPARE(hex, flood.toHex(' ').toUpper());
    QCOMPARE(lines[0].split(u'\t')[3].split(u' ').size(), 1024);
}

void TestTrafficLog::timeText_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("west of Greenwich")
        << QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0, 123), kCaracas)
        << QStringLiteral("2024-03-05T09:30:00.123-04:00");
    QTest::newRow("UTC") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc())
                         << QStringLiteral("2024-12-31T23:59:59.999+00:00");
    QTest::newRow("half hours") << QDateTime(QDate(2025, 1, 2), QTime(0, 0, 0, 7),
                                             QTimeZone(-(3 * 3600 + 1800)))
                                << QStringLiteral("2025-01-02T00:00:00.007-03:30");
    QTest::newRow("east") << QDateTime(QDate(2025, 1, 2), QTime(8, 5, 6, 70),
                                       QTimeZone(5 * 3600 + 2700))
                          << QStringLiteral("2025-01-02T08:05:06.070+05:45");
}

void TestTrafficLog::timeText()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(fiscal::TrafficLog::timeText(time), text);
    // Read back by Qt as the same moment.
    QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), time);
}

void TestTrafficLog::rotatedPastTheBound()
{
    const qint64 bound = 300;
    fiscal::TrafficLog log(logDir(), fiscal::TrafficLog::Naming::Daily, clocked(bound));
    QStringList written;
    for (int i = 0; i < 20; ++i) {
        const QString text = QStringLiteral("línea %1 ").arg(i) + QString(i * 3, u'x');
        log.note(text);
        written << text;
    }
    // A line longer than the bound goes alone into a file of its own.
    log.note(QString(400, u'y'));
    written << QString(400, u'y');
    log.note(QStringLiteral("después"));
    written << QStringLiteral("después");

    QStringList read;
    int files = 0;
    for (int index = 1; QFile::exists(dailyName(QStringLiteral("2024-03-05"), index)); ++index) {
        const QString name = dailyName(QStringLiteral("2024-03-05"), index);
        const qint64 size = QFileInfo(name).size();
        const QStringList lines = linesOf(name);
        QVERIFY2(size <= bound || lines.size() == 1, qPrintable(name));
        for (const QString &line : lines)
            read << line.section(u'\t', 2);
        ++files;
    }
    QCOMPARE(read, written);
    QVERIFY(files >= 4);
    QCOMPARE(log.path(), dailyName(QStringLiteral("2024-03-05"), files));
}

void TestTrafficLog::aNewFileEachDay()
{
    fiscal::TrafficLog log(logDir(), fiscal::TrafficLog::Naming::Daily, clocked());
    log.note(QStringLiteral("antes"));
    m_now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 999), kCaracas);
    log.note(QStringLiteral("casi"));
    m_now = m_now.addMSecs(1);
    log.note(QStringLiteral("después"));
    m_now = m_now.addDays(1);
    log.note(QStringLiteral("otro día"));
    QCOMPARE(linesOf(dailyName(QStringLiteral("2024-03-05"))),
             (QStringList{"2024-03-05T09:30:00.123-04:00\tnota\tantes",
                          "2024-03-05T23:59:59.999-04:00\tnota\tcasi"}));
    QCOMPARE(linesOf(dailyName(QStringLiteral("2024-03-06"))),
             QStringList{"2024-03-06T00:00:00.000-04:00\tnota\tdespués"});
    QCOMPARE(linesOf(dailyName(QStringLiteral("2024-03-07"))),
             QStringList{"2024-03-07T00:00:00.000-04:00\tnota\totro día"});
    QCOMPARE(log.path(), dailyName(QStringLiteral("2024-03-07")));
}

void TestTrafficLog::laterRunAppends()
{
    {
        fiscal::TrafficLog first(logDir(), fiscal::TrafficLog::Naming::Daily, clocked(120));
        for (int i = 0; i < 5; ++i)
            first.note(QStringLiteral("primera %1").arg(i));
    }
    const QString last = dailyName(QStringLiteral("2024-03-05"), 3);
    QVERIFY(QFile::exists(last));
    QVERIFY(!QFile::exists(dailyName(QStringLiteral("2024-03-05"), 4)));
    const QStringList before = linesOf(last);
    fiscal::TrafficLog second(logDir(), fiscal::TrafficLog::Naming::Daily, clocked(120));
    second.note(QStringLiteral("segunda"));
    // The day's last file goes on, or the next one once it is full.
    QCOMPARE(second.path(), before.size() == 1 ? last : dailyName(QStringLiteral("2024-03-05"), 4));
    QVERIFY(linesOf(second.path()).last().endsWith(QStringLiteral("\tsegunda")));
    if (second.path() == last)
        QCOMPARE(linesOf(last).mid(0, before.size()), before);
}

void TestTrafficLog::namedFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("second");
    QTest::newRow("with a suffix")
        << QStringLiteral("corrida.log") << QStringLiteral("corrida.2.log");
    QTest::newRow("without") << QStringLiteral("registro") << QStringLiteral("registro.2");
    QTest::newRow("a hidden file") << QStringLiteral(".registro") << QStringLiteral(".registro.2");
}

void TestTrafficLog::namedFile()
{
    QFETCH(QString, name);
    QFETCH(QString, second);
    const QString path = QDir(m_dir->path()).filePath(name);
    QVERIFY(writeFile(path, "de antes\n"));
    fiscal::TrafficLog log(path, fiscal::TrafficLog::Naming::Fixed, clocked(80));
    log.note(QStringLiteral("uno"));
    QCOMPARE(log.path(), path);
    QCOMPARE(linesOf(path).value(0), QStringLiteral("de antes"));
    QVERIFY(linesOf(path).value(1).endsWith(QStringLiteral("\tuno")));
    // No new file for a new day.
    m_now = m_now.addDays(1);
    log.note(QStringLiteral("dos"));
    QCOMPARE(log.path(), QDir(m_dir->path()).filePath(second));
    QVERIFY(linesOf(log.path()).value(0).endsWith(QStringLiteral("\tdos")));
}

void TestTrafficLog::failureToldOnce()
{
    // The directory would have to be inside a file.
    QVERIFY(writeFile(QDir(m_dir->path()).filePath(QStringLiteral("archivo")), "x"));
    const QString where = QDir(m_dir->path()).filePath(QStringLiteral("archivo/registros"));
    fiscal::TrafficLog log(where, fiscal::TrafficLog::Naming::Daily, clocked());
    QStringList told;
    log.setProblemListener([&](const QString &problem) { told << problem; });
    Recorder next;
    log.setForward(&next);
    log.note(QStringLiteral("uno"));
    log.bytesReceived("abc");
    log.note(QStringLiteral("tres"));
    QCOMPARE(told,
             QStringList{QStringLiteral("no se pudo crear la carpeta del registro %1").arg(where)});
    QCOMPARE(log.problem(), told.first());
    // The traffic still goes on to the history.
    QCOMPARE(next.calls, QStringList{"received 3"});
}

QTEST_GUILESS_MAIN(TestTrafficLog)
#include "test_traffic_log.moc"
