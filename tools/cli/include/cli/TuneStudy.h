#pragma once
// What "tune" makes of several recordings: each recording's figures as JSON, the recordings grouped
// by the value of one detection parameter (a sweep), the limits a script holds the figures to,
// and the chart of the figures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "review/RecordingIndex.h"
#include "tuning/FigurePlot.h"
#include "tuning/RecordingFacts.h"
#include "tuning/TuningFigures.h"

namespace zelk::cli {

// One recording as the command reports it.
struct TunedRecording {
    std::string path;
    std::string name; // the file name, for column heads
    std::size_t frames = 0;
    int periodMs = 50;
    std::string logPath; // "" when the frames are one period apart
    std::string marksPath;
    // Marks in the file, and of those the ones that apply (not past the last frame).
    std::size_t marksInFile = 0;
    std::optional<TuningFigures> figures;
    std::string noFiguresWhy;
    RecordingFactsRead facts;
};

// The value of parameter in the recording's facts as their JSON text; nullopt when not known.
std::optional<std::string> ParameterValue(const TunedRecording& r, const std::string& parameter);

// A figure over several events: the median (the mean of the middle two for an even count), the
// smallest and the largest of the n values, and how many events had none (missed, n/a).
struct FigureSpread {
    std::size_t n = 0;
    std::size_t withoutValue = 0;
    double median = 0.0;
    double min = 0.0;
    double max = 0.0;
};
FigureSpread SpreadOf(const std::vector<std::optional<std::int64_t>>& valuesMs);

// The recordings that share one value of the parameter, and their figures pooled: latencies and
// distance errors over all their events, false presence and drop-outs summed.
struct TuneGroup {
    std::string valueText;
    double value = 0.0;
    std::vector<const TunedRecording*> recordings;
    FigureSpread detection;
    FigureSpread clear;
    std::size_t falsePresenceEvents = 0;
    std::int64_t falsePresenceMs = 0;
    std::size_t dropoutEvents = 0;
    std::int64_t dropoutMs = 0;
    std::optional<DistanceError> distanceError;
};

struct TuneGrouping {
    std::string parameter;
    // In increasing order of value.
    std::vector<TuneGroup> groups;
    // Recordings whose facts do not know the parameter.
    std::vector<const TunedRecording*> leftOut;
};
TuneGrouping GroupByParameter(const std::vector<TunedRecording>& recordings, const std::string& parameter);

// One line of JSON: the recording's object (file, times, figures, n, events, parameters).
std::string RecordingJsonLine(const TunedRecording& r);
// One line of JSON: {"parameter", "groups": [...], "left_out": [files]}.
std::string GroupingJsonLine(const TuneGrouping& grouping);

// "FIGURE<=VALUE" or "FIGURE>=VALUE". FIGURE is a key of a recording's JSON object (a list is
// held element by element), or "distance_error_cm." and one of its keys.
struct TuneLimit {
    std::string figure;
    bool atMost = true;
    double value = 0.0;
    std::string text;
};
// nullopt with error set for a figure that is not one or a value that is no number.
std::optional<TuneLimit> ParseTuneLimit(const std::string& text, std::string& error);
// A line for each figure of each recording that crosses a limit, "" when all hold. An element
// without a value (missed, n/a, not measured) and a recording without figures cross every limit
// on that figure: nothing shows they hold.
std::vector<std::string> CrossedLimits(const std::vector<TunedRecording>& recordings,
                                       const std::vector<TuneLimit>& limits);

// The chart: each figure against the parameter's values (grouping given: the events as dots, the
// group medians as a line) or against the recordings one by one.
FigurePlot TunePlot(const std::vector<TunedRecording>& recordings, const TuneGrouping* grouping);

} // namespace zelk::cli
