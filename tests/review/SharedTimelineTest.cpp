// Two and more recordings on one wall-clock timeline: recordings whose session logs overlap by a
// known offset line up by the logs' times, one without a log by its name's stamp and its period;
// the frame each shows at a moment, the frames of a range, the range exported for all of them,
// and zooming and moving the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "TimelineRecordings.h"
#include "review/SharedTimeline.h"

namespace {

class SharedTimelineTest : public ::testing::Test {
protected:
    void Add(const std::string& path, CRecordingIndex& index) {
        std::string error;
        ASSERT_TRUE(index.Load(path, error)) << error;
        ASSERT_TRUE(timeline.Add(path, index, CFrameTimes::ForRecording(path, index, 50), error)) << error;
    }
    TempDir dir;
    CSharedTimeline timeline;
};

TEST_F(SharedTimelineTest, RecordingsLineUpByTheirSessionLogsTimesAndExportARangeTogether) {
    const std::int64_t a0 = *ParseSessionStamp("Drelo7Pem4TOOL_20260501_140300_000.dat") + 10;
    // B's first report came 2010 ms after A's, by its log (its name's stamp says 2000).
    const std::int64_t b0 = a0 + 2010;
    const std::string a = MakeRecording(dir.Path() / "a", "20260501_140300_000", 100, 1, 100, a0);
    const std::string b = MakeRecording(dir.Path() / "b", "20260501_140302_000", 60, 2, 300, b0);
    // C has no log: its stamp and the period place it.
    const std::string c = MakeRecording(dir.Path() / "c", "20260501_140301_000", 10, 0, 0, std::nullopt);
    CRecordingIndex ia, ib, ic;
    Add(a, ia);
    Add(b, ib);
    Add(c, ic);
    ASSERT_EQ(timeline.Count(), 3u);
    EXPECT_TRUE(timeline.At(0).times.FromLogLines());
    EXPECT_TRUE(timeline.At(1).times.FromLogLines());
    EXPECT_FALSE(timeline.At(2).times.FromLogLines());
    EXPECT_EQ(timeline.StartMs(), a0);
    EXPECT_EQ(timeline.EndMs(), b0 + 59 * 50 + 50);
    EXPECT_EQ(timeline.StepMs(), 50);

    struct At {
        std::int64_t ms;
        std::optional<std::size_t> a, b, c;
    };
    const std::int64_t c0 = a0 - 10 + 1000;
    const At moments[] = {
        {a0 - 1, std::nullopt, std::nullopt, std::nullopt},
        {a0, 0, std::nullopt, std::nullopt},
        {c0, 19, std::nullopt, 0},
        {c0 + 499, 29, std::nullopt, 9},
        {c0 + 500, 29, std::nullopt, std::nullopt}, // C's end: one period after its last frame
        {b0 - 1, 40, std::nullopt, std::nullopt},
        {b0, 40, 0, std::nullopt},
        {b0 + 39, 40, 0, std::nullopt},
        {b0 + 40, 41, 0, std::nullopt},
        {b0 + 50, 41, 1, std::nullopt},
        {a0 + 99 * 50 + 49, 99, 59, std::nullopt},
        {a0 + 100 * 50, std::nullopt, 59, std::nullopt},
    };
    for (const At& m : moments) {
        SCOPED_TRACE(m.ms - a0);
        EXPECT_EQ(timeline.FrameAt(0, m.ms), m.a);
        EXPECT_EQ(timeline.FrameAt(1, m.ms), m.b);
        EXPECT_EQ(timeline.FrameAt(2, m.ms), m.c);
    }
    using Range = std::optional<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(timeline.FramesBetween(0, b0 + 100, b0 - 20), Range({40, 42}));
    EXPECT_EQ(timeline.FramesBetween(1, b0 - 20, b0 + 100), Range({0, 2}));
    EXPECT_EQ(timeline.FramesBetween(2, b0 - 20, b0 + 100), std::nullopt);

    std::ostringstream csv;
    ASSERT_TRUE(timeline.ExportCsv(timeline.FrameMs(0, 40), timeline.FrameMs(0, 42), csv));
    const std::string an = std::filesystem::path(a).filename().string();
    const std::string bn = std::filesystem::path(b).filename().string();
    EXPECT_EQ(csv.str(), "time,recording,frame,state,distance\n" +
                             FormatWallClock(a0 + 2000) + "," + an + ",41,1,140\n" +
                             FormatWallClock(b0) + "," + bn + ",1,2,300\n" +
                             FormatWallClock(a0 + 2050) + "," + an + ",42,1,141\n" +
                             FormatWallClock(b0 + 50) + "," + bn + ",2,2,301\n" +
                             FormatWallClock(a0 + 2100) + "," + an + ",43,1,142\n");

    // Nothing to line up: no frame, or no known start.
    CRecordingIndex empty;
    std::string error;
    EXPECT_FALSE(timeline.Add("empty.dat", empty, CFrameTimes::FromPeriod(50, 0), error));
    EXPECT_FALSE(timeline.Add("unnamed.dat", ia, CFrameTimes::FromPeriod(50, std::nullopt), error));
    EXPECT_NE(error.find("start is not known"), std::string::npos) << error;
}

TEST(TimelineView, ZoomKeepsTheAnchorAndStaysWithinTheWholeSpan) {
    struct Case {
        TimelineView view;
        std::int64_t anchor;
        double factor;
        TimelineView zoomed;
    };
    // The whole span: 0 .. 10000 ms, at least 100 ms shown.
    const Case cases[] = {
        {{0, 10000}, 5000, 0.5, {2500, 5000}},    // in about the middle
        {{0, 10000}, 0, 0.5, {0, 5000}},          // in about the left edge
        {{2000, 4000}, 3000, 0.5, {2500, 2000}},  // the anchor keeps its quarter of the view
        {{2500, 5000}, 5000, 4.0, {0, 10000}},    // out past the whole: the whole
        {{4950, 200}, 5000, 0.1, {4975, 100}},    // in past single reports: the least span
        {{8000, 2000}, 9000, 2.0, {6000, 4000}},  // out at the right end: kept within
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomTimelineView(c.view, c.anchor, c.factor, 0, 10000, 100), c.zoomed)
            << c.view.startMs << "+" << c.view.spanMs << " x" << c.factor;
    }
    EXPECT_EQ(PanTimelineView({1000, 2000}, -5000, 0, 10000), (TimelineView{0, 2000}));
    EXPECT_EQ(PanTimelineView({1000, 2000}, 500, 0, 10000), (TimelineView{1500, 2000}));
    EXPECT_EQ(PanTimelineView({1000, 2000}, 50000, 0, 10000), (TimelineView{8000, 2000}));
}

} // namespace
