// Start-up work deferred until the window is on screen: it runs once, after the window's first
// paint and not before, and not at all for a window gone before it painted.

#include "widgets/afterfirstpaint.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

using namespace fiscal;

namespace {

// Counts the paints it has handled.
class Window final : public QWidget {
public:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        ++paints;
    }

    int paints = 0;
};

} // namespace

class TestAfterFirstPaint final : public QObject {
    Q_OBJECT

private slots:
    void runsOnceAfterTheFirstPaint();
    void nothingRunsForAWindowGoneBeforeItsPaint();
};

void TestAfterFirstPaint::runsOnceAfterTheFirstPaint()
{
    Window window;
    window.resize(200, 100);
    int runs = 0;
    int paintsBefore = -1;
    runAfterFirstPaint(window, [&] {
        ++runs;
        paintsBefore = window.paints;
    });
    window.show();
    QCOMPARE(runs, 0);

    QTRY_COMPARE(runs, 1);
    QCOMPARE(paintsBefore, 1);

    // Later paints and input leave it be.
    window.repaint();
    window.update();
    QTRY_VERIFY(window.paints >= 3);
    QTest::mouseClick(&window, Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_A);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

void TestAfterFirstPaint::nothingRunsForAWindowGoneBeforeItsPaint()
{
    int runs = 0;
    auto window = std::make_unique<Window>();
    runAfterFirstPaint(*window, [&runs] { ++runs; });
    window->show();
    window.reset();

    // A second window painting is not the first one's paint.
    Window other;
    other.show();
    QTRY_VERIFY(other.paints >= 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
}

QTEST_MAIN(TestAfterFirstPaint)
#include "test_afterfirstpaint.moc"
