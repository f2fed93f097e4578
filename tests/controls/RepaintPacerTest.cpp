#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include "controls/RepaintPacer.h"

namespace {

// Paints the value it holds and remembers the last value painted.
class ValueWidget : public QWidget {
public:
    using QWidget::QWidget;
    int value = 0;
    int shown = -1;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(value % 256, 0, 0));
        shown = value;
        ++paints;
    }
};

class RepaintPacerTest : public ::testing::Test {
protected:
    void Show(double framesPerSecond) {
        window.resize(200, 100);
        child = new ValueWidget(&window);
        child->setGeometry(10, 10, 100, 50);
        pacer = new CRepaintPacer(&window, framesPerSecond);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000)) << "waited 5 s for the window to show";
        ASSERT_TRUE(QTest::qWaitFor([&] { return child->paints > 0; }, 5000))
            << "waited 5 s for the first paint";
    }

    // Sets a value and delivers the repaint request it posts, without waiting for any timer.
    void SetAndDeliver(int value) {
        child->value = value;
        child->update();
        QCoreApplication::sendPostedEvents();
    }

    QWidget window;
    ValueWidget* child = nullptr;
    CRepaintPacer* pacer = nullptr;
};

TEST_F(RepaintPacerTest, UpdatesWithinAFrameArePaintedOnceWithTheNewestValue) {
    Show(2.0); // two frames a second: the burst below falls inside one frame
    SetAndDeliver(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child->shown == 1; }, 5000)) << "waited 5 s for value 1";
    const int paintsBefore = child->paints;

    QElapsedTimer burst;
    burst.start();
    for (int value = 2; value <= 50; ++value) {
        SetAndDeliver(value);
    }
    if (burst.nsecsElapsed() < pacer->FrameIntervalNs()) {
        EXPECT_EQ(child->paints, paintsBefore) << "a request inside the frame was not held back";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return child->shown == 50; }, 5000))
        << "waited 5 s for the held repaint to show the newest value";
    EXPECT_LE(child->paints, paintsBefore + 2);

    // The window asks again after a held request: nothing stays marked and unpainted.
    child->value = 51;
    child->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return child->shown == 51; }, 5000)) << "waited 5 s for value 51";
}

TEST_F(RepaintPacerTest, AnUpdateAfterAQuietFrameIsPaintedAtOnce) {
    Show(100.0); // 10 ms frames; the reports below come 30 ms apart, like a slow stream
    for (int value = 1; value <= 5; ++value) {
        QTest::qWait(30); // the stream's own pace, not a wait for the paint
        const int paintsBefore = child->paints;
        SetAndDeliver(value);
        EXPECT_EQ(child->paints, paintsBefore + 1) << "value " << value << " was held back";
        EXPECT_EQ(child->shown, value);
    }
}

} // namespace
