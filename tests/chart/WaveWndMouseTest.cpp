// Mouse interaction of the chart, driven with real mouse and wheel events: the switches, the zoom
// limits, the drag thresholds, the view reset and the value tip.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <vector>

#include "ChartFixture.h"

using namespace chart_test;

namespace {

// Events go through QApplication::sendEvent, which returns after the chart has handled them, so a
// test can check the state on the next line without running an event loop.
struct InteractiveChart : DistanceChart {
    InteractiveChart() {
        Configure(1000, 400); // plot (50, 0, 950, 376), N = 300
        chart.show();
    }
    // The delta goes into the angle delta, where 120 is one wheel notch; the pixel delta stays
    // null. Positive values zoom in, negative ones out.
    void Wheel(QPoint at, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(QPointF(at), QPointF(chart.mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &event);
    }
    // Moves go straight to the chart: the platform drops a synthetic move to the global point
    // the cursor already has, which a fresh chart at the same place would otherwise hit.
    void Move(QPoint at) {
        // The held button follows the chart's own state: after a press that started no drag, the
        // move carries no button.
        const Qt::MouseButtons held = chart.IsDragging() ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(chart.mapToGlobal(at)), Qt::NoButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&chart, &event);
    }
    void Leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&chart, &event);
    }
    std::pair<double, double> Range() {
        double lo = 0, hi = 0;
        chart.GetCurveBuffer(0)->GetValueRange(&lo, &hi);
        return {lo, hi};
    }
    // The bottom axis runs from the oldest time to the newest, so its min is the larger number: 15
    // and 0 in the unpanned view.
    std::pair<double, double> TimeStrip() {
        const CWaveCoordinate* axis = chart.GetAxis(AxisBottom);
        return {axis->GetMin(), axis->GetMax()};
    }
};

// The centre of the plot: row 188 of 376 stands for 400 on the 0..800 value axis.
const QPoint kMiddle(500, 188);

TEST(WaveWndMouse, WithAllSwitchesOffNothingChangesButTracking) {
    InteractiveChart c;
    c.Wheel(kMiddle, 120);
    c.Wheel(kMiddle, -120, Qt::ControlModifier);
    QTest::mousePress(&c.chart, Qt::LeftButton, {}, kMiddle);
    EXPECT_FALSE(c.chart.IsDragging());
    EXPECT_FALSE(c.chart.IsTracking());
    c.Move(kMiddle + QPoint(0, 50));
    EXPECT_TRUE(c.chart.IsTracking()); // the first move still asks for the leave notification
    QTest::mouseRelease(&c.chart, Qt::LeftButton, {}, kMiddle + QPoint(0, 50));
    QTest::mouseDClick(&c.chart, Qt::LeftButton, {}, kMiddle);
    EXPECT_EQ(c.chart.GetZoom(), 1.0);
    EXPECT_EQ(c.chart.GetViewOffset(), 0);
    EXPECT_EQ(c.Range(), std::make_pair(0.0, 800.0));
    EXPECT_EQ(c.TimeStrip(), std::make_pair(15.0, 0.0));
    c.Leave();
    EXPECT_FALSE(c.chart.IsTracking());
}

TEST(WaveWndMouse, TimeZoomOutStopsBelowOneEighth) {
    InteractiveChart c;
    // The first switch is for the value axis, the second for time.
    c.chart.EnableMouseZoom(0, 1);
    c.Wheel(kMiddle, -120); // without Ctrl the time axis stays
    EXPECT_EQ(c.chart.GetZoom(), 1.0);
    // Each notch out multiplies the zoom by 0.8, and results under 0.125 are refused. Nine notches
    // give 0.134; a tenth would give 0.107.
    for (int i = 0; i < 9; ++i) {
        c.Wheel(kMiddle, -120, Qt::ControlModifier);
    }
    EXPECT_NEAR(c.chart.GetZoom(), std::pow(0.8, 9), 1e-12); // 0.134
    // At zoom 0.134 the plot spans 1 / 0.134, about 7.5 window lengths, hence 9 windows against 2
    // at zoom 1. Slot 255 must agree with slot 0, so the zoom has to reach beyond the first
    // buffer.
    EXPECT_EQ(c.chart.GetCurveBuffer(0)->GetWindowCount(), 9);
    EXPECT_EQ(c.chart.GetCurveBuffer(255)->GetWindowCount(), 9);
    c.Wheel(kMiddle, -120, Qt::ControlModifier); // 0.107 is refused
    EXPECT_NEAR(c.chart.GetZoom(), std::pow(0.8, 9), 1e-12);
}

// A notch in multiplies the zoom by 1.25, up to half of the 300 samples. The view offset moves
// along to hold the pointer's sample and has to stay within 0..299.
TEST(WaveWndMouse, TimeZoomInStopsAtHalfTheWindowLength) {
    InteractiveChart c;
    c.chart.EnableMouseZoom(0, 1);
    for (int i = 0; i < 22; ++i) {
        c.Wheel(kMiddle, 120, Qt::ControlModifier);
    }
    EXPECT_NEAR(c.chart.GetZoom(), std::pow(1.25, 22), 1e-9); // 135.5 <= 150
    c.Wheel(kMiddle, 120, Qt::ControlModifier);               // 169.4 > 150 is refused
    EXPECT_NEAR(c.chart.GetZoom(), std::pow(1.25, 22), 1e-9);
    EXPECT_GE(c.chart.GetViewOffset(), 0);
    EXPECT_LT(c.chart.GetViewOffset(), 300);
}

// Remembers the sample numbers the tip was asked for.
class RecordingTipHandler : public IWaveTipHandler {
public:
    // A call adds one entry to both vectors, so their size counts the requests and equal positions
    // belong to the same request.
    QString GetTipText(int curve, int sampleNumber, double value, void*) override {
        curves.push_back(curve);
        samples.push_back(sampleNumber);
        return QString("curve %1 sample %2 value %3").arg(curve).arg(sampleNumber).arg(value);
    }
    std::vector<int> curves;
    std::vector<int> samples;
};

TEST(WaveWndMouse, TimeZoomKeepsTheSampleUnderThePointer) {
    InteractiveChart c;
    RecordingTipHandler tips;
    c.chart.SetTipTextHandler(&tips, nullptr);
    c.chart.EnableValueTip(1);
    c.chart.EnableMouseZoom(0, 1);
    // This point lies left of the plot's centre on purpose: at the centre, a zoom that ignored the
    // pointer and held the middle sample would pass as well.
    const QPoint at(320, 200);
    c.Move(at);
    ASSERT_EQ(tips.samples.size(), 1u);
    for (int step = 0; step < 3; ++step) {
        c.Wheel(at, 120, Qt::ControlModifier);
        c.chart.RenderFrame(); // a paint refreshes the shown tip
        // One request came from the move and one from each wheel step with its paint, so after
        // step 0 there are 2. The check also makes sure that the last two entries below are from
        // different zooms.
        ASSERT_EQ(tips.samples.size(), std::size_t(step + 2));
        // Each step keeps the pointer's sample within one sample of where it was.
        EXPECT_NEAR(tips.samples.back(), tips.samples[tips.samples.size() - 2], 1) << "step " << step;
    }
}

// The value under the pointer stays fixed while its distance to both ends is scaled. At 400 a
// notch in turns 400 into 320, giving 80 to 720; a notch out divides by 0.8 and restores 0 to 800.
// Both value axes must follow the curve's range.
TEST(WaveWndMouse, ValueWheelZoomsAroundThePointerWithOrWithoutCtrl) {
    InteractiveChart c;
    c.chart.EnableMouseZoom(1, 0);
    c.Wheel(kMiddle, 120); // v = 400: 400 -+ 400 / 1.25
    EXPECT_DOUBLE_EQ(c.Range().first, 80.0);
    EXPECT_DOUBLE_EQ(c.Range().second, 720.0);
    EXPECT_DOUBLE_EQ(c.chart.GetAxis(AxisLeft)->GetMin(), 80.0);
    EXPECT_DOUBLE_EQ(c.chart.GetAxis(AxisRight)->GetMax(), 720.0);
    c.Wheel(kMiddle, -120, Qt::ControlModifier); // time zoom is off: Ctrl zooms the values too
    EXPECT_DOUBLE_EQ(c.Range().first, 0.0);
    EXPECT_DOUBLE_EQ(c.Range().second, 800.0);
    EXPECT_EQ(c.chart.GetZoom(), 1.0);
    c.Wheel(QPoint(20, 188), 120); // over the value axis, outside the plot
    EXPECT_DOUBLE_EQ(c.Range().second, 800.0);
}

TEST(WaveWndMouse, ValueDragWaitsForElevenPixelsThenFollowsEveryTwo) {
    InteractiveChart c;
    c.chart.EnableMouseDrag(1, 0);
    // Values per pixel row: 800 over the plot's 376 rows, about 2.13. Dragging down raises both
    // ends of the range, so the curve moves with the pointer.
    const double perPixel = 800.0 / 376.0;
    QTest::mousePress(&c.chart, Qt::LeftButton, {}, QPoint(500, 100));
    c.Move(QPoint(500, 110)); // 10 pixels: not yet
    EXPECT_EQ(c.Range(), std::make_pair(0.0, 800.0));
    c.Move(QPoint(500, 111)); // 11 pixels: the first step
    EXPECT_NEAR(c.Range().first, 11 * perPixel, 1e-9);
    EXPECT_NEAR(c.chart.GetAxis(AxisLeft)->GetMax(), 800 + 11 * perPixel, 1e-9);
    c.Move(QPoint(500, 113)); // later steps need more than 1 pixel
    EXPECT_NEAR(c.Range().first, 13 * perPixel, 1e-9);
    // One pixel after the step at 113 is too little, so the range stays where 13 pixels put it.
    c.Move(QPoint(500, 114));
    EXPECT_NEAR(c.Range().first, 13 * perPixel, 1e-9);
    QTest::mouseRelease(&c.chart, Qt::LeftButton, {}, QPoint(500, 114));
    EXPECT_FALSE(c.chart.IsDragging());
}

// Samples per move are trunc(pixels * 300 / 1000), taken over the chart's width and not the plot's
// 900. Three pixels give 0.9, so nothing happens and the start stays at 311; at 315 the 4 pixels
// give 1.2, one sample. Had the start moved to 314, the last pixel would have been lost.
TEST(WaveWndMouse, TimeDragPansBackAndSmallMovesAddUp) {
    InteractiveChart c;
    c.chart.EnableMouseDrag(0, 1);
    QTest::mousePress(&c.chart, Qt::LeftButton, {}, QPoint(300, 200));
    c.Move(QPoint(310, 200));
    EXPECT_EQ(c.chart.GetViewOffset(), 0);
    c.Move(QPoint(311, 200)); // trunc(11 * 300 / 1000) = 3 samples back
    EXPECT_EQ(c.chart.GetViewOffset(), 3);
    EXPECT_EQ(c.chart.GetCurveBuffer(0)->GetViewOffset(), 3);
    EXPECT_EQ(c.TimeStrip(), std::make_pair(12.0, -3.0));
    c.Move(QPoint(314, 200)); // 3 pixels give no whole sample: nothing, and the start stays
    EXPECT_EQ(c.chart.GetViewOffset(), 3);
    c.Move(QPoint(315, 200)); // 4 pixels since the last step: one sample
    EXPECT_EQ(c.chart.GetViewOffset(), 4);
    // 20 pixels the other way are -6 samples: 4 - 6 = -2, which wraps by the 300 samples to 298.
    c.Move(QPoint(295, 200)); // back to the right: the offset wraps to the newest data
    EXPECT_EQ(c.chart.GetViewOffset(), 298);
    QTest::mouseRelease(&c.chart, Qt::LeftButton, {}, QPoint(295, 200));
}

TEST(WaveWndMouse, DoubleClickRestoresTheView) {
    InteractiveChart c;
    c.chart.EnableMouseZoom(1, 1);
    c.chart.EnableMouseDrag(1, 1);
    c.Wheel(kMiddle, -120, Qt::ControlModifier);
    c.Wheel(kMiddle, 120);
    QTest::mousePress(&c.chart, Qt::LeftButton, {}, QPoint(300, 100));
    // A slanted move, 30 pixels across and 40 down, passes the drag threshold in both directions,
    // so time and values are both panned.
    c.Move(QPoint(330, 140));
    QTest::mouseRelease(&c.chart, Qt::LeftButton, {}, QPoint(330, 140));
    // These two guard the test itself: if the wheel and drag had changed nothing, the checks after
    // the double click would hold without any reset.
    ASSERT_NE(c.chart.GetZoom(), 1.0);
    ASSERT_NE(c.Range(), std::make_pair(0.0, 800.0));
    QTest::mouseDClick(&c.chart, Qt::LeftButton, {}, kMiddle);
    EXPECT_EQ(c.chart.GetZoom(), 1.0);
    EXPECT_EQ(c.chart.GetViewOffset(), 0);
    EXPECT_EQ(c.chart.GetCurveBuffer(0)->GetViewOffset(), 0);
    EXPECT_EQ(c.chart.GetCurveBuffer(0)->GetWindowCount(), 2);
    EXPECT_EQ(c.Range(), std::make_pair(0.0, 800.0));
    EXPECT_EQ(c.chart.GetAxis(AxisLeft)->GetMax(), 800.0);
    EXPECT_EQ(c.TimeStrip(), std::make_pair(15.0, 0.0));
    // The axis labels changed with the view, so the background has to be marked for redrawing.
    EXPECT_TRUE(c.chart.IsBackDirty());
}

// Both curves first lie at 400, equally far from the pointer, and slot 0 wins. Column 500 shows
// sample (500 - 50) * 300 / 900 = 150. With curve 1 at 600, its row is 376 * (1 - 600 / 800) = 94,
// one row from the pointer at 95, while curve 0 is 93 rows away.
TEST(WaveWndTip, NearestCurveWinsAndTiesGoToTheLowerSlot) {
    InteractiveChart c;
    c.chart.SetCurveCount(2);
    c.PushConstant(400, 300);
    const std::vector<std::int32_t> same(300, 400);
    c.chart.GetCurveBuffer(1)->AppendSamples(same.data(), 300);
    c.chart.SetValueTipFormat(0, "A%d %.0f cm");
    c.chart.SetValueTipFormat(1, "B%d %.0f cm");
    c.chart.EnableValueTip(1);
    c.Move(QPoint(500, 100));
    ASSERT_NE(c.chart.GetToolTipWindow(), nullptr);
    EXPECT_TRUE(c.chart.IsTipShown());
    EXPECT_EQ(c.chart.GetToolTipWindow()->text(), "A150 400 cm");
    EXPECT_TRUE(c.chart.GetToolTipWindow()->isVisible());

    const std::vector<std::int32_t> higher(300, 600); // row 94
    c.chart.GetCurveBuffer(1)->AppendSamples(higher.data(), 300);
    // The pointer also moves one column, still on sample 150, because a move to the same point
    // would not ask for a new text.
    c.Move(QPoint(501, 95));
    EXPECT_EQ(c.chart.GetToolTipWindow()->text(), "B150 600 cm");

    c.Move(QPoint(20, 95)); // outside the plot
    EXPECT_FALSE(c.chart.IsTipShown());
    EXPECT_FALSE(c.chart.GetToolTipWindow()->isVisible());
}

TEST(WaveWndTip, FormatsThatDoNotFitGiveNoText) {
    struct Case {
        const char* format;
        bool text;
    };
    // A format fits when it has one plain integer conversion for the sample number, then one
    // floating-point conversion for the value. Flags, width, precision and %% are allowed. A
    // missing, extra, swapped or long conversion, or a * that takes another argument, would not
    // match the two values passed, so the tip stays empty.
    const Case cases[] = {
        {"#%d: %.1f", true}, {"%5d %-8.3e %%", true}, {"%s %f", false},  {"%d", false},
        {"%f %d", false},    {"%d %f %d", false},     {"%ld %f", false}, {"%*d %f", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        // A new chart for each format, so that no text from an earlier one can be left in the tip
        // window.
        InteractiveChart c;
        c.chart.SetValueTipFormat(0, k.format);
        c.chart.EnableValueTip(1);
        c.Move(QPoint(500, 100));
        EXPECT_EQ(!c.chart.GetToolTipWindow()->text().isEmpty(), k.text);
    }
}

TEST(WaveWndTip, HandlerSuppliesTheTextAndLeavingHidesIt) {
    InteractiveChart c;
    RecordingTipHandler tips;
    c.chart.SetTipTextHandler(&tips, nullptr);
    c.chart.EnableValueTip(1);
    // Column 50 is the plot's left edge, so the sample is (50 - 50) * 300 / 900 = 0.
    c.Move(QPoint(50, 300)); // the plot's first column shows sample 0
    ASSERT_EQ(tips.samples.size(), 1u);
    EXPECT_EQ(tips.samples[0], 0);
    EXPECT_EQ(tips.curves[0], 0);
    c.Move(QPoint(50, 300)); // the same point asks for nothing
    EXPECT_EQ(tips.samples.size(), 1u);
    c.Leave();
    EXPECT_FALSE(c.chart.IsTipShown());
}

} // namespace
