// Reading a sequence file from disk: a regular file is read whole, anything else is refused by
// its type at once (a FIFO without a writer, a device that never ends), a file past the bound is
// refused unread, and the reading works from a thread of its own.

#include "sequences/sequencefileread.h"
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The read on a thread of its own, so that a read that blocks fails the test instead of
// hanging it.
fiscal::SequenceFileBytes readWithin(const QString &path, qint64 maxBytes, bool &finished)
{
    // The lambda copies both arguments, so the thread holds nothing that belongs to the caller.
    // std::launch::async forces a real thread; a deferred call would run inside the caller and
    // could block it.
    auto pending = std::async(
        std::launch::async, [path, maxBytes] { return fiscal::readSequenceBytes(path, maxBytes); });
    // A minute leaves room for a slow machine; only "ready" counts as finished, and a timeout goes
    // on to the clean-up below.
    finished = pending.wait_for(60s) == std::future_status::ready;
    if (!finished) {
        // Unblock a read that waits for a writer, so that the thread can end.
        QFile writer(path);
        // Opening the writing end lets a reader blocked in open() go on, and closing it gives that
        // reader its end of file. This has to come before the wait, which has no limit of its own.
        if (writer.open(QIODevice::WriteOnly))
            writer.close();
        pending.wait();
        return {};
    }
    return pending.get();
}

} // namespace

// QTest pairs each slot with the one of the same name ending in _data, which fills the rows, and
// runs init() before each row.
class TestSequenceFileRead final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void regularFiles_data();
    void regularFiles();
    void refused_data();
    void refused();
    void devices();
    void sizeBound();
    void theDefaultBound();
    void readAndParsed();
    void offTheMainThread();

private:
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }

    // Replaced by init(). Giving it a new directory destroys the old QTemporaryDir, which removes
    // its files, so a FIFO or link left by one row can't meet the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSequenceFileRead::init()
{
    // A directory of its own for each test and each row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSequenceFileRead::regularFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("a sequence") << QByteArray("Reporte X\t9[FS]X[FS]T\n");
    // An empty file is a good read with no bytes, not a problem: ok() must hold for it.
    QTest::newRow("empty") << QByteArray();
    // Since 7 and 256 share no factor, i * 7 cut down to a char runs through all 256 values in
    // each 256 steps. The 70000 bytes thus hold NUL, CR and LF many times over, and any text
    // translation or stop at a NUL would show.
    QByteArray every;
    for (int i = 0; i < 70000; ++i)
        every.append(char(i * 7));
    QTest::newRow("every byte, past one read's worth") << every;
}

void TestSequenceFileRead::regularFiles()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path(QStringLiteral("a.txt")), bytes));
    // Without a second argument the default bound applies; the tests of the bound itself pass
    // their own or use a file of that size.
    const fiscal::SequenceFileBytes read = fiscal::readSequenceBytes(path(QStringLiteral("a.txt")));
    QVERIFY2(read.ok(), qPrintable(read.problem));
    QCOMPARE(read.bytes, bytes);

    // Through a link, too.
    QVERIFY(QFile::link(path(QStringLiteral("a.txt")), path(QStringLiteral("link.txt"))));
    // The type that counts is that of the link's target, so a link to a regular file reads like
    // the file.
    QCOMPARE(fiscal::readSequenceBytes(path(QStringLiteral("link.txt"))).bytes, bytes);
}

void TestSequenceFileRead::refused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");

    // The texts are compared whole, so a change of wording in the reader has to be made here too.
    QTest::newRow("missing") << QStringLiteral(
        "missing") << QStringLiteral("no existe ese archivo (compruebe el nombre y la carpeta)");
    QTest::newRow("directory") << QStringLiteral("directory")
                               << QStringLiteral("es una carpeta, no un archivo");
    QTest::newRow("FIFO with no writer")
        << QStringLiteral("fifo")
        << QStringLiteral("es una FIFO (una tubería con nombre), no un "
                          "archivo");
    // The counterpart of the link in regularFiles(): following the link must not lose the check of
    // what it leads to.
    QTest::newRow("link to a FIFO")
        << QStringLiteral("fifo link")
        << QStringLiteral("es una FIFO (una tubería con nombre), no un archivo");
    QTest::newRow("socket") << QStringLiteral("socket")
                            << QStringLiteral("es un socket, no un archivo");
    QTest::newRow("through a file") << QStringLiteral("not a directory")
                                    << QStringLiteral("una parte de la ruta no es una carpeta");
    QTest::newRow("no name") << QStringLiteral("empty name")
                             << QStringLiteral("no se dio ningún archivo");
}

void TestSequenceFileRead::refused()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);

    // The "missing" row matches no branch below, so this path stays a name with nothing behind it.
    QString target = path(QStringLiteral("target"));
    int socketFile = -1;
    // A failed QVERIFY or QCOMPARE returns from the function at once; the guard closes the socket
    // on those ways out too. The -1 means that none was opened.
    const auto closing = qScopeGuard([&] {
        if (socketFile >= 0)
            ::close(socketFile);
    });
    if (kind == QLatin1String("directory")) {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("target")));
    } else if (kind.startsWith(QLatin1String("fifo"))) {
        // Serves both FIFO rows. Mode 0600 lets the owner read it, so the refusal comes from the
        // type and not from a lack of permission.
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        if (kind == QLatin1String("fifo link")) {
            QVERIFY(QFile::link(target, path(QStringLiteral("link"))));
            target = path(QStringLiteral("link"));
        }
    } else if (kind == QLatin1String("socket")) {
        // A one-letter name keeps the path short enough for sun_path.
        target = path(QStringLiteral("s"));
        const QByteArray name = QFile::encodeName(target);
        // The braces zero the structure, so the bytes after the copied name are NUL. The strict
        // "<" below keeps at least one of them as the terminator.
        sockaddr_un address{};
        // A socket's path has a small limit.
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        socketFile = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFile >= 0);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // bind() is what creates the socket's entry in the directory; nothing has to listen on it
        // for the type to be seen.
        QCOMPARE(::bind(socketFile, reinterpret_cast<const sockaddr *>(&address), sizeof address),
                 0);
    } else if (kind == QLatin1String("not a directory")) {
        // The first part of the path is a regular file, so the system can't walk through it to the
        // name after the slash.
        QVERIFY(writeFile(target, "x"));
        target += QStringLiteral("/inside.txt");
    } else if (kind == QLatin1String("empty name")) {
        target.clear();
    }

    bool finished = false;
    // Read through the helper because opening a FIFO without a writer can block for good.
    const fiscal::SequenceFileBytes read =
        readWithin(target, fiscal::kMaxSequenceFileBytes, finished);
    QVERIFY2(finished, "the read waited");
    QCOMPARE(read.problem, problem);
    QVERIFY(read.bytes.isEmpty());
}

// A device is refused by its type, however much it would give.
void TestSequenceFileRead::devices()
{
    // Two of these never end, while /dev/null ends at once and would pass for an empty file if it
    // were judged by its content.
    for (const char *device : {"/dev/zero", "/dev/null", "/dev/urandom"}) {
        if (!QFile::exists(QString::fromLatin1(device)))
            continue;
        bool finished = false;
        const fiscal::SequenceFileBytes read =
            readWithin(QString::fromLatin1(device), fiscal::kMaxSequenceFileBytes, finished);
        QVERIFY2(finished, device);
        QCOMPARE(read.problem, QStringLiteral("es un dispositivo de caracteres, no un archivo"));
    }
}

void TestSequenceFileRead::sizeBound()
{
    const QString file = path(QStringLiteral("big.txt"));
    QVERIFY(writeFile(file, QByteArray(1000, 'a')));
    // The bound is inclusive: 1000 bytes pass with a bound of 1000 and are refused with 999.
    QCOMPARE(fiscal::readSequenceBytes(file, 1000).bytes.size(), 1000);
    const fiscal::SequenceFileBytes over = fiscal::readSequenceBytes(file, 999);
    QCOMPARE(over.problem, QStringLiteral("pesa 1000 bytes; una secuencia puede pesar hasta 999 "
                                          "bytes"));
    QVERIFY(over.bytes.isEmpty());
}

void TestSequenceFileRead::theDefaultBound()
{
    // Sparse: the size is what counts, and it is refused before a byte is read.
    const QString file = path(QStringLiteral("huge.txt"));
    QFile huge(file);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // One byte over is refused, yet the message shows 16 MB on both sides, because the size is
    // rounded for display.
    QVERIFY(huge.resize(fiscal::kMaxSequenceFileBytes + 1));
    huge.close();
    QCOMPARE(fiscal::readSequenceBytes(file).problem,
             QStringLiteral("pesa 16 MB; una secuencia puede pesar hasta 16 MB"));
    // The file is closed, so resize() works on it by name. 20.5 * 1024 * 1024 is a whole number of
    // bytes, 21495808, and is shown with a decimal comma.
    QVERIFY(huge.resize(qint64(20.5 * 1024 * 1024)));
    QCOMPARE(fiscal::readSequenceBytes(file).problem,
             QStringLiteral("pesa 20,5 MB; una secuencia puede pesar hasta 16 MB"));
    // Shrunk to exactly the bound, the file is accepted, and its hole reads back as that many
    // bytes.
    QVERIFY(huge.resize(fiscal::kMaxSequenceFileBytes));
    QCOMPARE(fiscal::readSequenceBytes(file).bytes.size(), fiscal::kMaxSequenceFileBytes);
}

void TestSequenceFileRead::readAndParsed()
{
    // Each line gives one step, hence two steps.
    QVERIFY(writeFile(path(QStringLiteral("good.txt")), "Reporte X\t9[FS]X[FS]T\nSerial\t[128]\n"));
    const fiscal::SequenceFileRead good =
        fiscal::readSequenceFile(path(QStringLiteral("good.txt")));
    QVERIFY(good.ok());
    QCOMPARE(good.steps.size(), 2);
    QCOMPARE(good.message(QStringLiteral("good.txt")), QString());

    // The first line is valid, but one bad line discards the steps of the whole file.
    QVERIFY(writeFile(path(QStringLiteral("bad.txt")), "Reporte X\t9\nSerial\t[FOO]\n"));
    const fiscal::SequenceFileRead bad = fiscal::readSequenceFile(path(QStringLiteral("bad.txt")));
    QVERIFY(!bad.ok());
    QVERIFY(bad.steps.isEmpty());
    QCOMPARE(bad.message(QStringLiteral("bad.txt")),
             QStringLiteral("bad.txt: línea 2: símbolo desconocido [FOO]"));

    // A failed read has its own wording, "no se pudo leer" and the reason, whereas a failed parse
    // names a line.
    const fiscal::SequenceFileRead missing =
        fiscal::readSequenceFile(path(QStringLiteral("none.txt")));
    QVERIFY(!missing.ok());
    QCOMPARE(
        missing.message(QStringLiteral("none.txt")),
        QStringLiteral(
            "no se pudo leer none.txt: no existe ese archivo (compruebe el nombre y la carpeta)"));
}

void TestSequenceFileRead::offTheMainThread()
{
    QVERIFY(writeFile(path(QStringLiteral("good.txt")), "Reporte X\t9[FS]X[FS]T\n"));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    fiscal::SequenceFileRead good;
    fiscal::SequenceFileRead fifo;
    // The results are captured by reference and declared before the thread, so they outlive it.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        good = fiscal::readSequenceFile(path(QStringLiteral("good.txt")));
        fifo = fiscal::readSequenceFile(path(QStringLiteral("fifo")));
    }));
    thread->start();
    // The results may be looked at only after wait() returns true; until then the thread may still
    // be writing them.
    QVERIFY(thread->wait(QDeadlineTimer(60s)));
    QVERIFY(good.ok());
    QCOMPARE(good.steps.size(), 1);
    // readProblem is the bare reason; message() is what adds the file's name to it.
    QCOMPARE(fifo.readProblem,
             QStringLiteral("es una FIFO (una tubería con nombre), no un archivo"));
}

// A QCoreApplication is enough here, so no display is needed. The .moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSequenceFileRead)
#include "test_sequence_file_read.moc"
