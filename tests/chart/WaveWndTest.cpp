// The chart window rendered offscreen: layout, the distance chart's pixels, the plot picture, the
// grid, markers, overlays, background rebuilds and what assistive technology sees.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QEvent>
#include <cmath>
#include <vector>

#include "ChartFixture.h"

using namespace chart_test;

namespace {

// Counts the drawing hooks and remembers the last point list of curve 0.
class CountingDrawHandler : public IWaveDrawHandler {
public:
    // The tests read this count as the number of background rebuilds, so a handler must be
    // attached before the first frame that counts. None of the arguments is looked at.
    void OnDrawBackground(std::uint32_t*, int, int, int, const RECT*, const RECT*, const RECT*, const RECT*,
                          const RECT*, void*) override {
        ++backgrounds;
    }
    void OnDrawCurve(int curve, const RECT*, CPtrArrayCtrl& points, void*) override {
        // The list is cleared on each call, so after several frames xs holds one frame's points
        // and not the sum: two frames of 300 samples leave 300 entries, not 600. Other curves are
        // skipped so that they cannot overwrite curve 0's points.
        if (curve == 0) {
            xs.clear();
            for (int i = 0; i < points.GetCount(); ++i) {
                // A point travels through the pointer list packed into one entry and has to be
                // unpacked before its x can be read. The y is dropped because the thinning test
                // checks horizontal spacing alone.
                xs.push_back(UnpackWavePoint(points.GetAt(i)).x);
            }
        }
    }
    int backgrounds = 0;
    std::vector<int> xs;
};

// Tells label text from whatever else the chart paints. The margin of 40 between green and red
// keeps out white, greys and the palest text edges.
bool IsLabelColour(QRgb pixel) {
    // 0xE8A200 as a colour reference is RGB(0x00, 0xA2, 0xE8); anti-aliased edges blend with white.
    const QColor c(pixel);
    // The full colour passes with 232 > 162 > 0 + 40. Blended half with white it is about (127,
    // 208, 243) and still passes, since 208 > 167. White fails at once because its blue is not
    // above its green.
    return c.blue() > c.green() && c.green() > c.red() + 40;
}

// The area must lie inside the image, as each pixel is read without a bounds check here.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& match) {
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=.
    // QRect(0, 0, 50, 30) covers rows 0 to 29 and columns 0 to 49.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += match(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST(WaveWndLayout, DistanceChartAtScaleOne) {
    DistanceChart d;
    d.Configure(1000, 400);
    // The plot is what the strips leave: 1000 - 50 - 50 columns and 400 - 24 rows. Right and
    // bottom are exclusive, so the last plot pixel is (949, 375).
    EXPECT_EQ(d.chart.GetPlotRect(), (RECT{50, 0, 950, 376}));
    EXPECT_EQ(d.chart.GetStripRect(AxisLeft), (RECT{0, 0, 50, 376}));
    EXPECT_EQ(d.chart.GetStripRect(AxisRight), (RECT{950, 0, 1000, 376}));
    // The bottom strip spans just the plot's columns and the side strips end at row 376. The two
    // lower corners of the window therefore belong to no strip; other tests probe them for the
    // bare back colour.
    EXPECT_EQ(d.chart.GetStripRect(AxisBottom), (RECT{50, 376, 950, 400}));
    EXPECT_EQ(d.chart.GetStripSize(AxisTop), 0);
    EXPECT_EQ(d.chart.GetWindowLength(), 300);
    EXPECT_EQ(d.history.GetLength(), 300);
    EXPECT_DOUBLE_EQ(d.chart.GetAxis(AxisLeft)->GetFont().pointSizeF(), 10.0);
    // Labels are numbered from the left on the bottom axis and from the top on the left axis, so
    // index 0 is the oldest time here and the largest distance below.
    EXPECT_EQ(d.chart.GetAxis(AxisBottom)->GetLabelText(0), "T0-15");
    EXPECT_EQ(d.chart.GetAxis(AxisBottom)->GetLabelText(3), "T0");
    EXPECT_EQ(d.chart.GetAxis(AxisLeft)->GetLabelText(0), "800");
}

TEST(WaveWndLayout, DistanceChartFollowsTheScale) {
    DistanceChart d;
    // Strips and fonts grow with the scale: 50 * 1.5 = 75, 24 * 1.5 = 36 and 10 * 1.5 = 15 points.
    // The history length of 150 is a sample count and stays as passed.
    d.Configure(1500, 600, 1.5, 150);
    EXPECT_EQ(d.chart.GetStripSize(AxisLeft), 75);
    EXPECT_EQ(d.chart.GetStripSize(AxisRight), 75);
    EXPECT_EQ(d.chart.GetStripSize(AxisBottom), 36);
    EXPECT_DOUBLE_EQ(d.chart.GetAxis(AxisBottom)->GetFont().pointSizeF(), 15.0);
    EXPECT_EQ(d.chart.GetAxis(AxisBottom)->GetMargin(), 7);
    EXPECT_EQ(d.chart.GetAxis(AxisLeft)->GetMargin(), 3);
    EXPECT_EQ(d.chart.GetPlotRect(), (RECT{75, 0, 1425, 564}));
    EXPECT_EQ(d.chart.GetWindowLength(), 150);
}

TEST(WaveWndLayout, HiddenStripForgetsItsSize) {
    DistanceChart d;
    d.Configure(1000, 400);
    // The size of 50 passed along with the hide has no effect: a hidden strip counts as 0 and the
    // plot moves to column 0. The layout is read after RecreateBuffers, which applies the change.
    d.chart.ShowAxis(AxisLeft, 0, 50);
    d.chart.RecreateBuffers();
    EXPECT_EQ(d.chart.GetStripSize(AxisLeft), 0);
    EXPECT_EQ(d.chart.GetPlotRect().left, 0);
    // Nothing brings back the earlier 50, so a caller that shows a strip again must pass its size
    // again.
    d.chart.ShowAxis(AxisLeft, 1, 0); // shown again, but without a new size
    d.chart.RecreateBuffers();
    EXPECT_EQ(d.chart.GetPlotRect().left, 0);
}

TEST(WaveWndLayout, WindowLengthZeroActsAsOne) {
    CWaveWnd chart;
    chart.SetWindowLength(0);
    // The corrected length has to reach the window, the curve's buffer and the time axis alike. If
    // one of them kept 0, samples and labels would no longer share the same span.
    EXPECT_EQ(chart.GetWindowLength(), 1);
    EXPECT_EQ(chart.GetCurveBuffer(0)->GetWindowLength(), 1);
    EXPECT_EQ(chart.GetAxis(AxisBottom)->GetWrapPeriod(), 1.0);
}

TEST(WaveWndPixels, ConstantDistanceDrawsRedOnTheMiddleRow) {
    // A constant curve must be the same flat line whether it is drawn as straight segments or as a
    // spline, so both modes share the expected pixels.
    for (const BOOL smooth : {0, 1}) {
        SCOPED_TRACE(smooth ? "cardinal spline" : "polyline");
        DistanceChart d;
        d.Configure(1000, 400);
        d.chart.SetSmoothCurve(smooth);
        d.PushConstant(400, 300);
        const QImage screen = d.Screen();
        // The value axis runs upwards: 376 - 400 * 376 / 800 = 188.
        const int middle = 188; // 400 of 0 .. 800 on a plot 376 rows high
        // The probes stay two columns inside the plot's edges at 50 and 950, so the shape of the
        // line's ends does not matter.
        for (int x = 52; x < 948; x += 7) {
            ASSERT_EQ(screen.pixel(x, middle), kRed) << "x=" << x;
        }
        // Rows away from the line keep the white plot fill.
        EXPECT_EQ(screen.pixel(500, middle - 10), kWhite);
        EXPECT_EQ(screen.pixel(500, middle + 10), kWhite);
    }
}

TEST(WaveWndPixels, HistoryOfZerosSitsOnTheBottomRow) {
    DistanceChart d;
    d.Configure(1000, 400);
    const QImage screen = d.Screen();
    // Configure alone leaves a history of zeros, so no report is needed. The plot's bottom of 376
    // is exclusive, which makes row 375 the lowest one a value of 0 can show on.
    EXPECT_EQ(screen.pixel(500, 375), kRed);
    EXPECT_EQ(screen.pixel(500, 188), kWhite);
}

TEST(WaveWndPixels, PlotPictureFillsThePlot) {
    const BitmapPtr picture = MakeTwoColourPicture();
    ASSERT_TRUE(picture);
    DistanceChart d;
    d.Configure(1000, 400, 1.0, 300, picture.get());
    d.PushConstant(400, 300);
    const QImage screen = d.Screen();
    // Stretched to 900 x 376: blue up to column 50 + 450, green after it.
    EXPECT_EQ(screen.pixel(50, 0), kBlue);
    // Columns 495 and 505 keep five pixels away from the seam at 500, where stretching may mix the
    // two colours. Rows 100 and 300 stay clear of the red curve at row 188.
    EXPECT_EQ(screen.pixel(495, 100), kBlue);
    EXPECT_EQ(screen.pixel(505, 100), kGreen);
    EXPECT_EQ(screen.pixel(949, 300), kGreen);
    // Outside the plot the window is white.
    EXPECT_EQ(screen.pixel(49, 390), kWhite);
    EXPECT_EQ(screen.pixel(10, 380), kWhite);
    // The chart keeps its own copy of the picture, scaled to the plot.
    EXPECT_NE(d.chart.GetPlotImage(), picture.get());
    EXPECT_EQ(GpBitmap_Width(d.chart.GetScaledPlotImage()), 900);
    EXPECT_EQ(GpBitmap_Height(d.chart.GetScaledPlotImage()), 376);
}

TEST(WaveWndPixels, MissingPictureLeavesTheWhiteFill) {
    // This test program carries no resources, so the picture cannot be loaded.
    const BitmapPtr missing(LoadDistancePlotPicture(kPlotPicture));
    // If the picture did load, the white pixels below would say nothing about the missing case, so
    // the test stops here.
    ASSERT_EQ(missing, nullptr);
    DistanceChart d;
    d.Configure(1000, 400, 1.0, 300, missing.get());
    const QImage screen = d.Screen();
    EXPECT_EQ(screen.pixel(60, 10), kWhite);
    EXPECT_EQ(screen.pixel(900, 300), kWhite);
    EXPECT_EQ(d.chart.GetPlotImage(), nullptr);
}

TEST(WaveWndPixels, LabelsOnlyInVisibleStrips) {
    DistanceChart d;
    d.Configure(1000, 400);
    const QImage screen = d.Screen();
    // The limit of 5 pixels asks for some text without depending on the exact glyph shapes of the
    // font in use.
    EXPECT_GT(CountPixels(screen, QRect(0, 0, 50, 30), IsLabelColour), 5);     // "800" top left
    EXPECT_GT(CountPixels(screen, QRect(950, 350, 50, 26), IsLabelColour), 5); // "0" bottom right
    EXPECT_GT(CountPixels(screen, QRect(50, 376, 120, 24), IsLabelColour), 5); // "T0-15"
    EXPECT_GT(CountPixels(screen, QRect(880, 376, 70, 24), IsLabelColour), 5); // "T0"
    d.chart.ShowAxis(AxisBottom, 0, 24);
    d.chart.RecreateBuffers();
    const QImage hidden = d.Screen();
    // The area ends at column 949, so the labels of the side strips are not counted. The red curve
    // may move down into these rows when the strip goes, but red does not pass IsLabelColour.
    EXPECT_EQ(CountPixels(hidden, QRect(50, 376, 900, 24), IsLabelColour), 0);
}

TEST(WaveWndGrid, CellSizesFollowThePlot) {
    struct Case {
        int width, height;
        // The height is a sixteenth of the plot, held between 8 and 40: 376 / 16 = 23.5 stays, 100
        // / 16 = 6.25 becomes 8 and 1000 / 16 = 62.5 becomes 40. The width then divides the plot
        // into a whole number of columns close to square cells: 800 / 23.5 = 34.04 gives 34
        // columns of 800 / 34.
        double cellHeight, cellWidth;
    };
    // Plots of 800 x 376, 800 x 100 and 800 x 1000 behind the distance chart's strips.
    const Case cases[] = {
        {900, 400, 23.5, 800.0 / 34}, {900, 124, 8.0, 800.0 / 100}, {900, 1024, 40.0, 800.0 / 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        DistanceChart d;
        d.Configure(c.width, c.height);
        d.chart.ShowGrid(1);
        d.chart.SetGridStyle(16, 1, 0xFF00FF00, 0xFFFF0000);
        // The cell sizes are read after the buffers are recreated, because they depend on both the
        // grid style and the new plot size.
        d.chart.RecreateBuffers();
        EXPECT_DOUBLE_EQ(d.chart.GetCellHeight(), c.cellHeight);
        EXPECT_DOUBLE_EQ(d.chart.GetCellWidth(), c.cellWidth);
    }
}

TEST(WaveWndGrid, LinesAndCentreCrossInTheBackground) {
    DistanceChart d;
    d.Configure(900, 400); // plot (50, 0, 850, 376): cells 23.53 x 23.5
    // The curve of zeros is red like the centre cross, so it is hidden to leave the cross as the
    // source of red.
    d.chart.ShowCurve(0, 0);
    d.chart.ShowGrid(1);
    d.chart.SetGridStyle(16, 1, 0xFF00FF00, 0xFFFF0000);
    d.chart.RecreateBuffers();
    const QImage screen = d.Screen();
    EXPECT_EQ(screen.pixel(50, 100), kGreen); // first column on the plot's left edge
    // A line is one pixel wide, so column 73 is green and 74 already white. Row 100 lies between
    // the grid rows at 94 and 117 and does not disturb the check.
    EXPECT_EQ(screen.pixel(73, 100), kGreen); // 50 + trunc(23.53)
    EXPECT_EQ(screen.pixel(74, 100), kWhite);
    EXPECT_EQ(screen.pixel(60, 23), kGreen); // row trunc(23.5)
    EXPECT_EQ(screen.pixel(60, 24), kWhite);
    // Grid row 8 falls on the same place, 8 * 23.5 = 188, so red here also shows that the cross is
    // painted over the grid.
    EXPECT_EQ(screen.pixel(60, 188), kRed);  // centre row 376 / 2
    EXPECT_EQ(screen.pixel(450, 100), kRed); // centre column 50 + 800 / 2
}

TEST(WaveWndGrid, NarrowPlotStillDrawsASafeGrid) {
    CWaveWnd chart;
    chart.resize(10, 200);
    // A widget that has not been shown gets no resize event yet, so the chart is told to take over
    // its size by hand.
    chart.TakeClientSize();
    chart.SetGridStyle(16, 1, 0xFF00FF00, 0xFFFF0000);
    chart.RecreateBuffers();
    // With 16 rows a cell is 200 / 16 = 12.5 high, more than the plot's whole width of 10, so no
    // full column fits. The column count must not end up as 0, since the cell width comes from
    // dividing by it.
    EXPECT_GT(chart.GetCellWidth(), 0.0);
    chart.RenderFrame();
    EXPECT_EQ(chart.FrontImage().pixel(0, 0), kGreen);
}

TEST(WaveWndRender, BackgroundIsRebuiltOnlyWhenDirty) {
    DistanceChart d;
    d.Configure(1000, 400);
    CountingDrawHandler handler;
    // Attached before the first frame, so the count includes the first build; the later frames and
    // the five reports must reuse that background.
    d.chart.SetDrawHandler(&handler, nullptr);
    d.chart.RenderFrame();
    d.chart.RenderFrame();
    d.PushConstant(300, 5);
    d.chart.RenderFrame();
    EXPECT_EQ(handler.backgrounds, 1);
    EXPECT_FALSE(d.chart.IsBackDirty());
    // Two changes before one frame cost a single rebuild, so the count goes to 2 and not 3.
    d.chart.SetValueRange(0, 400);
    d.chart.SetBackColor(0x00FF00);
    EXPECT_TRUE(d.chart.IsBackDirty());
    d.chart.RenderFrame();
    EXPECT_EQ(handler.backgrounds, 2);
    // The point (10, 390) lies in the lower left corner that no strip covers, so it shows the
    // plain back colour.
    EXPECT_EQ(d.chart.FrontImage().pixel(10, 390), kGreen);
}

// Whatever the background shows is rebuilt at the next paint even when the caller forgets to ask
// for it; what only the front layer shows leaves the cached background alone.
TEST(WaveWndRender, ChangesToTheBackgroundRebuildItWithoutARedraw) {
    struct Change {
        const char* name;
        std::function<void(CWaveWnd&)> apply;
        // True for what is drawn into the cached background, false for what is drawn anew over it
        // in each frame.
        bool rebuilds;
    };
    const Change changes[] = {
        {"back colour", [](CWaveWnd& c) { c.SetBackColor(0x00FF00); }, true},
        {"plot fill", [](CWaveWnd& c) { c.SetPlotBackground(1, 0, 0x00FF00); }, true},
        {"plot picture", [](CWaveWnd& c) { c.SetPlotImage(nullptr); }, true},
        {"grid shown", [](CWaveWnd& c) { c.ShowGrid(1); }, true},
        {"grid style", [](CWaveWnd& c) { c.SetGridStyle(8, 1, 0xFF000000, 0xFF000000); }, true},
        {"label colour", [](CWaveWnd& c) { c.GetAxis(AxisLeft)->SetTextColor(0x0000FF); }, true},
        {"label font", [](CWaveWnd& c) { c.GetAxis(AxisBottom)->SetLabelFont(200, QStringLiteral("宋体")); },
         true},
        {"axis texts",
         [](CWaveWnd& c) {
             c.GetAxis(AxisBottom)->SetCustomLabels({WaveLabel{0, "x"}});
         },
         true},
        {"axis range", [](CWaveWnd& c) { c.GetAxis(AxisRight)->SetRange(0, 10); }, true},
        {"label margin", [](CWaveWnd& c) { c.GetAxis(AxisLeft)->SetMargin(9); }, true},
        {"text overlay", [](CWaveWnd& c) { c.AddTextItem(L"x", RECT{}, L"Sans", 12, 0, 0, 0, 0xFF000000); },
         true},
        {"curve colour", [](CWaveWnd& c) { c.SetCurveColor(0, 0x00FF00); }, false},
        {"curve width", [](CWaveWnd& c) { c.SetCurveWidth(2); }, false},
    };
    for (const Change& change : changes) {
        // A new chart for each change keeps the dirty state left by one entry from hiding a
        // missing rebuild in the next.
        DistanceChart d;
        d.Configure(1000, 400);
        d.PushConstant(300, 5);
        CountingDrawHandler handler;
        d.chart.SetDrawHandler(&handler, nullptr);
        d.chart.RenderFrame();
        // The second frame shows that the background has settled at one build, so a later rise can
        // come from nothing but the change.
        d.chart.RenderFrame();
        ASSERT_EQ(handler.backgrounds, 1) << change.name;
        change.apply(d.chart);
        d.chart.RenderFrame();
        EXPECT_EQ(handler.backgrounds, change.rebuilds ? 2 : 1) << change.name;
    }
}

TEST(WaveWndRender, ResizeToTheSameSizeKeepsTheLayers) {
    DistanceChart d;
    d.Configure(1000, 400);
    // A shown widget gets its resize events at once, which this test depends on: there is no
    // TakeClientSize call after the resizes.
    d.chart.show();
    d.chart.RenderFrame();
    ASSERT_FALSE(d.chart.IsBackDirty());
    // Qt sends no resize event when the size stays the same, and the chart must not mark its
    // layers dirty either.
    d.chart.resize(1000, 400);
    EXPECT_FALSE(d.chart.IsBackDirty());
    d.chart.resize(800, 300);
    EXPECT_TRUE(d.chart.IsBackDirty());
    EXPECT_EQ(d.chart.GetClientSize(), QSize(800, 300));
    EXPECT_EQ(d.chart.FrontImage().size(), QSize(800, 300));
    // The strips keep their sizes and the plot takes the loss: 800 - 50 - 50 = 700 columns from 50
    // to 750, and 300 - 24 = 276 rows.
    EXPECT_EQ(d.chart.GetPlotRect(), (RECT{50, 0, 750, 276}));
}

TEST(WaveWndRender, ZeroSizeKeepsNoLayers) {
    CWaveWnd chart;
    chart.resize(0, 0);
    chart.TakeClientSize();
    chart.RecreateBuffers();
    EXPECT_FALSE(chart.HasLayers());
    // Code that draws must cope with there being no layers; a null front image is the normal state
    // at size 0.
    chart.RenderFrame(); // nothing to draw into, nothing happens
    EXPECT_TRUE(chart.FrontImage().isNull());
}

TEST(WaveWndRender, ThinningKeepsPointsAtLeastTheSpacingApart) {
    DistanceChart d;
    d.Configure(1000, 400);
    CountingDrawHandler handler;
    d.chart.SetDrawHandler(&handler, nullptr);
    d.chart.RenderFrame();
    ASSERT_EQ(handler.xs.size(), 300u); // unthinned: one point per sample
    d.chart.SetMaxCurvePoints(100);     // spacing 900 / 100 = 9 pixels
    d.chart.RenderFrame();
    ASSERT_GE(handler.xs.size(), 2u);
    // The first and last samples survive thinning, so the curve still reaches both edges of the
    // plot, columns 50 and 949.
    EXPECT_EQ(handler.xs.front(), 50);
    EXPECT_EQ(handler.xs.back(), 949);
    // The last point is left out of the check because it is kept whatever its distance from the
    // one before it.
    for (std::size_t i = 1; i + 1 < handler.xs.size(); ++i) {
        EXPECT_GE(handler.xs[i] - handler.xs[i - 1], 9);
    }
    // Samples lie about 3 pixels apart, so a spacing of 9 keeps roughly one in three of 300. The
    // tolerance of 2 covers rounding and the extra end point.
    EXPECT_NEAR(double(handler.xs.size()), 100.0, 2.0);
}

TEST(WaveWndRender, MarkersDrawBarsBelowTheHighestCurve) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.PushConstant(400, 300);
    d.chart.EnableMarkers(1);
    d.chart.SetMarkerStyle(3, 0xFF00FF00);
    // A marker is given as a sample index; each sample takes 900 / 300 = 3 columns of the plot,
    // counted from its left edge at 50.
    d.chart.AddMarker(150); // column trunc(150 * 3) = 450
    d.chart.RenderFrame();
    QImage front = d.chart.FrontImage();
    // Row 300 lies below the curve at row 188 and row 150 above it, which tells a bar that hangs
    // from the curve from one that fills the whole plot height.
    EXPECT_EQ(front.pixel(50 + 449, 300), kGreen);
    EXPECT_EQ(front.pixel(50 + 452, 300), kGreen);
    EXPECT_EQ(front.pixel(50 + 454, 300), kWhite);
    EXPECT_EQ(front.pixel(50 + 450, 150), kWhite); // above the curve
    // Without a visible curve a marker has no height and draws nothing.
    d.chart.ShowCurve(0, 0);
    d.chart.RenderFrame();
    front = d.chart.FrontImage();
    EXPECT_EQ(front.pixel(50 + 450, 300), kWhite);
}

TEST(WaveWndRender, CounterAndOverlayTextsDrawIntoThePlot) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.chart.ShowCounter(1);
    d.chart.SetCounterPrefix("Windows: ");
    d.chart.SetCounterColor(0x00FF00);
    d.chart.SetCounterFormat(WAVE_DT_SINGLELINE);
    d.chart.AddTextItem(L"OVERLAY", RECT{600, 100, 900, 200}, L"", 40.0f, 0, 1, 1, 0xFF0000FF);
    EXPECT_EQ(d.chart.GetTextItemCount(), 1);
    d.chart.Redraw();
    d.chart.RenderFrame();
    const QImage front = d.chart.FrontImage();
    // Text edges are blended with the background, so just the nearly solid pixels count. White
    // fails both tests because its other channels are high as well.
    const auto greenish = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 100 && qBlue(p) < 100; };
    const auto bluish = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 100 && qGreen(p) < 100; };
    EXPECT_GT(CountPixels(front, QRect(50, 0, 200, 30), greenish), 10);
    EXPECT_GT(CountPixels(front, QRect(600, 100, 300, 100), bluish), 50);
    // An empty part of the plot holds no blue, so the hits above come from the overlay and not
    // from something the chart draws anyway.
    EXPECT_EQ(CountPixels(front, QRect(50, 250, 500, 100), bluish), 0);
    d.chart.RemoveAllTextItems();
    d.chart.Redraw();
    d.chart.RenderFrame();
    EXPECT_EQ(CountPixels(d.chart.FrontImage(), QRect(600, 100, 300, 100), bluish), 0);
}

TEST(WaveWndRender, AHintIsDrawnOverThePlotAndLeavesNoTraceWhenRemoved) {
    DistanceChart d;
    d.Configure(1000, 400);
    d.PushConstant(100, 310); // every sample 100: one more report changes nothing drawn
    d.chart.RenderFrame();
    // copy() takes the pixels themselves, so the next RenderFrame cannot alter the picture kept
    // for comparison.
    const QImage plain = d.chart.FrontImage().copy();
    std::vector<double> samples(300);
    ASSERT_EQ(d.chart.GetCurveBuffer(0)->CopySamplesAsDouble(samples.data(), 300), 300);

    d.chart.SetHintText(QStringLiteral("No data from COM1 (/dev/ttyS0). Is the module powered?"));
    d.chart.RenderFrame();
    const QImage hinted = d.chart.FrontImage().copy();
    // The hint must be drawn once per frame on a fresh base. A box left over from the last frame
    // and blended over again would change its pixels, and the comparison below would fail.
    d.PushConstant(100, 1); // a report while the hint shows: the next frame draws it the same
    d.chart.RenderFrame();
    EXPECT_EQ(d.chart.FrontImage(), hinted);
    const RECT plot = d.chart.GetPlotRect();
    const QRect plotRect(plot.left, plot.top, plot.Width(), plot.Height());
    int changedInside = 0;
    int changedOutside = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != hinted.pixel(x, y)) {
                // Each differing pixel goes to one of the two counters, depending on whether it
                // lies in the plot.
                ++(plotRect.contains(x, y) ? changedInside : changedOutside);
            }
        }
    }
    EXPECT_GT(changedInside, 1000) << "a box with text over the plot";
    EXPECT_EQ(changedOutside, 0) << "axes and labels stay as they are";
    // The box sits in the middle of the plot: its top and bottom fifths, with the labels' corners
    // and the curve (at an eighth of the height), show as without the hint.
    const int fifth = plot.Height() / 5;
    // A fifth is 376 / 5 = 75 rows, so the box may touch rows 75 to 300 at most. The curve at 100
    // of 800 runs near row 329, inside the bottom band, and must come through unchanged.
    const QRect top(plot.left, plot.top, plot.Width(), fifth);
    const QRect bottom(plot.left, plot.bottom - fifth, plot.Width(), fifth);
    EXPECT_EQ(hinted.copy(top), plain.copy(top));
    EXPECT_EQ(hinted.copy(bottom), plain.copy(bottom));
    std::vector<double> after(300);
    ASSERT_EQ(d.chart.GetCurveBuffer(0)->CopySamplesAsDouble(after.data(), 300), 300);
    // The hint and the repeated report leave the buffer as it was, so the text lives apart from
    // the samples.
    EXPECT_EQ(after, samples) << "the hint is no sample";

    // Removed, the next frame is the chart as it was, even on the path that only erases lines.
    d.chart.SetHintText(QString());
    d.chart.RenderFrame();
    EXPECT_EQ(d.chart.FrontImage(), plain);
    // The frame that removes the hint and the frame after it may be built in different ways, so
    // each is compared with the plain picture.
    d.chart.RenderFrame();
    EXPECT_EQ(d.chart.FrontImage(), plain);
}

TEST(WaveWndRender, DefaultCurveColoursComeFromTheColourTable) {
    CWaveWnd chart;
    EXPECT_EQ(chart.GetCurveColor(0), gCommonColorTable[0][0]);
    EXPECT_EQ(chart.GetCurveColor(7), gCommonColorTable[2][1]);
    // Default colours repeat: curve 57 comes 50 after curve 7 and gets the same one.
    EXPECT_EQ(chart.GetCurveColor(57), chart.GetCurveColor(7));
    chart.SetCurveCount(1000);
    // A count that is too large is cut to the limit instead of being refused, so a caller has to
    // read back what it got.
    EXPECT_EQ(chart.GetCurveCount(), WAVE_MAX_CURVES);
    // An index past the last curve gives null, so a caller with a computed index must check the
    // result.
    EXPECT_EQ(chart.GetCurveBuffer(256), nullptr);
}

TEST(WaveWndAccessibility, ReportsAChartWithItsName) {
    DistanceChart d;
    d.Configure(1000, 400);
    // Qt keeps and owns the interface it returns, so the test does not delete it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&d.chart);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->text(QAccessible::Name), "Distance chart");
    CWaveWnd plain;
    // A bare CWaveWnd answers with the general name; the distance chart's name comes with its
    // configuration.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Name), "Chart");
}

TEST(WaveWndAccessibility, TheHintIsTheChartsDescriptionWhileShown) {
    DistanceChart d;
    d.Configure(1000, 400);
    // The same interface is queried throughout, so each answer must be made from the chart's state
    // at that moment and not from a text stored when the interface was created.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&d.chart);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Description), "");

    const QString hint = QStringLiteral("已收到 8123 字节，但在 115200 波特下没有报告。");
    d.chart.SetHintText(hint);
    EXPECT_EQ(iface->text(QAccessible::Description), hint);
    EXPECT_EQ(iface->text(QAccessible::Name), "Distance chart") << "the name stays the chart's";
    // The chart's own description comes first.
    d.chart.setAccessibleDescription(QStringLiteral("Distances of the last 15 seconds"));
    // The two texts are joined by a line break. When one of them is empty the break goes too, as
    // the checks before and after this one show.
    EXPECT_EQ(iface->text(QAccessible::Description), "Distances of the last 15 seconds\n" + hint);
    d.chart.SetHintText(QString());
    EXPECT_EQ(iface->text(QAccessible::Description), "Distances of the last 15 seconds");
}

} // namespace
