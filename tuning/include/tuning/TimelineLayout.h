#pragma once
// What the review window's timeline shows where. The band under the slider spans a whole recording
// from left to right, each pixel column a share of its frames; in rows from the top: what was
// marked true (someone there over nobody there), the module's presence (moving over motionless over
// nobody, so a short presence is never lost in a long recording), and the runs of reports the
// tuning figures count against the marks (false presence, drop-outs); the range between the marks
// A and B lies over all of them. Anything drawn covers at least one column. No Qt: the window
// draws what these say.
#include <cstdint>
#include <optional>
#include <vector>

#include "review/RecordingIndex.h"
#include "tuning/TuningFigures.h"

// Columns [first, end) of a band width columns wide.
struct ColumnRange {
    int first = 0;
    int end = 0;
    bool operator==(const ColumnRange&) const = default;
};
// The columns frames [first, end) of a recording of frameCount frames fall into, from the column of
// the first frame's start to that of the last frame's end; at least one column for a span inside
// the recording, none (first == end) for an empty span or band.
ColumnRange ColumnsOfFrames(std::uint64_t first, std::uint64_t end, std::uint64_t frameCount, int width);
// The column of one frame (the position, a mark).
int ColumnOfFrame(std::uint64_t frame, std::uint64_t frameCount, int width);
// The frame a column stands for (its first), for a click; 0 in an empty recording.
std::uint64_t FrameOfColumn(int column, std::uint64_t frameCount, int width);

// The band's rows, in pixels from its top; a row not shown is 0 high and the others share its room.
struct TimelineRows {
    int truthTop = 0, truthHeight = 0;
    int presenceTop = 0, presenceHeight = 0;
    int runsTop = 0, runsHeight = 0;
    bool operator==(const TimelineRows&) const = default;
};
// The truth and the runs take a quarter of the band each, never less than kMinTimelineRowPx (a
// strip that can be told apart at a glance) while the presence keeps a third of it.
inline constexpr int kMinTimelineRowPx = 6;
TimelineRows TimelineRowsFor(int height, bool withTruth, bool withRuns);

// The presence kind shown in each column.
std::vector<PresenceKind> PresenceColumns(const std::vector<PresenceRun>& runs, std::uint64_t frameCount, int width);
// The marked truth in each column; none where no mark covers. Someone there wins a column shared
// with nobody there, so a short presence stays seen.
std::vector<std::optional<Truth>> TruthColumns(const std::vector<TruthSpan>& spans, std::uint64_t frameCount,
                                               int width);

// A run of reports that disagreed with the truth after the module had followed it.
struct DisagreementRun {
    TuningEventKind kind = TuningEventKind::FalsePresence; // FalsePresence or Dropout
    std::size_t first = 0;                                  // its first report
    std::size_t end = 0;                                    // one past its last
    std::int64_t durationMs = 0;
    bool operator==(const DisagreementRun&) const = default;
};
// The false presence and drop-out runs of figures, in the order they began.
std::vector<DisagreementRun> DisagreementRuns(const TuningFigures& figures);

// The range between the marks A and B, whichever comes first: frames first .. last.
struct MarkedRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const MarkedRange&) const = default;
};
// nullopt unless both marks are set.
std::optional<MarkedRange> MarkedRangeOf(std::optional<std::size_t> a, std::optional<std::size_t> b);

// Shares of the frames in whole percent, rounded.
struct PresenceShares {
    unsigned moving = 0, motionless = 0, nobody = 0;
};
PresenceShares PresenceSharesOf(const std::vector<PresenceRun>& runs, std::uint64_t frameCount);
struct TruthShares {
    unsigned present = 0, empty = 0; // what no mark covers is neither
};
// nullopt without spans or frames.
std::optional<TruthShares> TruthSharesOf(const std::vector<TruthSpan>& spans, std::uint64_t frameCount);
