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
//   turns present again; missed when there is none. When no report of the present stretch before
//   had a target (the detection was missed), there was nothing to let go of: the clear is "n/a",
//   not a latency of 0 that would read as a perfect hold time.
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
    // A clear after a present stretch in which the module never reported a target: no latency
    // (agreedFrame and latencyMs empty), and not a miss of the clear either.
    bool notApplicable = false;
};

// One thing the figures count, for a list an engineer can read against the recording.
enum class TuningEventKind : std::uint8_t { Detection, Clear, FalsePresence, Dropout };

struct TuningEvent {
    TuningEventKind kind = TuningEventKind::Detection;
    // The change of truth it follows (for a run: the mark that began its stretch).
    std::size_t markFrame = 0;
    // Detection and clear: the first report that agreed (none when missed or n/a); a run: its
    // first report.
    std::optional<std::size_t> frame;
    // Detection and clear: the mark's time (the latency runs from there); a run: its first
    // report's time. Milliseconds from the recording's first report.
    std::int64_t startMs = 0;
    // The latency or the run's length; none when missed or n/a.
    std::optional<std::int64_t> durationMs;
    // The distance the module reported at frame, when it reported a target there.
    std::optional<int> distanceCm;
    // Only for a clear: see TruthLatency::notApplicable.
    bool notApplicable = false;
    // A run: one past its last report.
    std::optional<std::size_t> endFrame;
};

// "detection" / "clear" / "false presence" / "drop-out".
const char* TuningEventKindName(TuningEventKind kind);
// The same as a key of machine-read output: "detection" / "clear" / "false_presence" / "dropout".
const char* TuningEventKindKey(TuningEventKind kind);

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
    // Marks at or past the recording's end (its frame count), in frame order: they apply to
    // nothing and are not counted above.
    std::vector<TruthMark> marksPastEnd;
    // In frame order; detections (to Present) and clears (to Empty) mixed.
    std::vector<TruthLatency> latencies;
    std::size_t falsePresenceEvents = 0;
    std::int64_t falsePresenceMs = 0;
    std::size_t dropoutEvents = 0;
    std::int64_t dropoutMs = 0;
    // nullopt when no span with a distance held a report with a target.
    std::optional<DistanceError> distanceError;
    // The errors behind distanceError, reported minus true, in frame order (for pooling the errors
    // of several recordings).
    std::vector<double> distanceErrorsCm;
    // Every detection, clear, false presence and drop-out, in the order they began.
    std::vector<TuningEvent> events;

    std::vector<TruthLatency> Detections() const;
    std::vector<TruthLatency> Clears() const;
};

// The mean, the median |e| and the 95th percentile |e| of errors; nullopt for none.
std::optional<DistanceError> SummarizeDistanceErrors(std::vector<double> errorsCm);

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

// "0.500<unit>, missed, n/a" ("-" for none), seconds to three decimals.
std::string LatencyListText(const std::vector<TruthLatency>& latencies, const char* unit);

// The figures as label and value, for a window: "detection latency" → "0.500 s, missed"; a clear
// after a missed detection is "n/a", a figure from a single event says so.
std::vector<std::pair<std::string, std::string>> DescribeFigures(const TuningFigures& figures);
