/*
 * Measures how well a recording's reported states follow the truth marks set for it. TruthSpans
 * turns the marks into frame ranges, Stretches joins neighbouring ranges of one truth, and
 * CFigureCounter walks each stretch to find latencies, false presence and drop-outs. Distance
 * errors come from the unjoined spans, since each may carry its own distance. ComputeTuningFigures
 * runs these steps over the whole recording or a chosen range, and DescribeFigures turns the
 * result into text. Frame ranges inside are half-open.
 */
#include "tuning/TuningFigures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

// States other than 1 and 2 count as no target.
bool HasTarget(int state) {
    return state == 1 || state == 2;
}

// Consecutive spans of one truth; the distance marks inside do not split it.
struct Stretch {
    std::size_t first = 0;
    std::size_t end = 0;
    Truth truth = Truth::Empty;
    // Begins where the truth changed (not at the first mark).
    bool afterChange = false;
};

// Two present spans 0 to 100 and 100 to 200 with different distances become one stretch 0 to 200,
// so a new distance does not look like a new arrival. The first stretch is never marked as a
// change, because nothing is known of the truth before it.
std::vector<Stretch> Stretches(const std::vector<TruthSpan>& spans) {
    std::vector<Stretch> stretches;
    for (const TruthSpan& span : spans) {
        if (!stretches.empty() && stretches.back().truth == span.truth && stretches.back().end == span.first) {
            stretches.back().end = span.end;
        } else {
            const bool change = !stretches.empty() && stretches.back().end == span.first;
            stretches.push_back(Stretch{span.first, span.end, span.truth, change});
        }
    }
    return stretches;
}

// Counts within the frames m_lo up to but not including m_hi. It keeps references to the index and
// the times, so both must outlive it.
class CFigureCounter {
public:
    CFigureCounter(const CRecordingIndex& index, const CFrameTimes& times, std::size_t lo, std::size_t hi)
        : m_index(index), m_times(times), m_lo(lo), m_hi(hi) {}

    // Offset of frame i; the end of the recording is one period after its last frame.
    std::int64_t TimeMs(std::size_t i) const {
        // A run reaching the end of the recording asks for i == n. If the last of the frames lies
        // at 9900 ms and the period is 100 ms, that gives 10000. The recording must have at least
        // one frame, which ComputeTuningFigures checks before it counts.
        const std::size_t n = m_index.FrameCount();
        return i < n ? m_times.OffsetMs(i) : m_times.OffsetMs(n - 1) + m_times.PeriodMs();
    }

    bool Agrees(const Stretch& s, std::size_t i) const {
        return HasTarget(m_index.StateAt(i)) == (s.truth == Truth::Present);
    }

    // The first frame in [from, end) that agrees with the stretch's truth, else end.
    std::size_t FirstAgreeing(const Stretch& s, std::size_t from, std::size_t end) const {
        std::size_t i = from;
        while (i < end && !Agrees(s, i)) {
            ++i;
        }
        return i;
    }

    std::optional<int> ReportedCm(std::size_t i) const {
        return HasTarget(m_index.StateAt(i)) ? std::optional<int>(m_index.DistanceAt(i)) : std::nullopt;
    }

    // previous: the stretch just before s, when s follows it directly.
    void Count(const Stretch& s, const Stretch* previous, TuningFigures& figures) const {
        // Searched over the whole stretch, not just the range, because the counting of runs below
        // needs to know whether the module had already followed the truth before the range began.
        const std::size_t settled = FirstAgreeing(s, s.first, s.end);
        // A latency belongs to the range in which the truth changed, so a stretch that began
        // before the range gives none.
        if (s.afterChange && s.first >= m_lo && s.first < m_hi) {
            TruthLatency latency{s.truth, s.first, std::nullopt, std::nullopt};
            // Nothing to let go of when the module never showed the person of the stretch before.
            latency.notApplicable = s.truth == Truth::Empty && previous != nullptr &&
                                    FirstAgreeing(*previous, previous->first, previous->end) == previous->end;
            // Agreement beyond the range does not count. With a range of 100 to 200, a change at
            // 150 and agreement at 220, the latency stays empty and is shown as missed.
            const std::size_t seenEnd = std::min(s.end, m_hi);
            if (!latency.notApplicable && settled < seenEnd) {
                latency.agreedFrame = settled;
                latency.latencyMs = TimeMs(settled) - TimeMs(s.first);
            }
            figures.latencies.push_back(latency);
            figures.events.push_back(TuningEvent{
                s.truth == Truth::Present ? TuningEventKind::Detection : TuningEventKind::Clear, s.first,
                latency.agreedFrame, TimeMs(s.first), latency.latencyMs,
                latency.agreedFrame ? ReportedCm(*latency.agreedFrame) : std::nullopt, latency.notApplicable});
        }
        // Disagreeing runs after the module first followed the truth.
        const std::size_t from = std::max(s.afterChange ? settled : s.first, m_lo);
        // After a change, runs are counted from the settled frame, so the initial delay is latency
        // and not a drop-out as well. If the person arrives at 100 and the module shows a target
        // from 104 to 149 and none from 150 to 159, the latency runs from 100 to 104 and one
        // drop-out from 150 to 160. A stretch that never settles has settled == s.end and counts
        // no run. The first stretch counts from its first frame.
        const std::size_t end = std::min(s.end, m_hi);
        std::size_t& events = s.truth == Truth::Empty ? figures.falsePresenceEvents : figures.dropoutEvents;
        std::int64_t& ms = s.truth == Truth::Empty ? figures.falsePresenceMs : figures.dropoutMs;
        std::size_t i = from;
        while (i < end) {
            if (Agrees(s, i)) {
                ++i;
                continue;
            }
            const std::size_t runStart = i;
            while (i < end && !Agrees(s, i)) {
                ++i;
            }
            ++events;
            // i is one past the last disagreeing frame, so the time includes that frame's own
            // length, and a run of a single frame is longer than zero. A run still open at the end
            // of the range is cut there.
            ms += TimeMs(i) - TimeMs(runStart);
            figures.events.push_back(TuningEvent{
                s.truth == Truth::Empty ? TuningEventKind::FalsePresence : TuningEventKind::Dropout, s.first, runStart,
                TimeMs(runStart), TimeMs(i) - TimeMs(runStart), ReportedCm(runStart), false, i});
        }
    }

private:
    const CRecordingIndex& m_index;
    const CFrameTimes& m_times;
    std::size_t m_lo;
    std::size_t m_hi;
};

// Errors are signed, reported minus marked: 162 cm against a mark of 150 gives +12. Frames without
// a target are skipped, as they have no distance to compare and already show up as latency or
// drop-out.
std::vector<double> DistanceErrorsOf(const CRecordingIndex& index, const std::vector<TruthSpan>& spans,
                                     std::size_t lo, std::size_t hi) {
    std::vector<double> errors;
    for (const TruthSpan& span : spans) {
        if (span.truth != Truth::Present || !span.distanceCm) {
            continue;
        }
        for (std::size_t i = std::max(span.first, lo); i < std::min(span.end, hi); ++i) {
            if (HasTarget(index.StateAt(i))) {
                errors.push_back(double(index.DistanceAt(i)) - double(*span.distanceCm));
            }
        }
    }
    return errors;
}

std::vector<TruthLatency> LatenciesTo(const std::vector<TruthLatency>& all, Truth to) {
    std::vector<TruthLatency> chosen;
    std::copy_if(all.begin(), all.end(), std::back_inserter(chosen),
                 [to](const TruthLatency& latency) { return latency.to == to; });
    return chosen;
}

} // namespace

// The mean keeps the sign and shows a constant offset, while median and p95 use magnitudes and
// show the spread. The errors -10 and +10 give a mean of 0 and a median of 10.
std::optional<DistanceError> SummarizeDistanceErrors(std::vector<double> errors) {
    if (errors.empty()) {
        return std::nullopt;
    }
    DistanceError result;
    result.reports = errors.size();
    double sum = 0.0;
    for (double e : errors) {
        sum += e;
    }
    result.meanCm = sum / double(errors.size());
    std::vector<double> magnitudes;
    magnitudes.reserve(errors.size());
    for (double e : errors) {
        magnitudes.push_back(std::fabs(e));
    }
    std::sort(magnitudes.begin(), magnitudes.end());
    // At least 1 here, which keeps the indexes below in range. For 20 errors p95 takes index (1900
    // + 99) / 100 - 1 = 18, the 19th smallest; for one error it takes index 0. An even count has
    // two middle values, and the median is their average.
    const std::size_t n = magnitudes.size();
    result.medianAbsCm = n % 2 == 1 ? magnitudes[n / 2] : (magnitudes[n / 2 - 1] + magnitudes[n / 2]) / 2.0;
    // Nearest rank: the smallest value with at least 95 % of the errors at or below it.
    result.p95AbsCm = magnitudes[(95 * n + 99) / 100 - 1];
    return result;
}

namespace {

struct EventKindNames {
    const char* name;
    const char* key;
};
// In the order of TuningEventKind.
constexpr EventKindNames kEventKinds[] = {
    {"detection", "detection"}, {"clear", "clear"}, {"false presence", "false_presence"}, {"drop-out", "dropout"}};

} // namespace

// The kind's value is the index into the table and is not checked, so a new kind needs its row at
// the matching place.
const char* TuningEventKindName(TuningEventKind kind) {
    return kEventKinds[std::size_t(kind)].name;
}

const char* TuningEventKindKey(TuningEventKind kind) {
    return kEventKinds[std::size_t(kind)].key;
}

std::vector<TruthLatency> TuningFigures::Detections() const {
    return LatenciesTo(latencies, Truth::Present);
}

std::vector<TruthLatency> TuningFigures::Clears() const {
    return LatenciesTo(latencies, Truth::Empty);
}

// Each mark holds until the next one or the end of the recording. With 100 frames, the marks 10
// empty, 50 present, 120 empty give 10 to 50 empty and 50 to 100 present. Frames before the first
// mark belong to no span and enter no figure.
std::vector<TruthSpan> TruthSpans(const std::vector<TruthMark>& marks, std::size_t frameCount) {
    const std::vector<TruthMark> ordered = OrderedMarks(marks);
    std::vector<TruthSpan> spans;
    for (std::size_t m = 0; m < ordered.size(); ++m) {
        // The marks are in frame order, so all that follow are past the end too. Comparing before
        // the conversion below also means that only a frame number known to fit is narrowed to
        // size_t.
        if (ordered[m].frame >= frameCount) {
            break;
        }
        const std::size_t first = std::size_t(ordered[m].frame);
        const std::size_t end =
            m + 1 < ordered.size() ? std::size_t(std::min<std::uint64_t>(ordered[m + 1].frame, frameCount)) : frameCount;
        spans.push_back(TruthSpan{first, end, ordered[m].truth,
                                  ordered[m].truth == Truth::Present ? ordered[m].distanceCm : std::nullopt});
    }
    return spans;
}

TuningFigures ComputeTuningFigures(const CRecordingIndex& index, const CFrameTimes& times,
                                   const std::vector<TruthMark>& marks,
                                   std::optional<std::pair<std::size_t, std::size_t>> range) {
    TuningFigures figures;
    const std::size_t n = index.FrameCount();
    std::size_t lo = 0;
    std::size_t hi = n;
    if (range) {
        // The range names its first and last frame, both included, in either order: 200 and 100
        // give lo = 100 and hi = 201.
        lo = std::min(std::min(range->first, range->second), n);
        hi = std::min(std::max(range->first, range->second) + 1, n);
    }
    // Collected before the early return, so marks past the end are reported even when there is
    // nothing to measure.
    for (const TruthMark& mark : OrderedMarks(marks)) {
        if (mark.frame >= n) {
            figures.marksPastEnd.push_back(mark);
        }
    }
    if (lo >= hi) {
        return figures;
    }
    figures.frames = hi - lo;
    // Built over the whole recording and not the range, so that a truth set before the range still
    // holds inside it.
    const std::vector<TruthSpan> spans = TruthSpans(marks, n);
    // Counts marks whose span overlaps the range, including one set before it that is still in
    // force.
    figures.marks = std::size_t(std::count_if(spans.begin(), spans.end(),
                                              [&](const TruthSpan& s) { return s.first < hi && s.end > lo; }));
    const CFigureCounter counter(index, times, lo, hi);
    const std::vector<Stretch> stretches = Stretches(spans);
    for (std::size_t s = 0; s < stretches.size(); ++s) {
        counter.Count(stretches[s], stretches[s].afterChange && s > 0 ? &stretches[s - 1] : nullptr, figures);
    }
    figures.distanceErrorsCm = DistanceErrorsOf(index, spans, lo, hi);
    figures.distanceError = SummarizeDistanceErrors(figures.distanceErrorsCm);
    return figures;
}

namespace {

// A figure from one event is one sample: said beside it, so it is not read as a measured spread.
std::string OneEventNote(std::size_t events) {
    return events == 1 ? " (1 event)" : "";
}

std::string SecondsText(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f s", double(ms) / 1000.0);
    return text;
}


std::string CmText(double cm) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f cm", cm);
    return text;
}

} // namespace

// Lists the latencies in the order given, for example "0.420 s, missed, n/a". Missed means the
// truth changed and no agreement was seen; n/a means there was nothing to let go of.
std::string LatencyListText(const std::vector<TruthLatency>& latencies, const char* unit) {
    if (latencies.empty()) {
        return "-";
    }
    std::string text;
    for (const TruthLatency& l : latencies) {
        char value[32];
        std::snprintf(value, sizeof(value), "%.3f%s", l.latencyMs ? double(*l.latencyMs) / 1000.0 : 0.0, unit);
        text += (text.empty() ? "" : ", ") + (l.latencyMs      ? std::string(value)
                                              : l.notApplicable ? std::string("n/a")
                                                                : std::string("missed"));
    }
    return text;
}

std::vector<std::pair<std::string, std::string>> DescribeFigures(const TuningFigures& f) {
    // The event notes go by the number of changes, missed ones included. The distance line is
    // added even without reports, as "-", so the list has the same five entries for any figures.
    std::vector<std::pair<std::string, std::string>> lines = {
        {"detection latency", LatencyListText(f.Detections(), " s") + OneEventNote(f.Detections().size())},
        {"clear latency", LatencyListText(f.Clears(), " s") + OneEventNote(f.Clears().size())},
        {"false presence", std::to_string(f.falsePresenceEvents) + ", " + SecondsText(f.falsePresenceMs)},
        {"drop-outs", std::to_string(f.dropoutEvents) + ", " + SecondsText(f.dropoutMs)},
    };
    if (f.distanceError) {
        lines.push_back({"distance error", "mean " + CmText(f.distanceError->meanCm) + ", median |e| " +
                                               CmText(f.distanceError->medianAbsCm) + ", p95 |e| " +
                                               CmText(f.distanceError->p95AbsCm) +
                                               (f.distanceError->reports == 1 ? " (1 report)" : "")});
    } else {
        lines.push_back({"distance error", "-"});
    }
    return lines;
}
