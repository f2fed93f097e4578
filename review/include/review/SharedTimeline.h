#pragma once
// Several recordings on one wall-clock timeline: each recording's frames at the times its session
// log gives them (CFrameTimes: where the log beside it matches it frame for frame), else at its
// name's stamp and the report period. One position, one visible span and one range A-B apply to
// all of them; each recording shows the frame it had at that moment.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"

class CSharedTimeline {
public:
    struct Track {
        std::string path;
        const CRecordingIndex* index = nullptr;
        CFrameTimes times;
    };

    // Adds a recording (index must outlive the timeline). False with error set when it holds no
    // frame or when its start on the wall clock is unknown (no stamp in its name, no log).
    bool Add(std::string path, const CRecordingIndex& index, CFrameTimes times, std::string& error);
    std::size_t Count() const { return m_tracks.size(); }
    const Track& At(std::size_t track) const { return m_tracks[track]; }

    // The wall-clock time of a track's frame.
    std::int64_t FrameMs(std::size_t track, std::size_t frame) const;
    // A track's first frame and the end of its last (one report period after it).
    std::int64_t TrackStartMs(std::size_t track) const;
    std::int64_t TrackEndMs(std::size_t track) const;
    // The earliest start and the latest end of all tracks (0 without any).
    std::int64_t StartMs() const;
    std::int64_t EndMs() const;
    // The smallest report period of the tracks (the step of a key press); 50 without any.
    int StepMs() const;

    // The frame a track shows at ms: its last frame at or before ms; nullopt before its first
    // frame or from its end on.
    std::optional<std::size_t> FrameAt(std::size_t track, std::int64_t ms) const;
    // A track's frames whose times lie within a .. b (either order, both included); nullopt when
    // none do.
    std::optional<std::pair<std::size_t, std::size_t>> FramesBetween(std::size_t track, std::int64_t a,
                                                                     std::int64_t b) const;
    // The frames of every track between a and b as one CSV text in time order:
    // "time,recording,frame,state,distance", the time as "2026-05-01 14:03:07.125", the frame
    // numbered from 1 as the command line numbers it. False when the stream failed.
    bool ExportCsv(std::int64_t a, std::int64_t b, std::ostream& out) const;

private:
    std::vector<Track> m_tracks;
};

// The part of a timeline a window shows: spanMs from startMs.
struct TimelineView {
    std::int64_t startMs = 0;
    std::int64_t spanMs = 0;
    bool operator==(const TimelineView&) const = default;
};
// view zoomed by factor (below 1 in, above 1 out) about anchorMs, which stays where it is on
// screen; the span stays within minSpanMs .. the whole of wholeStart .. wholeEnd, and the view
// within it.
TimelineView ZoomTimelineView(TimelineView view, std::int64_t anchorMs, double factor, std::int64_t wholeStart,
                              std::int64_t wholeEnd, std::int64_t minSpanMs);
// view moved by deltaMs, kept within wholeStart .. wholeEnd.
TimelineView PanTimelineView(TimelineView view, std::int64_t deltaMs, std::int64_t wholeStart, std::int64_t wholeEnd);
