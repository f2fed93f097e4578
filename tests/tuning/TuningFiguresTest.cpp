// The figures against recordings made from hand-written frames and marks. Every expected number
// below is worked out by hand from the frames shown (one report each 100 ms unless the log's
// times are given).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RecordingFixture.h"
#include "tuning/TuningFigures.h"

namespace {

using review_test::Report;
using Ms = std::optional<std::int64_t>;
constexpr std::nullopt_t kMissed = std::nullopt;

// "0 1 2:150 0": a report per word, state[:distance].
std::vector<Report> Reports(const std::string& words) {
    std::vector<Report> reports;
    std::size_t at = 0;
    while (at < words.size()) {
        if (words[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = words.find(' ', at);
        if (end == std::string::npos) {
            end = words.size();
        }
        const std::string word = words.substr(at, end - at);
        const std::size_t colon = word.find(':');
        reports.push_back({std::stoi(word.substr(0, colon)), colon == std::string::npos ? 0 : std::stoi(word.substr(colon + 1))});
        at = end;
    }
    return reports;
}

CRecordingIndex IndexOf(const std::string& words) {
    CRecordingIndex index;
    const review_test::Bytes bytes = review_test::RecordingOf(Reports(words));
    index.LoadBytes(bytes);
    return index;
}

std::vector<Ms> LatenciesMs(const std::vector<TruthLatency>& latencies) {
    std::vector<Ms> ms;
    for (const TruthLatency& l : latencies) {
        ms.push_back(l.latencyMs);
    }
    return ms;
}

TruthMark Empty(std::uint64_t frame) {
    return {frame, Truth::Empty, std::nullopt};
}
TruthMark Present(std::uint64_t frame, std::optional<int> cm = std::nullopt) {
    return {frame, Truth::Present, cm};
}

struct Expected {
    Expected(std::vector<Ms> detections = {}, std::vector<Ms> clears = {}, std::size_t falsePresenceEvents = 0,
             std::int64_t falsePresenceMs = 0, std::size_t dropoutEvents = 0, std::int64_t dropoutMs = 0,
             std::optional<std::vector<double>> distance = std::nullopt)
        : detections(std::move(detections)), clears(std::move(clears)), falsePresenceEvents(falsePresenceEvents),
          falsePresenceMs(falsePresenceMs), dropoutEvents(dropoutEvents), dropoutMs(dropoutMs),
          distance(std::move(distance)) {}
    std::vector<Ms> detections;
    std::vector<Ms> clears;
    std::size_t falsePresenceEvents;
    std::int64_t falsePresenceMs;
    std::size_t dropoutEvents;
    std::int64_t dropoutMs;
    // mean, median |e|, p95 |e|; nullopt: no figure.
    std::optional<std::vector<double>> distance;
};

void ExpectFigures(const TuningFigures& f, const Expected& e, const std::string& name) {
    EXPECT_EQ(LatenciesMs(f.Detections()), e.detections) << name;
    EXPECT_EQ(LatenciesMs(f.Clears()), e.clears) << name;
    EXPECT_EQ(f.falsePresenceEvents, e.falsePresenceEvents) << name;
    EXPECT_EQ(f.falsePresenceMs, e.falsePresenceMs) << name;
    EXPECT_EQ(f.dropoutEvents, e.dropoutEvents) << name;
    EXPECT_EQ(f.dropoutMs, e.dropoutMs) << name;
    ASSERT_EQ(f.distanceError.has_value(), e.distance.has_value()) << name;
    if (e.distance) {
        EXPECT_DOUBLE_EQ(f.distanceError->meanCm, (*e.distance)[0]) << name;
        EXPECT_DOUBLE_EQ(f.distanceError->medianAbsCm, (*e.distance)[1]) << name;
        EXPECT_DOUBLE_EQ(f.distanceError->p95AbsCm, (*e.distance)[2]) << name;
    }
}

TEST(TuningFigures, WorkedOutByHand) {
    const struct {
        const char* name;
        const char* frames;
        std::vector<TruthMark> marks;
        Expected expected;
    } cases[] = {
        {"no marks: nothing to measure against", "0 1 1 0", {}, {}},
        // Walked in at frame 3, never seen; the stretch never settled, so no drop-out is counted.
        {"no detection at all", "0 0 0 0 0 0 0 0", {Empty(0), Present(3)}, {{kMissed}, {}}},
        // Seen at the very frame of the mark; left at 5, let go at 7 (the hold time).
        {"detection at the first frame", "0 0 1 1 1 1 1 0 0 0", {Empty(0), Present(2), Empty(5)}, {{0}, {200}}},
        // The first mark changes nothing, so its stretch counts from its start: frame 0 is a
        // drop-out. The false presence at 8..9 lasts to one period after the last frame.
        {"a false presence at the very end", "0 1 1 0 0 0 0 0 1 1", {Present(0), Empty(3)},
         {{}, {0}, 1, 200, 1, 100}},
        // Detected at 3 (100 ms); nobody at 4..7 across the mark at 6 that only gives another
        // distance: one drop-out of 400 ms. Errors 0 (frame 3), +10, -10.
        {"a drop-out that spans a mark", "0 0 0 1:150 0 0 0 0 1:210 1:190 0 0",
         {Empty(0), Present(2, 150), Present(6, 200), Empty(10)},
         {{100}, {0}, 0, 0, 1, 400, std::vector<double>{0, 10, 10}}},
        // A drop-out running into the leave mark ends at the mark; the rest is the clear, at once.
        {"a drop-out cut by the leave mark", "0 1 1 0 0 0 0", {Empty(0), Present(1), Empty(4)},
         {{0}, {0}, 0, 0, 1, 100}},
        // Errors +10, -10, +30 (the reports of nobody are not counted): mean 10, median 10, p95 30.
        // Nobody at 1 and at 4 (the end) are two drop-outs of one report each.
        {"distances with a target absent", "1:210 0:0 2:190 1:230 0:0", {Present(0, 200)},
         {{}, {}, 0, 0, 2, 200, std::vector<double>{10, 10, 30}}},
        // In again at 4 before the module let go: the clear is missed; the detection at 4 is at
        // once (the module still saw a target there).
        {"back before the module let go", "1 1 1 1 1 1 0", {Present(0), Empty(2), Present(4), Empty(6)},
         {{0}, {kMissed, 0}}},
        // Marks past the recording's end and marks before the first frame of truth.
        {"a mark after the last frame", "0 0 1 1", {Empty(0), Present(2), Empty(9)}, {{0}, {}}},
        // The false presence after the clear: seen at 3 again for two reports.
        {"a false presence after the clear", "1 1 0 1 1 0 0", {Present(0), Empty(1)},
         {{}, {100}, 1, 200, 0, 0}},
    };
    for (const auto& c : cases) {
        const CRecordingIndex index = IndexOf(c.frames);
        const TuningFigures figures = ComputeTuningFigures(index, CFrameTimes::FromPeriod(100, std::nullopt), c.marks);
        EXPECT_EQ(figures.frames, index.FrameCount()) << c.name;
        ExpectFigures(figures, c.expected, c.name);
    }
}

TEST(TuningFigures, PercentilesByNearestRank) {
    // Twenty reports at 200 cm with errors 1..20 cm: mean 10.5, median 10.5, p95 the 19th: 19.
    std::string frames;
    for (int e = 1; e <= 20; ++e) {
        frames += "1:" + std::to_string(200 + e) + " ";
    }
    const CRecordingIndex index = IndexOf(frames);
    const TuningFigures f = ComputeTuningFigures(index, CFrameTimes::FromPeriod(50, std::nullopt), {Present(0, 200)});
    ASSERT_TRUE(f.distanceError);
    EXPECT_DOUBLE_EQ(f.distanceError->meanCm, 10.5);
    EXPECT_DOUBLE_EQ(f.distanceError->medianAbsCm, 10.5);
    EXPECT_DOUBLE_EQ(f.distanceError->p95AbsCm, 19);
    EXPECT_EQ(f.distanceError->reports, 20u);
}

TEST(TuningFigures, TimesFromTheLogFollowItsGaps) {
    // A pause in the reports between frames 2 and 3 (the line stalled): the detection at 3 comes
    // 850 ms after the mark at 1, the drop-out at 4 lasts until the report 500 ms later.
    const CRecordingIndex index = IndexOf("0 0 0 1 0 1 0");
    const CFrameTimes times = CFrameTimes::FromLog({1000, 1050, 1100, 1900, 2000, 2500, 2550}, "run.log");
    const TuningFigures f = ComputeTuningFigures(index, times, {Empty(0), Present(1), Empty(6)});
    EXPECT_EQ(LatenciesMs(f.Detections()), (std::vector<Ms>{850}));
    EXPECT_EQ(f.dropoutEvents, 1u);
    EXPECT_EQ(f.dropoutMs, 500);
    EXPECT_EQ(LatenciesMs(f.Clears()), (std::vector<Ms>{0}));
}

TEST(TuningFigures, RangeCountsOnlyWhatLiesInIt) {
    // The recording of "a drop-out that spans a mark".
    const CRecordingIndex index = IndexOf("0 0 0 1:150 0 0 0 0 1:210 1:190 0 0");
    const std::vector<TruthMark> marks = {Empty(0), Present(2, 150), Present(6, 200), Empty(10)};
    const CFrameTimes times = CFrameTimes::FromPeriod(100, std::nullopt);
    const struct {
        std::size_t a, b;
        Expected expected;
    } cases[] = {
        // No change of truth inside; the drop-out 4..7 counts from A on.
        {5, 8, {{}, {}, 0, 0, 1, 300, std::vector<double>{10, 10, 10}}},
        // B before A reads the same range. The drop-out 4..7 and the detection.
        {7, 0, {{100}, {}, 0, 0, 1, 400, std::vector<double>{0, 0, 0}}},
        // The range ends before the detection came: missed within it.
        {0, 2, {{kMissed}, {}, 0, 0, 0, 0, std::nullopt}},
        {9, 11, {{}, {0}, 0, 0, 0, 0, std::vector<double>{-10, 10, 10}}},
    };
    for (const auto& c : cases) {
        const std::string name = "range " + std::to_string(c.a) + ".." + std::to_string(c.b);
        const TuningFigures f = ComputeTuningFigures(index, times, marks, std::make_pair(c.a, c.b));
        EXPECT_EQ(f.frames, std::max(c.a, c.b) - std::min(c.a, c.b) + 1) << name;
        ExpectFigures(f, c.expected, name);
    }
}

TEST(TuningFigures, TruthSpansForDrawing) {
    const std::vector<TruthSpan> spans = TruthSpans({Present(4, 120), Empty(1), Empty(30)}, 10);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first, 1u);
    EXPECT_EQ(spans[0].end, 4u);
    EXPECT_EQ(spans[0].truth, Truth::Empty);
    EXPECT_EQ(spans[1].first, 4u);
    EXPECT_EQ(spans[1].end, 10u);
    EXPECT_EQ(spans[1].distanceCm, 120);
}

} // namespace
