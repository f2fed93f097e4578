/*
 * Maps a recording's frames onto the pixel columns and rows of a timeline, and sums up how much of
 * the recording each presence kind or truth covers. PresenceColumns and TruthColumns both place
 * their runs through ColumnsOfFrames, so the two rows line up column for column. ColumnOfFrame and
 * FrameOfColumn convert single positions between the two scales. Frame ranges are half-open, and
 * the functions share no state.
 */
#include "tuning/TimelineLayout.h"

#include <algorithm>

namespace {

// Which kind a column shows when its frames hold several.
int Weight(PresenceKind kind) {
    switch (kind) {
    case PresenceKind::Moving:
        return 2;
    case PresenceKind::Motionless:
        return 1;
    default:
        return 0;
    }
}

// Rounds to the nearest whole percent: 2 of 3 gives (200 + 1) / 3 = 67. Each share is rounded by
// itself, so three equal thirds show as 33 each and add up to 99.
unsigned Percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0 : unsigned((part * 100 + whole / 2) / whole);
}

} // namespace

ColumnRange ColumnsOfFrames(std::uint64_t first, std::uint64_t end, std::uint64_t frameCount, int width) {
    end = std::min(end, frameCount);
    if (first >= end || width <= 0) {
        return {};
    }
    // A frame spans width / frameCount columns: from the column its start falls into to the one its
    // end falls into, so that with more columns than frames neighbouring spans meet without a gap.
    const std::uint64_t w = std::uint64_t(width);
    // The start rounds down and the end rounds up. With 3 frames in 10 columns, frame 1 gets from
    // = 10 / 3 = 3 and to = (20 + 2) / 3 = 7, so it shares column 3 with frame 0, which covers 0
    // to 4.
    const int from = int(first * w / frameCount);
    const int to = int((end * w + frameCount - 1) / frameCount);
    return {from, std::min(std::max(to, from + 1), width)};
}

// A frame past the end is taken as the last frame, so the result stays within 0 to width - 1.
int ColumnOfFrame(std::uint64_t frame, std::uint64_t frameCount, int width) {
    if (frameCount == 0 || width <= 0) {
        return 0;
    }
    return std::min(int(std::min(frame, frameCount - 1) * std::uint64_t(width) / frameCount), width - 1);
}

// Rounds down, so it is no exact inverse of ColumnOfFrame when there are more columns than frames:
// with 3 frames in 10 columns, frame 1 starts in column 3, yet column 3 gives 9 / 10 = frame 0.
std::uint64_t FrameOfColumn(int column, std::uint64_t frameCount, int width) {
    if (frameCount == 0 || width <= 0) {
        return 0;
    }
    const std::uint64_t c = std::uint64_t(std::clamp(column, 0, width - 1));
    return std::min(c * frameCount / std::uint64_t(width), frameCount - 1);
}

TimelineRows TimelineRowsFor(int height, bool withTruth, bool withRuns) {
    TimelineRows rows;
    height = std::max(height, 0);
    const int extras = int(withTruth) + int(withRuns);
    // Each extra row a quarter, at least the smallest readable strip, but the presence keeps a
    // third of the band however small it is.
    int extra = extras == 0 ? 0 : std::max(height / 4, kMinTimelineRowPx);
    // Two quarters leave at least half the height, so this applies only when the minimum row
    // height is the larger value. At height 30 with both extras, each gets at most (30 - 10) / 2 =
    // 10.
    if (extras > 0 && height - extras * extra < height / 3) {
        extra = (height - height / 3) / extras;
    }
    rows.truthHeight = withTruth ? extra : 0;
    rows.runsHeight = withRuns ? extra : 0;
    rows.presenceTop = rows.truthHeight;
    // The presence row takes what is left, so the three heights add up to the full height whatever
    // the divisions above rounded away.
    rows.presenceHeight = height - rows.truthHeight - rows.runsHeight;
    rows.runsTop = rows.presenceTop + rows.presenceHeight;
    return rows;
}

std::vector<PresenceKind> PresenceColumns(const std::vector<PresenceRun>& runs, std::uint64_t frameCount, int width) {
    std::vector<PresenceKind> columns(std::size_t(std::max(width, 0)), PresenceKind::Nobody);
    // Each run marks the columns its frames fall into: one pass over the runs, whatever the
    // recording's length.
    for (const PresenceRun& run : runs) {
        const ColumnRange range = ColumnsOfFrames(run.first, run.first + run.count, frameCount, width);
        for (int c = range.first; c < range.end; ++c) {
            // Only a heavier kind replaces what a column holds, so the result does not depend on
            // the order of the runs, and one moving frame is enough to show its column as moving.
            if (Weight(run.kind) > Weight(columns[std::size_t(c)])) {
                columns[std::size_t(c)] = run.kind;
            }
        }
    }
    return columns;
}

std::vector<std::optional<Truth>> TruthColumns(const std::vector<TruthSpan>& spans, std::uint64_t frameCount,
                                               int width) {
    std::vector<std::optional<Truth>> columns(std::size_t(std::max(width, 0)));
    for (const TruthSpan& span : spans) {
        const ColumnRange range = ColumnsOfFrames(span.first, span.end, frameCount, width);
        for (int c = range.first; c < range.end; ++c) {
            std::optional<Truth>& column = columns[std::size_t(c)];
            // Present wins a column shared with Empty. A column without a value was reached by no
            // span.
            if (!column || span.truth == Truth::Present) {
                column = span.truth;
            }
        }
    }
    return columns;
}

std::vector<DisagreementRun> DisagreementRuns(const TuningFigures& figures) {
    std::vector<DisagreementRun> runs;
    for (const TuningEvent& event : figures.events) {
        const bool run = event.kind == TuningEventKind::FalsePresence || event.kind == TuningEventKind::Dropout;
        // A run needs both its frames to be drawn; a missing duration becomes 0.
        if (run && event.frame && event.endFrame) {
            runs.push_back({event.kind, *event.frame, *event.endFrame, event.durationMs.value_or(0)});
        }
    }
    return runs;
}

std::optional<MarkedRange> MarkedRangeOf(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a || !b) {
        return std::nullopt;
    }
    return MarkedRange{std::min(*a, *b), std::max(*a, *b)};
}

PresenceShares PresenceSharesOf(const std::vector<PresenceRun>& runs, std::uint64_t frameCount) {
    std::uint64_t frames[3] = {0, 0, 0};
    for (const PresenceRun& run : runs) {
        // The kind's numeric value is the array index, so the enumerators must stay within 0 to 2.
        frames[int(run.kind)] += run.count;
    }
    return {Percent(frames[int(PresenceKind::Moving)], frameCount),
            Percent(frames[int(PresenceKind::Motionless)], frameCount),
            Percent(frames[int(PresenceKind::Nobody)], frameCount)};
}

std::optional<TruthShares> TruthSharesOf(const std::vector<TruthSpan>& spans, std::uint64_t frameCount) {
    if (spans.empty() || frameCount == 0) {
        return std::nullopt;
    }
    std::uint64_t present = 0;
    std::uint64_t empty = 0;
    for (const TruthSpan& span : spans) {
        // The span is clipped to the recording, and one starting past its end adds 0 instead of
        // wrapping around. With 100 frames, a span from 90 to 120 adds 10. Frames in no span count
        // for neither truth, so the shares may add up to less than 100.
        const std::uint64_t end = std::min<std::uint64_t>(span.end, frameCount);
        (span.truth == Truth::Present ? present : empty) += end > span.first ? end - span.first : 0;
    }
    return TruthShares{Percent(present, frameCount), Percent(empty, frameCount)};
}
