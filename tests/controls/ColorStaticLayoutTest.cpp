#include <gtest/gtest.h>

#include <vector>

#include "controls/ColorStaticLayout.h"

namespace {

struct LayoutCase {
    const char* name;
    std::vector<float> heights;
    int lineSpace;
    int lineAlign;
    std::vector<float> tops;
};

class LineLayout : public ::testing::TestWithParam<LayoutCase> {};

// Lines in a 100-high area starting at y = 10.
TEST_P(LineLayout, PlacesEachLine) {
    const LayoutCase& c = GetParam();
    const std::vector<float> tops =
        LayoutLineTops(c.heights, QRectF(5, 10, 80, 100), c.lineSpace, c.lineAlign);
    ASSERT_EQ(tops.size(), c.tops.size());
    for (std::size_t i = 0; i < tops.size(); ++i) {
        EXPECT_FLOAT_EQ(tops[i], c.tops[i]) << "line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ColorStatic, LineLayout,
    ::testing::Values(
        // Automatic gap (100 - 40) / 3 = 20 above, between and below, whatever the alignment.
        LayoutCase{"AutoGapNear", {20, 20}, 0, 0, {30, 70}},
        LayoutCase{"AutoGapCentre", {20, 20}, 0, 1, {30, 70}},
        LayoutCase{"AutoGapFar", {20, 20}, 0, 2, {30, 70}},
        LayoutCase{"AutoGapUnequalLines", {10, 30, 20}, 0, 1, {20, 40, 80}},
        // A fixed gap of 10: near starts one gap down, far ends one gap above the bottom.
        LayoutCase{"FixedGapNear", {20, 20}, 10, 0, {20, 50}},
        LayoutCase{"FixedGapCentre", {20, 20}, 10, 1, {35, 65}},
        LayoutCase{"FixedGapFar", {20, 20}, 10, 2, {50, 80}},
        LayoutCase{"UnknownAlignmentStartsAtZero", {20, 20}, 10, 7, {0, 30}},
        LayoutCase{"EmptyLineKeepsItsGap", {20, 0, 20}, 10, 0, {20, 50, 60}},
        LayoutCase{"NoLines", {}, 0, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
