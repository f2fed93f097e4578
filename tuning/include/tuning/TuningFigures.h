#pragma once
// How well the module did against the marks of what was true: one definition for the tuning
// panel, the review window and the command line.
//
// A frame "has a target" when its state is 1 (moving) or 2 (motionless); any other state is
// nobody. A change of truth is a mark whose truth differs from the one in force before it (the
// first mark changes nothing; a mark that only gives another distance changes nothing).
// - detection latency: from an empty→present change to the first report with a target before the
//   truth turns empty again; missed (no value) when there is none.
// - clear latency: from a present→empty change to the first report of nobody before the truth
//   turns present again; missed when there is none.
// - false presence: within the empty stretches, from the clear on (from its start for a stretch
//   that does not begin with a change), each run of reports with a target.
// - drop-outs: within the present stretches, from the detection on (likewise), each run of nobody
//   reports. A run ends at the stretch's end; a mark that only changes the distance does not cut it.
// - distance error: within spans marked with a distance, the reported minus the true distance of
//   each report with a target: the mean, the median of the absolute errors (the mean of the middle
//   two for an even count) and the 95th percentile of the absolute errors (nearest rank).
// Times are the frames' offsets (CFrameTimes); a run or a span ending with the recording lasts
// until one report period after its last frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "tuning/TruthMarks.h"

// One change of truth and when the module followed it.
struct TruthLatency {
    Truth to = Truth::Present;
    // The first frame of the new truth (the mark's frame).
    std::size_t markFrame = 0;
    // The first report that agreed; nullopt when none did before the truth changed back or the
    // recording (or the range looked at) ended.
    std::optional<std::size_t> agreedFrame;
    std::optional<std::int64_t> latencyMs;
};

struct DistanceError {
    double meanCm = 0.0;
    double medianAbsCm = 0.0;
    double p95AbsCm = 0.0;
    // Reports with a target within the spans with a distance.
    std::size_t reports = 0;
};

struct TuningFigures {
    // Frames looked at, and the marks that applied to them.
    std::size_t frames = 0;
    std::size_t marks = 0;
    // In frame order; detections (to Present) and clears (to Empty) mixed.
    std::vector<TruthLatency> latencies;
    std::size_t falsePresenceEvents = 0;
    std::int64_t falsePresenceMs = 0;
    std::size_t dropoutEvents = 0;
    std::int64_t dropoutMs = 0;
    // nullopt when no span with a distance held a report with a target.
    std::optional<DistanceError> distanceError;

    std::vector<TruthLatency> Detections() const;
    std::vector<TruthLatency> Clears() const;
};

// The figures of frames first .. last (inclusive) of index, or of the whole recording without a
// range. Marks may come in any order (OrderedMarks); marks before the range set the truth in force
// at its start, a change only counts when its mark lies in the range.
TuningFigures ComputeTuningFigures(const CRecordingIndex& index, const CFrameTimes& times,
                                   const std::vector<TruthMark>& marks,
                                   std::optional<std::pair<std::size_t, std::size_t>> range = std::nullopt);

// The truth in force at each stretch of frames, for drawing: [first, end) with its truth and
// distance, in frame order, clipped to frameCount. Frames before the first mark are not covered.
struct TruthSpan {
    std::size_t first = 0;
    std::size_t end = 0;
    Truth truth = Truth::Empty;
    std::optional<int> distanceCm;
};
std::vector<TruthSpan> TruthSpans(const std::vector<TruthMark>& marks, std::size_t frameCount);

// The figures as label and value, for a window: "detection latency" → "0.500 s, missed".
std::vector<std::pair<std::string, std::string>> DescribeFigures(const TuningFigures& figures);
