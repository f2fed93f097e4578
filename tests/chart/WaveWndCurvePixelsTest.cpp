// The distance chart's front layer against a reference composed in the test: the chart's own
// background with the curve's points stroked by the paint engine on top. They must match pixel
// for pixel at every size and history length, more samples than pixel columns included.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <QPalette>
#include <QPen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ChartFixture.h"
#include "PixelDifferences.h"

using namespace chart_test;

namespace {

enum class Walk { Sine, Random, FullSwing };

std::int32_t DistanceAt(Walk walk, int report, std::mt19937& random) {
    switch (walk) {
    case Walk::Sine:
        return std::int32_t(400 + 300 * std::sin(report * 0.05));
    case Walk::Random:
        return std::uniform_int_distribution<std::int32_t>(-50, 850)(random);
    case Walk::FullSwing:
        return report % 2 ? 0 : 800;
    }
    return 0;
}

// The chart's background: a frame with the curve hidden.
QImage Background(CWaveWnd& chart) {
    chart.ShowCurve(0, 0);
    chart.RenderFrame();
    QImage background = chart.FrontImage().copy();
    chart.ShowCurve(0, 1);
    return background;
}

// The background with the curve's point list stroked as the chart's polyline pen does.
QImage Reference(CWaveWnd& chart, const QImage& background, int penWidth = 4) {
    CPtrArrayCtrl list;
    chart.GetCurveBuffer(0)->BuildCurvePoints(chart.GetPlotRect(), chart.GetZoom(), list);
    std::vector<QPoint> points;
    for (int i = 0; i < list.GetCount(); ++i) {
        const POINT p = UnpackWavePoint(list.GetAt(i));
        points.emplace_back(p.x, p.y);
    }
    QImage reference = background.copy();
    QPainter painter(&reference);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(kRed), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points.data(), int(points.size()));
    return reference;
}

struct PaintCase {
    const char* name;
    int width, height;
    double scale;
    int history;
    Walk walk;
};

// 150 and 300 reports leave several columns per sample; 3000 and 15000 more samples than columns.
const PaintCase kPaintCases[] = {
    {"design size, 150 reports", 1000, 400, 1.0, 150, Walk::Sine},
    {"design size, 300 reports", 1000, 400, 1.0, 300, Walk::Sine},
    {"design size, 3000 reports", 1000, 400, 1.0, 3000, Walk::Sine},
    {"design size, 15000 reports", 1000, 400, 1.0, 15000, Walk::Sine},
    {"design size, 300 random distances", 1000, 400, 1.0, 300, Walk::Random},
    {"design size, 3000 random distances", 1000, 400, 1.0, 3000, Walk::Random},
    {"design size, 15000 full swings", 1000, 400, 1.0, 15000, Walk::FullSwing},
    {"small chart, 300 full swings", 500, 180, 0.5, 300, Walk::FullSwing},
    {"full screen, 300 reports", 1920, 1080, 2.0, 300, Walk::Sine},
    {"full screen, 15000 reports", 1920, 1080, 2.0, 15000, Walk::Sine},
};

class ChartCurvePixels : public ::testing::TestWithParam<PaintCase> {};

TEST_P(ChartCurvePixels, MatchThePaintEnginesStroke) {
    const PaintCase& c = GetParam();
    const BitmapPtr picture = MakeTwoColourPicture();
    DistanceChart d;
    d.Configure(c.width, c.height, c.scale, c.history, picture.get());
    std::mt19937 random(7);
    // The whole history handed over at once, as the reports' pushes leave it.
    std::vector<std::int32_t> distances;
    for (int report = 0; report < c.history; ++report) {
        distances.push_back(DistanceAt(c.walk, report, random));
    }
    d.chart.GetCurveBuffer(0)->AppendSamples(distances.data(), int(distances.size()));
    const QImage background = Background(d.chart);
    // A report shifts every sample: the next frame must show the new curve and nothing of the
    // one before it.
    for (int frame = 0; frame < 2; ++frame) {
        d.chart.RenderFrame();
        EXPECT_EQ(PixelDifferences(Reference(d.chart, background), d.chart.FrontImage()), "")
            << c.name << ", frame " << frame;
        distances.erase(distances.begin());
        distances.push_back(DistanceAt(c.walk, c.history + frame, random));
        d.chart.GetCurveBuffer(0)->AppendSamples(distances.data(), int(distances.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(DistanceChart, ChartCurvePixels, ::testing::ValuesIn(kPaintCases));

TEST(ChartCurvePixels, FollowANewCurveWidth) {
    DistanceChart d;
    d.Configure(600, 240, 1.0, 1000);
    std::mt19937 random(3);
    for (int report = 0; report < 1000; ++report) {
        d.Report(DistanceAt(Walk::Random, report, random));
    }
    const QImage background = Background(d.chart);
    d.chart.RenderFrame(); // drawn with the 4-pixel pen
    d.chart.SetCurveWidth(2);
    d.chart.RenderFrame();
    EXPECT_EQ(PixelDifferences(Reference(d.chart, background, 2), d.chart.FrontImage()), "");
}

// A frame after the background changed starts from the whole new background, not from the
// old one with the last curve taken out.
TEST(ChartCurvePixels, FrameAfterABackgroundChangeShowsOnlyTheNewBackground) {
    const BitmapPtr picture = MakeTwoColourPicture();
    DistanceChart d;
    d.Configure(800, 300, 1.0, 300, picture.get());
    std::mt19937 random(5);
    for (int report = 0; report < 300; ++report) {
        d.Report(DistanceAt(Walk::Sine, report, random));
    }
    d.chart.RenderFrame();
    d.chart.SetPlotBackground(1, 0, 0x00FF00);
    d.Report(DistanceAt(Walk::Sine, 300, random));
    d.chart.RenderFrame();
    const QImage front = d.chart.FrontImage();
    const RECT plot = d.chart.GetPlotRect();
    int other = 0;
    for (int y = plot.top; y < plot.bottom; ++y) {
        for (int x = plot.left; x < plot.right; ++x) {
            other += front.pixel(x, y) != kGreen && front.pixel(x, y) != kRed;
        }
    }
    EXPECT_EQ(other, 0);
}

} // namespace

// A whole repaint of a chart inside a window draws straight into the window's image: at the
// chart's place there, the same pixels as the front layer composes, frame after frame, and
// nothing of the window around it touched.
TEST(ChartCurvePixels, AWholeRepaintIntoTheWindowsImageMatchesTheFrontLayer) {
    QWidget window;
    window.resize(1100, 520);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(kWhite));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    DistanceChart d;
    d.chart.setParent(&window);
    d.chart.move(37, 51); // an odd offset: a wrong row or column shows at once
    d.Configure(1000, 400, 1.0, 300, MakeTwoColourPicture().get());
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.windowHandle() != nullptr && window.windowHandle()->isExposed(); }))
        << "the window to be shown";
    std::mt19937 random(11);
    for (int frame = 0; frame < 3; ++frame) {
        for (int report = 0; report < 120; ++report) {
            d.Report(DistanceAt(Walk::Random, report, random));
        }
        d.chart.repaint();
        QPaintDevice* device = window.backingStore()->paintDevice();
        ASSERT_EQ(device->devType(), QInternal::Image);
        const QImage store = static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
        ASSERT_GE(store.width(), window.width()) << "the window's image";
        const QImage front = d.chart.FrontImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(PixelDifferences(front, store.copy(QRect(d.chart.pos(), d.chart.size()))), "")
            << "frame " << frame;
        // The window's own pixels right and below the chart's rectangle.
        EXPECT_EQ(store.pixel(d.chart.x() + d.chart.width(), d.chart.y() + 10), kWhite) << "frame " << frame;
        EXPECT_EQ(store.pixel(d.chart.x() + 10, d.chart.y() + d.chart.height()), kWhite) << "frame " << frame;
        EXPECT_EQ(store.pixel(d.chart.x() - 1, d.chart.y() - 1), kWhite) << "frame " << frame;
    }
}
