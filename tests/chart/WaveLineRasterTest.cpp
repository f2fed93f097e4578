// The chart's own polyline drawing against the paint engine's stroke of the same polyline: the
// pixels must be the same, for the pen widths, slopes and zigzags a distance history produces.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chart/WaveLineRaster.h"
#include "PixelDifferences.h"

namespace {

// Both colours are opaque 0xAARRGGBB words, the pixel layout of Format_ARGB32, so words written
// directly and pixels set by QPainter can be compared as they are.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBackground = 0xFF20A040u;

enum class Shape { Sine, Random, FullSwing, Flat };

// One point per step pixels across width, rows from the shape, like the chart's point lists.
std::vector<QPoint> MakePolyline(Shape shape, int left, int width, int height, int step, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> anyRow(0, height - 1);
    std::vector<QPoint> points;
    // x rises by step and stays below left + width, so no two points share a column, which
    // DrawPolyline would refuse. Width 300 with step 7 gives 43 points, the last at 294.
    for (int x = 0, i = 0; x < width; x += step, ++i) {
        int row = height / 2;
        switch (shape) {
        case Shape::Sine:
            row = int(std::lround(height / 2.0 + height * 0.4 * std::sin(i * 0.37)));
            break;
        case Shape::Random:
            row = anyRow(random);
            break;
        case Shape::FullSwing:
            // Even points lie on the bottom row and odd ones on the top, so a segment spans height
            // - 1 rows, the steepest that fits the layer.
            row = i % 2 ? 0 : height - 1;
            break;
        case Shape::Flat:
            break;
        }
        points.emplace_back(left + x, row);
    }
    return points;
}

// Rows of 32-bit pixels have no padding, so bits() can be handed over as width x height words
// without a separate stride. The fill is needed because a new QImage has uninitialised pixels.
QImage Blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kBackground);
    return image;
}

// Round caps and joins make the stroke the union of its round-ended segments. With antialiasing
// off there are no blended edge pixels, so an exact comparison is possible.
QImage PainterStroke(const std::vector<QPoint>& points, int width, int height, int penWidth) {
    QImage image = Blank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor::fromRgba(kRed), penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points.data(), int(points.size()));
    return image;
}

struct StrokeCase {
    const char* name;
    Shape shape;
    int width, height, step, penWidth;
};

// Points one pixel apart are the long histories (more samples than columns), wider steps the
// short ones; the curve reaches the layer's edges so clipped capsules are covered too.
const StrokeCase kStrokeCases[] = {
    {"sine, one point per column, the chart's pen", Shape::Sine, 400, 160, 1, 4},
    {"sine, three columns apart", Shape::Sine, 400, 160, 3, 4},
    {"random rows, one per column", Shape::Random, 300, 200, 1, 4},
    {"random rows, seven columns apart", Shape::Random, 300, 200, 7, 4},
    {"full swing top to bottom every column", Shape::FullSwing, 200, 120, 1, 4},
    {"full swing every two columns", Shape::FullSwing, 200, 120, 2, 4},
    {"flat line", Shape::Flat, 200, 60, 1, 4},
    {"two-pixel pen", Shape::Random, 200, 100, 2, 2},
    {"odd pen width", Shape::Sine, 200, 100, 1, 3},
    {"five-pixel pen", Shape::Random, 200, 100, 3, 5},
    {"wide pen", Shape::FullSwing, 200, 100, 4, 9},
};

class LineRasterMatchesPainter : public ::testing::TestWithParam<StrokeCase> {};

TEST_P(LineRasterMatchesPainter, SamePixels) {
    const StrokeCase& c = GetParam();
    // Only the random shape depends on the seed; the others draw the same polyline three times.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const std::vector<QPoint> points = MakePolyline(c.shape, 0, c.width, c.height, c.step, seed);
        QImage drawn = Blank(c.width, c.height);
        CWaveLineRaster raster;
        // A refusal ends the test here, since the image would hold nothing but background to
        // compare.
        ASSERT_TRUE(raster.DrawPolyline(reinterpret_cast<std::uint32_t*>(drawn.bits()), c.width, c.height,
                                        points.data(), int(points.size()), c.penWidth, kRed));
        EXPECT_EQ(PixelDifferences(PainterStroke(points, c.width, c.height, c.penWidth), drawn), "")
            << c.name << ", seed " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Strokes, LineRasterMatchesPainter, ::testing::ValuesIn(kStrokeCases));

// One raster object serves all three strokes, so whatever it keeps for the 4-pixel pen is still
// there when the 2-pixel stroke is drawn, and again on the way back to 4.
TEST(LineRaster, KeptCapsulesFollowThePenWidth) {
    const std::vector<QPoint> points = MakePolyline(Shape::Random, 0, 200, 100, 1, 9);
    CWaveLineRaster raster;
    for (const int penWidth : {4, 2, 4}) {
        // A new image for each width: on a shared one the 4-pixel stroke would cover the 2-pixel
        // one drawn over it.
        QImage drawn = Blank(200, 100);
        ASSERT_TRUE(raster.DrawPolyline(reinterpret_cast<std::uint32_t*>(drawn.bits()), 200, 100,
                                        points.data(), int(points.size()), penWidth, kRed));
        EXPECT_EQ(PixelDifferences(PainterStroke(points, 200, 100, penWidth), drawn), "") << "pen " << penWidth;
    }
}

TEST(LineRaster, DeclinesWhatItCannotDrawAndLeavesThePixels) {
    struct Case {
        const char* name;
        std::vector<QPoint> points;
        int penWidth;
    };
    // A drawable polyline has at least two points, x rising strictly from one to the next, and a
    // pen of 2 to 255 pixels. The tall segment spans 530 rows where the layer has 64.
    const Case cases[] = {
        {"one point", {{10, 10}}, 4},
        {"x going back", {{10, 10}, {20, 30}, {15, 40}}, 4},
        {"two points in one column", {{10, 10}, {10, 30}}, 4},
        {"cosmetic pen", {{10, 10}, {20, 30}}, 0},
        {"hairline pen, whose segments leave out pixels of the joints", {{10, 10}, {20, 30}, {30, 5}}, 1},
        {"segment taller than the layer", {{10, -500}, {20, 30}}, 4},
        {"pen wider than 255 pixels", {{10, 10}, {20, 30}}, 256},
    };
    for (const Case& c : cases) {
        QImage image = Blank(64, 64);
        CWaveLineRaster raster;
        EXPECT_FALSE(raster.DrawPolyline(reinterpret_cast<std::uint32_t*>(image.bits()), 64, 64,
                                         c.points.data(), int(c.points.size()), c.penWidth, kRed))
            << c.name;
        // Comparing with a fresh background catches a refusal that comes after some pixels were
        // already written; a caller can then stroke the same layer another way.
        EXPECT_EQ(PixelDifferences(Blank(64, 64), image), "") << c.name;
    }
}

} // namespace
