/*
 * Lays several recordings on one wall clock, so that a moment can be turned into a frame of each,
 * a range into frame runs, and a range of all tracks into CSV. Add lets in only recordings with at
 * least one frame and a known start, and the other methods rely on both without checking again.
 * Frame lookups halve the track and so depend on its times being in ascending order. The free
 * functions at the end zoom and pan the visible part, keeping it inside the whole.
 */
#include "review/SharedTimeline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

bool CSharedTimeline::Add(std::string path, const CRecordingIndex& index, CFrameTimes times, std::string& error) {
    if (index.FrameCount() == 0) {
        error = path + ": no report frame";
        return false;
    }
    if (!times.WallClockMs(0)) {
        error = path + ": its start is not known (no time stamp in its name and no session log beside it)";
        return false;
    }
    // Only the address of index is stored, so the index must outlive the timeline and stay where
    // it is.
    m_tracks.push_back({std::move(path), &index, std::move(times)});
    return true;
}

std::int64_t CSharedTimeline::FrameMs(std::size_t track, std::size_t frame) const {
    return *m_tracks[track].times.WallClockMs(frame);
}

std::int64_t CSharedTimeline::TrackStartMs(std::size_t track) const {
    return FrameMs(track, 0);
}

std::int64_t CSharedTimeline::TrackEndMs(std::size_t track) const {
    const Track& t = m_tracks[track];
    // The last frame is given one period of length, and the end is exclusive: frames at 1000, 1050
    // and 1100 with a period of 50 end at 1150.
    return FrameMs(track, t.index->FrameCount() - 1) + t.times.PeriodMs();
}

std::int64_t CSharedTimeline::StartMs() const {
    std::optional<std::int64_t> start;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        // value_or supplies the track's own start while none is set, so the first track seeds the
        // minimum.
        start = std::min(start.value_or(TrackStartMs(i)), TrackStartMs(i));
    }
    return start.value_or(0);
}

std::int64_t CSharedTimeline::EndMs() const {
    std::optional<std::int64_t> end;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        end = std::max(end.value_or(TrackEndMs(i)), TrackEndMs(i));
    }
    return end.value_or(0);
}

int CSharedTimeline::StepMs() const {
    int step = 0;
    for (const Track& track : m_tracks) {
        // The shortest period wins, so a step is no longer than the period of any track; 0 stands
        // for no track seen yet.
        step = step == 0 ? track.times.PeriodMs() : std::min(step, track.times.PeriodMs());
    }
    return step == 0 ? 50 : step;
}

// A frame holds until the next one begins. With frames at 1000, 1050 and 1100, ms 1070 stops the
// search at low 2 and gives frame 1. The start check guarantees low is at least 1, so low - 1
// cannot wrap.
std::optional<std::size_t> CSharedTimeline::FrameAt(std::size_t track, std::int64_t ms) const {
    const std::size_t count = m_tracks[track].index->FrameCount();
    if (ms < TrackStartMs(track) || ms >= TrackEndMs(track)) {
        return std::nullopt;
    }
    // The first frame later than ms, by halving (the times never go back).
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (FrameMs(track, middle) <= ms) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low - 1;
}

// Both ends are included and may come in either order. With frames at 1000, 1050 and 1100, the
// range 1010..1100 gives (1, 2).
std::optional<std::pair<std::size_t, std::size_t>> CSharedTimeline::FramesBetween(std::size_t track, std::int64_t a,
                                                                                  std::int64_t b) const {
    if (a > b) {
        std::swap(a, b);
    }
    const std::size_t count = m_tracks[track].index->FrameCount();
    std::size_t first = 0;
    std::size_t high = count;
    while (first < high) {
        const std::size_t middle = first + (high - first) / 2;
        if (FrameMs(track, middle) < a) {
            first = middle + 1;
        } else {
            high = middle;
        }
    }
    // The range can fall between two frames: for 1010..1040 the first candidate is the one at
    // 1050, already past b.
    if (first == count || FrameMs(track, first) > b) {
        return std::nullopt;
    }
    // first is known to lie within b, so this search ends at least one past it and last - 1 is
    // never below first.
    std::size_t last = first;
    high = count;
    while (last < high) {
        const std::size_t middle = last + (high - last) / 2;
        if (FrameMs(track, middle) <= b) {
            last = middle + 1;
        } else {
            high = middle;
        }
    }
    return std::make_pair(first, last - 1);
}

bool CSharedTimeline::ExportCsv(std::int64_t a, std::int64_t b, std::ostream& out) const {
    // (time, track, frame) of every frame in the range, in time order (a recording's own order
    // between frames of one moment).
    std::vector<std::tuple<std::int64_t, std::size_t, std::size_t>> rows;
    for (std::size_t track = 0; track < m_tracks.size(); ++track) {
        if (const auto range = FramesBetween(track, a, b)) {
            for (std::size_t frame = range->first; frame <= range->second; ++frame) {
                rows.emplace_back(FrameMs(track, frame), track, frame);
            }
        }
    }
    std::stable_sort(rows.begin(), rows.end());
    out << "time,recording,frame,state,distance\n";
    for (const auto& [ms, track, frame] : rows) {
        const Track& t = m_tracks[track];
        // Frames count from 0 inside the program and from 1 in the CSV.
        out << FormatWallClock(ms) << ',' << std::filesystem::path(t.path).filename().string() << ',' << frame + 1
            << ',' << t.index->StateAt(frame) << ',' << t.index->DistanceAt(frame) << '\n';
    }
    // Flushed first so that a write failing only at this point still shows in the returned state.
    out.flush();
    return bool(out);
}

namespace {

TimelineView Clamp(TimelineView view, std::int64_t wholeStart, std::int64_t wholeEnd) {
    // At least 1, so the bounds given to std::clamp stay in order even for an empty whole.
    const std::int64_t whole = std::max<std::int64_t>(1, wholeEnd - wholeStart);
    view.spanMs = std::clamp<std::int64_t>(view.spanMs, 1, whole);
    // A view of 300 starting at 900 in a whole of 0..1000 is moved back to 700, not cut short.
    view.startMs = std::clamp(view.startMs, wholeStart, wholeStart + whole - view.spanMs);
    return view;
}

} // namespace

TimelineView ZoomTimelineView(TimelineView view, std::int64_t anchorMs, double factor, std::int64_t wholeStart,
                              std::int64_t wholeEnd, std::int64_t minSpanMs) {
    const std::int64_t whole = std::max<std::int64_t>(1, wholeEnd - wholeStart);
    // The lower limit is itself capped at whole, since std::clamp needs its low bound not above
    // its high one.
    const std::int64_t span = std::clamp<std::int64_t>(std::llround(double(view.spanMs) * factor),
                                                       std::min(std::max<std::int64_t>(1, minSpanMs), whole), whole);
    // The anchor keeps its share of the view.
    const double share = view.spanMs > 0 ? double(anchorMs - view.startMs) / double(view.spanMs) : 0.5;
    // A view from 1000 with span 400, anchor 1100 and factor 0.5 has share 0.25 and becomes 1050
    // with span 200. Near the edges Clamp may still shift the anchor.
    TimelineView zoomed{anchorMs - std::llround(share * double(span)), span};
    return Clamp(zoomed, wholeStart, wholeEnd);
}

TimelineView PanTimelineView(TimelineView view, std::int64_t deltaMs, std::int64_t wholeStart, std::int64_t wholeEnd) {
    view.startMs += deltaMs;
    return Clamp(view, wholeStart, wholeEnd);
}
