#pragma once
// The figures of "tune" as texts and tables, one wording for the terminal and the report page.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/TuneStudy.h"

namespace zelk::cli {

struct TuneTable {
    std::vector<std::string> heads;
    std::vector<std::vector<std::string>> rows;
};

std::string FixedText(double value, int decimals);
// "0.350, missed, n/a" ("-" for none).
std::string LatencyListText(const std::vector<TruthLatency>& latencies);
// " (n = 2)", " (n = 1, a single event)"; "" for no events.
std::string CountNoteText(const std::vector<TruthLatency>& latencies);
// "2 present; 7 empty": the marks past the recording's last frame.
std::string PastEndText(const TuningFigures& f);
// "3, 1.250 s"
std::string EventsText(std::size_t count, std::int64_t ms);
std::string SignedCmText(double value);
std::string TimesText(const TunedRecording& r);
std::string ParametersText(const TunedRecording& r);
// "0.500 [0.450, 0.550] (n = 3), 1 missed or n/a"
std::string SpreadText(const FigureSpread& s);

// The parameters that differ between the recordings whose record is known (a row per parameter,
// a column per recording); unknown gets the names of those whose record is not known. No rows
// when fewer than two are known or nothing differs.
TuneTable ParameterDifferenceTable(const std::vector<TunedRecording>& recordings, std::vector<std::string>& unknown);
// A row per figure, a column per recording.
TuneTable FigureTable(const std::vector<TunedRecording>& recordings);
// A row per value of the parameter.
TuneTable GroupingTable(const TuneGrouping& grouping);
// A row per event of the recording.
TuneTable EventTable(const TunedRecording& r);

} // namespace zelk::cli
