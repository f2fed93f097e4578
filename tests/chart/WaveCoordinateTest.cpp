// Axis labels: texts (decimals, rounding, custom labels, wrapping) and their placement in the strip.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <vector>

#include "chart/WaveCoordinate.h"
#include "chart/WaveTypes.h"

namespace {

// Asks for each index from 0 to GetLabelCount() - 1, so comparing the list with an expected one
// checks the number and order of the labels as well as their texts.
QStringList Labels(const CWaveCoordinate& axis) {
    QStringList texts;
    for (int i = 0; i < axis.GetLabelCount(); ++i) {
        texts << axis.GetLabelText(i);
    }
    return texts;
}

// Filled by position, so the member order must match the table below. With decimals at -1 the axis
// derives the digit count from the step between labels; a wrapPeriod of 0 or -1 leaves the values
// unwrapped.
struct TextCase {
    const char* name;
    BOOL vertical;
    int count;
    double min, max;
    int decimals;
    std::vector<WaveLabel> custom;
    double wrapLow, wrapHigh, wrapPeriod;
    QStringList expected;
};

// The step is span / (count - 1), and a vertical axis starts from max at the top. For 15 to 0 with
// 4 labels the step is -5: 15, 10, 5, 0. With one decimal 0.25 becomes 0.3, where rounding halves
// to even would give 0.2. Wrapping shifts values outside wrapLow..wrapHigh by the period: 70 - 64
// = 6 and -5 + 64 = 59.
TEST(WaveCoordinateText, LabelTexts) {
    const std::vector<TextCase> cases = {
        {"value axis 0..800 reads 800 down to 0",
         1,
         5,
         0,
         800,
         0,
         {},
         0,
         0,
         -1,
         {"800", "600", "400", "200", "0"}},
        {"step 0.25 gives one decimal, halves round away from zero",
         1,
         5,
         0,
         1,
         -1,
         {},
         0,
         0,
         -1,
         {"1.0", "0.8", "0.5", "0.3", "0.0"}},
        {"custom labels replace every position",
         0,
         4,
         15,
         0,
         -1,
         {{0, "T0-15"}, {1, "T0-10"}, {2, "T0-5"}, {3, "T0"}},
         0,
         0,
         -1,
         {"T0-15", "T0-10", "T0-5", "T0"}},
        {"custom labels at the ends only; step -5 gives no decimals",
         0,
         4,
         15,
         0,
         -1,
         {{0, "start"}, {3, "end"}},
         0,
         0,
         -1,
         {"start", "10", "5", "end"}},
        {"the first custom label of an index wins",
         0,
         2,
         0,
         1,
         0,
         {{1, "a"}, {1, "b"}},
         0,
         0,
         -1,
         {"0", "a"}},
        {"wrapping 70 and -5 with period 64", 0, 2, 70, -5, 0, {}, 0, 63, 64, {"6", "59"}},
        {"63 lies inside the interval, 64 wraps to 0", 0, 2, 63, 64, 0, {}, 0, 63, 64, {"63", "0"}},
        {"wrapping off keeps the value", 0, 2, 70, -5, 0, {}, 0, 63, 0, {"70", "-5"}},
        {"zero span gives ten decimals",
         0,
         3,
         5,
         5,
         -1,
         {},
         0,
         0,
         -1,
         {"5.0000000000", "5.0000000000", "5.0000000000"}},
        {"step 0.05 gives two decimals", 0, 3, 0, 0.1, -1, {}, 0, 0, -1, {"0.00", "0.05", "0.10"}},
        {"a single label shows the first value", 0, 1, 7, 9, -1, {}, 0, 0, -1, {"7"}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveCoordinate axis;
        axis.SetOrientation(c.vertical, 1);
        axis.SetLabelCount(c.count);
        axis.SetRange(c.min, c.max);
        axis.SetDecimals(c.decimals);
        axis.SetCustomLabels(c.custom);
        axis.SetWrap(c.wrapLow, c.wrapHigh, c.wrapPeriod);
        EXPECT_EQ(Labels(axis), c.expected);
    }
}

TEST(WaveCoordinateText, CustomLabelsAreCopiedFromThePointerList) {
    WaveLabel first{0, "T0-15"};
    WaveLabel last{3, "T0"};
    CPtrArrayCtrl items;
    // The list holds the addresses of the two local labels, so the later change to first would
    // show through if the axis still read them.
    items.AddData(&first);
    items.AddData(&last);
    CWaveCoordinate axis;
    axis.SetLabelCount(4);
    axis.SetRange(15, 0);
    axis.SetCustomLabels(&items);
    first.strText = "changed later"; // the axis keeps its own copy
    EXPECT_EQ(Labels(axis), QStringList({"T0-15", "10", "5", "T0"}));
    // The cast names the pointer-list overload, as SetCustomLabels also takes a vector. A null
    // list removes the custom labels, and index 0 goes back to its number.
    axis.SetCustomLabels(static_cast<const CPtrArrayCtrl*>(nullptr));
    EXPECT_EQ(axis.GetCustomLabelCount(), 0);
    EXPECT_EQ(axis.GetLabelText(0), "15");
}

TEST(WaveCoordinateText, NumbersUseAPointWhateverTheDesktopLocale) {
    CWaveCoordinate axis;
    axis.SetLabelCount(2);
    axis.SetRange(0.5, 1.5);
    axis.SetDecimals(1);
    EXPECT_EQ(axis.GetLabelText(0), "0.5");
}

// afterPlot is 1 for a strip below or right of the plot, 0 for one above or left of it. The margin
// comes off the side that faces the plot.
struct PlaceCase {
    const char* name;
    BOOL vertical, afterPlot;
    RECT strip;
    int margin;
    int index;
    RECT expected;
    unsigned format;
};

TEST(WaveCoordinatePlacement, CellsAlignmentsAndMargins) {
    const RECT bottom{50, 376, 950, 400};
    const RECT left{0, 0, 50, 376};
    const RECT right{950, 0, 1000, 376};
    const RECT top{50, 0, 950, 20};
    // A cell is one label spacing long and centred on its label's point, but the first and last
    // are kept inside the strip. Bottom strip: 900 / 3 = 300, so label 1 at 350 gets 200 to 500,
    // while label 0 gets 50 to 350. Left strip: 376 / 4 = 94, so label 2 at 188 gets 141 to 235.
    // Margin 5 moves the bottom strip's top from 376 to 381.
    const PlaceCase cases[] = {
        {"bottom strip, first label starts at the left edge",
         0,
         1,
         bottom,
         5,
         0,
         {50, 381, 350, 400},
         0x8020},
        {"bottom strip, middle label is centred on its point",
         0,
         1,
         bottom,
         5,
         1,
         {200, 381, 500, 400},
         0x8021},
        {"bottom strip, last label ends at the right edge", 0, 1, bottom, 5, 3, {650, 381, 950, 400}, 0x8022},
        {"top strip hugs the plot below it", 0, 0, top, 3, 0, {50, 0, 350, 17}, 0x8028},
        {"top strip middle", 0, 0, top, 3, 2, {500, 0, 800, 17}, 0x8029},
        {"left strip, top label", 1, 0, left, 2, 0, {0, 0, 48, 94}, 0x8022},
        {"left strip, middle label", 1, 0, left, 2, 2, {0, 141, 48, 235}, 0x8026},
        {"left strip, bottom label", 1, 0, left, 2, 4, {0, 282, 48, 376}, 0x802A},
        {"right strip, top label", 1, 1, right, 2, 0, {952, 0, 1000, 94}, 0x8020},
        {"right strip, middle label", 1, 1, right, 2, 1, {952, 47, 1000, 141}, 0x8024},
        {"right strip, bottom label", 1, 1, right, 2, 4, {952, 282, 1000, 376}, 0x8028},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveCoordinate axis;
        axis.SetOrientation(c.vertical, c.afterPlot);
        axis.SetRect(c.strip);
        axis.SetMargin(c.margin);
        axis.SetLabelCount(c.vertical ? 5 : 4);
        RECT rect;
        unsigned format = 0;
        axis.GetLabelPlacement(c.index, &rect, &format);
        EXPECT_EQ(rect, c.expected);
        EXPECT_EQ(format, c.format);
    }
}

// A single label has no neighbour to measure a spacing to, as count - 1 is 0, and its cell shrinks
// to a point. The orientation stays at its default, where the cell's length is its width.
TEST(WaveCoordinatePlacement, OneLabelHasAZeroLengthCell) {
    CWaveCoordinate axis;
    axis.SetRect(RECT{0, 0, 100, 20});
    axis.SetLabelCount(1);
    RECT rect;
    unsigned format = 0;
    axis.GetLabelPlacement(0, &rect, &format);
    EXPECT_EQ(rect.Width(), 0);
}

TEST(WaveCoordinateFont, SongTiFallsBackToAnInstalledChineseFace) {
    // The size is given in tenths of a point: 100 gives the 10.0 checked below.
    const QFont font = CWaveCoordinate::MakeLabelFont(100, QStringLiteral("宋体"));
    EXPECT_EQ(font.families().value(0), QStringLiteral("宋体"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 10.0);
    // Without an installed Simplified Chinese face no fallback could resolve to one. The skip
    // leaves the test here, after the family name and size have been checked.
    if (QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty()) {
        GTEST_SKIP() << "no Chinese font installed";
    }
    // QFont keeps the requested names; QFontInfo tells which family was really matched.
    const QString resolved = QFontInfo(font).family();
    EXPECT_TRUE(QFontDatabase::writingSystems(resolved).contains(QFontDatabase::SimplifiedChinese))
        << resolved.toStdString();
}

} // namespace
