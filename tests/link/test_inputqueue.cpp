// The port's input queue on its own: what fits is kept in order, what does not is dropped and
// counted, and a take leaves nothing behind.

#include "base/protocol.h"
#include "link/inputqueue.h"

#include <QTest>

using namespace fiscal;

// Feeds InputQueue a table of chunks and then one long run, checking what it holds against what it
// says it lost. In the table the count returned by each append is compared as well as the running
// total. The queue is then emptied with takeAll and the loss read with takeLost, which shows that
// the two are reset separately. The long run uses the default capacity and ends with clear, which
// resets both at once.
class TestInputQueue : public QObject {
    Q_OBJECT

private slots:
    void appends_data()
    {
        QTest::addColumn<qsizetype>("capacity");
        QTest::addColumn<QList<QByteArray>>("arriving");
        QTest::addColumn<QList<qsizetype>>("dropped"); // by each append
        QTest::addColumn<QByteArray>("kept");
        QTest::addColumn<qint64>("lost");

        QTest::newRow("nothing") << qsizetype(10) << QList<QByteArray>{} << QList<qsizetype>{}
                                 << QByteArray() << qint64(0);
        QTest::newRow("all fits") << qsizetype(10) << QList<QByteArray>{"abc", "defg"}
                                  << QList<qsizetype>{0, 0} << QByteArray("abcdefg") << qint64(0);
        QTest::newRow("exactly full")
            << qsizetype(10) << QList<QByteArray>{"abcde", "fghij"} << QList<qsizetype>{0, 0}
            << QByteArray("abcdefghij") << qint64(0);
        // Of 10 places "abcdef" takes 6, "ghijkl" finds room for 4 and drops 2, and "mn" finds
        // none and drops 2, so 4 bytes are lost in all.
        QTest::newRow("the newest bytes go")
            << qsizetype(10) << QList<QByteArray>{"abcdef", "ghijkl", "mn"}
            << QList<qsizetype>{0, 2, 2} << QByteArray("abcdefghij") << qint64(4);
        QTest::newRow("one append larger than the queue")
            << qsizetype(4) << QList<QByteArray>{QByteArray(1000, 'x')} << QList<qsizetype>{996}
            << QByteArray(4, 'x') << qint64(996);
        // The length is given because a QByteArray made from a bare literal ends at the first NUL,
        // which here would leave it empty.
        QTest::newRow("NUL bytes kept")
            << qsizetype(10) << QList<QByteArray>{QByteArray("\0a\0", 3)} << QList<qsizetype>{0}
            << QByteArray("\0a\0", 3) << qint64(0);
        QTest::newRow("a queue of nothing drops everything")
            << qsizetype(0) << QList<QByteArray>{"ab"} << QList<qsizetype>{2} << QByteArray()
            << qint64(2);
    }
    void appends()
    {
        QFETCH(qsizetype, capacity);
        QFETCH(QList<QByteArray>, arriving);
        QFETCH(QList<qsizetype>, dropped);
        QFETCH(QByteArray, kept);
        QFETCH(qint64, lost);
        InputQueue queue(capacity);
        for (qsizetype i = 0; i < arriving.size(); ++i) {
            QCOMPARE(queue.append(arriving[i]), dropped[i]);
            QVERIFY(queue.size() <= capacity);
        }
        QCOMPARE(queue.lost(), lost);
        const QByteArray taken = queue.takeAll();
        QCOMPARE(taken, kept);
        // What was taken holds no spare room, and the queue holds no memory at all.
        QCOMPARE(taken.capacity(), taken.size());
        QVERIFY(queue.isEmpty());
        // takeAll must leave the loss count alone: it can still be read here, and this call is
        // what sets it to zero.
        QCOMPARE(queue.takeLost(), lost);
        QCOMPARE(queue.lost(), 0);
    }

    // The queue's own memory never passes its bound, however the bytes come.
    void memoryStaysWithinTheBound()
    {
        InputQueue queue;
        QCOMPARE(queue.capacity(), protocol::kInputQueueBytes);
        for (int i = 0; i < 10000; ++i) {
            queue.append(QByteArray(37, 'p'));
            QVERIFY(queue.size() <= protocol::kInputQueueBytes);
        }
        QCOMPARE(queue.size(), protocol::kInputQueueBytes);
        // 370000 bytes were offered, so whatever the full queue does not hold must have been
        // counted as lost.
        QCOMPARE(queue.lost(), 10000 * 37 - protocol::kInputQueueBytes);
        queue.clear();
        QVERIFY(queue.isEmpty());
        QCOMPARE(queue.lost(), 0);
    }
};

QTEST_GUILESS_MAIN(TestInputQueue)
#include "test_inputqueue.moc"
