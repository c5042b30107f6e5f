// Start-up work deferred until the window is on screen: it runs once, after the window's first
// paint and not before, and not at all for a window gone before it painted. Work that input
// needs runs at once when input reaches the window first, before that input is delivered.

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

class TestStartup final : public QObject {
    Q_OBJECT

private slots:
    void runsOnceAfterTheFirstPaint_data();
    void runsOnceAfterTheFirstPaint();
    void nothingRunsForAWindowGoneBeforeItsPaint();
    void orBeforeInputRunsBeforeTheFirstInput_data();
    void orBeforeInputRunsBeforeTheFirstInput();
};

using Deferral = void (*)(QWidget &, std::function<void()>);
Q_DECLARE_METATYPE(Deferral)

void TestStartup::runsOnceAfterTheFirstPaint_data()
{
    QTest::addColumn<Deferral>("defer");
    QTest::newRow("after the first paint") << Deferral(&runAfterFirstPaint);
    QTest::newRow("or before input") << Deferral(&runAfterFirstPaintOrBeforeInput);
}

void TestStartup::runsOnceAfterTheFirstPaint()
{
    QFETCH(Deferral, defer);
    Window window;
    window.resize(200, 100);
    int runs = 0;
    int paintsBefore = -1;
    defer(window, [&] {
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

void TestStartup::nothingRunsForAWindowGoneBeforeItsPaint()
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

// A button inside the window that records whether the work had run when its press arrived.
class Button final : public QWidget {
public:
    using QWidget::QWidget;
    const int *runs = nullptr;
    int runsAtPress = -1;
    int runsAtKey = -1;

protected:
    void mousePressEvent(QMouseEvent *) override { runsAtPress = *runs; }
    void keyPressEvent(QKeyEvent *) override { runsAtKey = *runs; }
};

void TestStartup::orBeforeInputRunsBeforeTheFirstInput_data()
{
    QTest::addColumn<bool>("click");
    QTest::newRow("a click") << true;
    QTest::newRow("a key") << false;
}

void TestStartup::orBeforeInputRunsBeforeTheFirstInput()
{
    QFETCH(bool, click);
    Window window;
    Button button(&window);
    Window elsewhere;
    int runs = 0;
    button.runs = &runs;
    runAfterFirstPaintOrBeforeInput(window, [&runs] { ++runs; });

    // Input for another window is not this window's.
    if (click)
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
    else
        QTest::keyClick(&elsewhere, Qt::Key_A);
    QCOMPARE(runs, 0);

    if (click)
        QTest::mouseClick(&button, Qt::LeftButton);
    else
        QTest::keyClick(&button, Qt::Key_A);
    QCOMPARE(runs, 1);
    QCOMPARE(click ? button.runsAtPress : button.runsAtKey, 1);

    // Its paint, later, does not run it again.
    window.show();
    QTRY_VERIFY(window.paints >= 1);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
