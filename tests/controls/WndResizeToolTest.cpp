/*
 * Checks that the tool scales child widgets and their fonts from a layout recorded earlier. The
 * resizing tests build a small widget tree, let Init record it, then hand Resize a new client size
 * and compare the rectangles and font pixel sizes that result. Resize takes the size as arguments,
 * so the parent widget itself need not change. Its result is 1 when the layout was scaled and 0
 * when there was no usable recording. LogFontHeight is also tested alone, because the font
 * expectations rest on it.
 */
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "controls/WndResizeTool.h"

namespace {

// A 200 x 100 client area with two controls and one control nested inside the second.
struct Layout {
    // The parent owns the other three through Qt's object tree, so the raw pointers below must not
    // be freed along with it. Deleting one of them earlier is allowed, since a QObject takes
    // itself off its parent's child list.
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    QWidget* label = new QWidget(parent.get());
    QWidget* panel = new QWidget(parent.get());
    QWidget* inner = new QWidget(panel);

    Layout() {
        parent->resize(200, 100);
        label->setGeometry(15, 10, 40, 20);
        panel->setGeometry(100, 50, 60, 30);
        inner->setGeometry(5, 4, 10, 10);
        // Fonts are set in pixels, so the expected sizes do not depend on the screen's resolution.
        QFont twelve = label->font();
        twelve.setPixelSize(12);
        label->setFont(twelve);
        QFont thirteen = panel->font();
        thirteen.setPixelSize(13);
        panel->setFont(thirteen);
        inner->setFont(thirteen);
    }
};

struct ResizeCase {
    // Becomes the suffix of the test's name, so it must be unique among the rows and hold only
    // letters, digits or underscores.
    const char* name;
    int cx, cy;
    // Expected ratios of the new size to the recorded 200 x 100, for example 300 / 200 = 1.5 and
    // 50 / 100 = 0.5.
    double fx, fy;
    QRect label, panel, inner;
    // Fonts follow the smaller ratio: 400 x 100 gives 2.0 and 1.0, so they stay at 12 and 13. The
    // nested control shares the panel's value.
    int labelFont, panelFont;
};

class ResizeTable : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeTable, ScalesFromTheRecordedLayout) {
    const ResizeCase& c = GetParam();
    Layout layout;
    CWndResizeTool tool;
    tool.Init(layout.parent.get());
    // The nested control counts too, while the parent does not.
    EXPECT_EQ(tool.GetItemCount(), 3);
    // An earlier resize must leave no trace: every resize starts from what Init recorded.
    ASSERT_EQ(tool.Resize(173, 61), 1);

    // Starts at 0, which no row expects, so a ratio that was never written shows up.
    double fx = 0, fy = 0;
    EXPECT_EQ(tool.Resize(c.cx, c.cy, &fx, &fy), 1);
    EXPECT_DOUBLE_EQ(fx, c.fx);
    EXPECT_DOUBLE_EQ(fy, c.fy);
    EXPECT_EQ(layout.label->geometry(), c.label);
    EXPECT_EQ(layout.panel->geometry(), c.panel);
    // The nested rectangle is relative to the panel and is scaled by the same ratios, with
    // fractions cut off: 5 x 1.5 = 7.5 becomes 7.
    EXPECT_EQ(layout.inner->geometry(), c.inner);
    EXPECT_EQ(layout.label->font().pixelSize(), c.labelFont);
    EXPECT_EQ(layout.panel->font().pixelSize(), c.panelFont);
    EXPECT_EQ(layout.inner->font().pixelSize(), c.panelFont);
}

INSTANTIATE_TEST_SUITE_P(
    CWndResizeTool, ResizeTable,
    ::testing::Values(
        ResizeCase{"BackToTheRecordedSize",
                   200,
                   100,
                   1.0,
                   1.0,
                   {15, 10, 40, 20},
                   {100, 50, 60, 30},
                   {5, 4, 10, 10},
                   12,
                   13},
        ResizeCase{"WideningOnly",
                   400,
                   100,
                   2.0,
                   1.0,
                   {30, 10, 80, 20},
                   {200, 50, 120, 30},
                   {10, 4, 20, 10},
                   12,
                   13},
        // m = 0.5: -12 and -13 both truncate to -6.
        ResizeCase{
            "OneAndAHalfByHalf", 300, 50, 1.5, 0.5, {22, 5, 60, 10}, {150, 25, 90, 15}, {7, 2, 15, 5}, 6, 6},
        // 15 x 1.1 = 16.5 -> 16; fonts -12 x 1.1 = -13.2 -> -13, -13 x 1.1 = -14.3 -> -14.
        ResizeCase{"TenPercentLarger",
                   220,
                   110,
                   1.1,
                   1.1,
                   {16, 11, 44, 22},
                   {110, 55, 66, 33},
                   {5, 4, 11, 11},
                   13,
                   14}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing recorded, Resize still writes both ratios, as 1.0, so a caller can use them without
// looking at the result first.
TEST(CWndResizeTool, ResizeBeforeInitMovesNothing) {
    Layout layout;
    CWndResizeTool tool;
    double fx = 0, fy = 0;
    EXPECT_EQ(tool.Resize(400, 200, &fx, &fy), 0);
    EXPECT_EQ(fx, 1.0);
    EXPECT_EQ(fy, 1.0);
    EXPECT_EQ(layout.label->geometry(), QRect(15, 10, 40, 20));
    EXPECT_EQ(layout.label->font().pixelSize(), 12);
    EXPECT_EQ(tool.Resize(400, 200), 0) << "ratios are optional";
}

// One dead control must not stop the others: at ratio 2 the panel's left edge still moves from 100
// to 200.
TEST(CWndResizeTool, DestroyedChildIsSkipped) {
    Layout layout;
    CWndResizeTool tool;
    tool.Init(layout.parent.get());
    delete layout.label;
    EXPECT_EQ(tool.Resize(400, 200), 1);
    EXPECT_EQ(layout.panel->geometry(), QRect(200, 100, 120, 60));
    EXPECT_EQ(layout.inner->geometry(), QRect(10, 8, 20, 20));
}

// One side of 0 is enough to make the recording unusable, because a ratio would divide by it.
TEST(CWndResizeTool, EmptyClientAreaAtInitLeavesEverythingAlone) {
    for (QSize empty : {QSize(0, 0), QSize(200, 0), QSize(0, 100)}) {
        Layout layout;
        layout.parent->resize(empty);
        CWndResizeTool tool;
        tool.Init(layout.parent.get());
        double fx = 0, fy = 0;
        EXPECT_EQ(tool.Resize(400, 200, &fx, &fy), 0) << empty.width() << "x" << empty.height();
        EXPECT_EQ(fx, 1.0);
        EXPECT_EQ(fy, 1.0);
        EXPECT_EQ(layout.label->geometry(), QRect(15, 10, 40, 20));
    }
}

// The second recording replaces the first instead of adding to it, so the count is 4 and not 3 +
// 4. From 400 x 200 down to 200 x 100 the ratio is 0.5, which turns 100 x 50 into 50 x 25.
TEST(CWndResizeTool, SecondInitRecordsAfresh) {
    Layout layout;
    CWndResizeTool tool;
    tool.Init(layout.parent.get());
    layout.parent->resize(400, 200);
    layout.label->setGeometry(0, 0, 100, 50);
    new QWidget(layout.parent.get());
    tool.Init(layout.parent.get());
    EXPECT_EQ(tool.GetItemCount(), 4);
    EXPECT_EQ(tool.Resize(200, 100), 1);
    EXPECT_EQ(layout.label->geometry(), QRect(0, 0, 50, 25));
}

TEST(CWndResizeTool, PointSizedFontsScaleByTheirPixelHeight) {
    Layout layout;
    QFont points = layout.label->font();
    points.setPointSize(9);
    layout.label->setFont(points);
    // Taken at the label's own resolution, so the expectation holds on any screen. At 96 dpi, 9
    // points are 12 pixels, and doubling gives 24.
    const int recorded = CWndResizeTool::LogFontHeight(points, layout.label->logicalDpiY());
    ASSERT_LT(recorded, 0);
    CWndResizeTool tool;
    tool.Init(layout.parent.get());
    tool.Resize(400, 200);
    EXPECT_EQ(layout.label->font().pixelSize(), -recorded * 2);
}

// Points become pixels as size x dpi / 72: 9 x 96 / 72 = 12, and 40 x 96 / 72 = 53.3, cut to 53. A
// pixel size is used as it is.
TEST(CWndResizeTool, LogFontHeightIsTheNegativePixelHeight) {
    QFont pixels;
    pixels.setPixelSize(13);
    EXPECT_EQ(CWndResizeTool::LogFontHeight(pixels, 96), -13);
    QFont points;
    points.setPointSize(9);
    EXPECT_EQ(CWndResizeTool::LogFontHeight(points, 96), -12);
    points.setPointSize(40);
    EXPECT_EQ(CWndResizeTool::LogFontHeight(points, 96), -53);
}

} // namespace
