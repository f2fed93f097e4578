// What the review's timeline draws where, without a window: the columns a span of frames covers
// (never fewer than one), the rows of the band, the presence and truth in each column, the runs
// of false presence and drop-outs the figures count, the range between A and B, and the shares
// assistive technology reads.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "RecordingFixture.h"
#include "tuning/TimelineLayout.h"

namespace {

using review_test::Report;
using review_test::Scene;
constexpr auto E = Truth::Empty;
constexpr auto P = Truth::Present;

CRecordingIndex IndexOf(const std::vector<Report>& reports) {
    CRecordingIndex index;
    index.LoadBytes(review_test::RecordingOf(reports));
    return index;
}

TEST(TimelineLayout, ASpanOfFramesCoversTheColumnsItFallsIntoAndNeverNone) {
    struct Case {
        const char* what;
        std::uint64_t first, end, frames;
        int width;
        ColumnRange columns;
    };
    const Case cases[] = {
        {"two frames a column", 4, 8, 20, 10, {2, 4}},
        {"the whole recording", 0, 20, 20, 10, {0, 10}},
        {"one frame of a long recording", 500, 501, 100000, 800, {4, 5}},
        {"a span past the end is clipped", 16, 40, 20, 10, {8, 10}},
        {"more columns than frames: the frame's whole width", 1, 2, 4, 10, {2, 5}},
        {"neighbours meet without a gap", 2, 4, 4, 10, {5, 10}},
        {"an empty span", 5, 5, 20, 10, {0, 0}},
        {"a span wholly past the end", 25, 30, 20, 10, {0, 0}},
        {"an empty recording", 0, 5, 0, 10, {0, 0}},
        {"no band", 0, 5, 20, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColumnsOfFrames(c.first, c.end, c.frames, c.width), c.columns) << c.what;
    }
    // A click's frame and a frame's column agree, at both ends too.
    EXPECT_EQ(FrameOfColumn(0, 20, 10), 0u);
    EXPECT_EQ(FrameOfColumn(9, 20, 10), 18u);
    EXPECT_EQ(FrameOfColumn(-3, 20, 10), 0u);
    EXPECT_EQ(FrameOfColumn(40, 20, 10), 18u);
    EXPECT_EQ(ColumnOfFrame(19, 20, 10), 9);
    EXPECT_EQ(ColumnOfFrame(25, 20, 10), 9) << "a frame past the end stays on the band";
    EXPECT_EQ(FrameOfColumn(3, 0, 10), 0u);
}

TEST(TimelineLayout, TheTruthAndTheRunsGetReadableRowsAndThePresenceTheRest) {
    struct Case {
        const char* what;
        int height;
        bool truth, runs;
        TimelineRows rows;
    };
    const Case cases[] = {
        {"no marks: the presence alone", 37, false, false, {0, 0, 0, 37, 37, 0}},
        {"a quarter each", 40, true, true, {0, 10, 10, 20, 30, 10}},
        {"the smallest readable strip", 20, true, true, {0, 6, 6, 8, 14, 6}},
        {"the presence keeps a third", 12, true, true, {0, 4, 4, 4, 8, 4}},
        {"truth alone", 40, true, false, {0, 10, 10, 30, 40, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TimelineRowsFor(c.height, c.truth, c.runs), c.rows) << c.what;
    }
}

TEST(TimelineLayout, ColumnsShowTheStrongestPresenceAndTheMarkedTruth) {
    // Nobody 0..9, moving 10..11, motionless 12..17, nobody 18..19, at two frames a column.
    const CRecordingIndex index = IndexOf(Scene(10, 2, 6, 2));
    using K = PresenceKind;
    EXPECT_EQ(PresenceColumns(index.Runs(), 20, 10),
              (std::vector<K>{K::Nobody, K::Nobody, K::Nobody, K::Nobody, K::Nobody, K::Moving, K::Motionless,
                              K::Motionless, K::Motionless, K::Nobody}));
    // At one column for the whole recording, moving wins.
    EXPECT_EQ(PresenceColumns(index.Runs(), 20, 1), (std::vector<K>{K::Moving}));
}

// The columns of the truth strip, as in a band 10 pixels wide over 20 frames (two frames a column).
TEST(TimelineLayout, TruthColumnsShowTheMarkedTruthAndNothingWhereNoMarkCovers) {
    const std::optional<Truth> _;
    struct Case {
        const char* what;
        std::vector<TruthSpan> spans;
        std::vector<std::optional<Truth>> columns;
    };
    const Case cases[] = {
        {"no marks", {}, {_, _, _, _, _, _, _, _, _, _}},
        {"nothing before the first mark", {{6, 20, E}}, {_, _, _, E, E, E, E, E, E, E}},
        {"empty, then present, then empty", {{0, 8, E}, {8, 14, P}, {14, 20, E}}, {E, E, E, E, P, P, P, E, E, E}},
        {"present wins a shared column", {{0, 5, E}, {5, 20, P}}, {E, E, P, P, P, P, P, P, P, P}},
        {"a one-frame presence is kept", {{0, 9, E}, {9, 10, P}, {10, 20, E}}, {E, E, E, E, P, E, E, E, E, E}},
        {"a span past the end is clipped", {{16, 40, P}}, {_, _, _, _, _, _, _, _, P, P}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruthColumns(c.spans, 20, 10), c.columns) << c.what;
    }
    EXPECT_TRUE(TruthColumns({{0, 20, P}}, 0, 10) == std::vector<std::optional<Truth>>(10)) << "an empty recording";
}

// The runs are the figures' own: marked empty 0..9 and 20..29, someone there 10..19. The module
// reports someone at 2..3 (false presence from the start of a stretch the marks begin with), sees
// the walk-in at 11, loses them at 15..16 (a drop-out), lets go at 21 and reports someone again at
// 25 (false presence after the clear) up to the recording's end.
TEST(TimelineLayout, TheRunsAreTheFalsePresenceAndDropOutsTheFiguresCount) {
    std::vector<Report> reports(30, Report{0, 0});
    for (const int i : {2, 3, 11, 12, 13, 14, 17, 18, 19, 20, 25, 26, 27, 28, 29}) {
        reports[std::size_t(i)] = {1, 150};
    }
    const CRecordingIndex index = IndexOf(reports);
    const std::vector<TruthMark> marks = {{0, E, std::nullopt}, {10, P, std::nullopt}, {20, E, std::nullopt}};
    const TuningFigures figures = ComputeTuningFigures(index, CFrameTimes::FromPeriod(100, std::nullopt), marks);
    using K = TuningEventKind;
    // 100 ms a report; the last run lasts one report past the recording's last frame.
    const std::vector<DisagreementRun> expected = {
        {K::FalsePresence, 2, 4, 200}, {K::Dropout, 15, 17, 200}, {K::FalsePresence, 25, 30, 500}};
    EXPECT_EQ(DisagreementRuns(figures), expected);
    EXPECT_EQ(figures.falsePresenceEvents, 2u);
    EXPECT_EQ(figures.dropoutEvents, 1u);
    EXPECT_TRUE(DisagreementRuns(TuningFigures{}).empty());
}

TEST(TimelineLayout, TheRangeLiesBetweenAAndBWhicheverComesFirst) {
    EXPECT_EQ(MarkedRangeOf(35, 45), (MarkedRange{35, 45}));
    EXPECT_EQ(MarkedRangeOf(45, 35), (MarkedRange{35, 45}));
    EXPECT_EQ(MarkedRangeOf(7, 7), (MarkedRange{7, 7}));
    EXPECT_FALSE(MarkedRangeOf(35, std::nullopt));
    EXPECT_FALSE(MarkedRangeOf(std::nullopt, 45));
}

TEST(TimelineLayout, SharesAreWholePercentsOfTheFrames) {
    // Nobody 10, moving 20, motionless 10, nobody 10 of 50.
    const CRecordingIndex index = IndexOf(Scene(10, 20, 10, 10));
    const PresenceShares presence = PresenceSharesOf(index.Runs(), 50);
    EXPECT_EQ(presence.moving, 40u);
    EXPECT_EQ(presence.motionless, 20u);
    EXPECT_EQ(presence.nobody, 40u);
    const std::optional<TruthShares> truth = TruthSharesOf({{10, 20, E}, {20, 50, P}}, 50);
    ASSERT_TRUE(truth);
    EXPECT_EQ(truth->present, 60u);
    EXPECT_EQ(truth->empty, 20u);
    // 1 of 3 frames is 33%, 2 of 3 is 67%: rounded, not cut.
    const std::optional<TruthShares> thirds = TruthSharesOf({{0, 1, E}, {1, 3, P}}, 3);
    ASSERT_TRUE(thirds);
    EXPECT_EQ(thirds->empty, 33u);
    EXPECT_EQ(thirds->present, 67u);
    EXPECT_FALSE(TruthSharesOf({}, 50));
    EXPECT_FALSE(TruthSharesOf({{0, 5, P}}, 0));
}

} // namespace
