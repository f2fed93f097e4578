/*
 * Turns the results of tuning runs into text. Small formatters make single cells, and the table
 * builders put these into a TuneTable of heads and rows, where a row has its label or key in the
 * first column. Values that do not exist become words or marks such as "-", "?" or "missed", so a
 * row keeps its full width. The functions share no state: each works from its arguments, and only
 * ParameterDifferenceTable also writes to a list of the caller's.
 */
#include "cli/TuneTables.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace zelk::cli {

namespace {

// Three decimals keep every millisecond: 1234 gives "1.234". The cast comes before the division,
// which would otherwise drop the fraction.
std::string SecondsText(std::int64_t ms) {
    return FixedText(double(ms) / 1000.0, 3);
}

} // namespace

// snprintf cuts the text at 63 characters, so a huge value is shortened instead of running past
// the buffer. A small negative value keeps its sign after rounding: -0.04 with one decimal gives
// "-0.0".
std::string FixedText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string LatencyListText(const std::vector<TruthLatency>& latencies) {
    return LatencyListText(latencies, "");
}

// The leading space lets callers append the note directly to the list.
std::string CountNoteText(const std::vector<TruthLatency>& latencies) {
    if (latencies.empty()) {
        return "";
    }
    // Only latencies with a value count: three entries of which one has none give " (n = 2)". A
    // list where none has a value still gets " (n = 0)"; only an empty list gets no note.
    const std::size_t n = std::size_t(std::count_if(latencies.begin(), latencies.end(),
                                                    [](const TruthLatency& l) { return l.latencyMs.has_value(); }));
    return " (n = " + std::to_string(n) + (n == 1 ? ", a single event)" : ")");
}

// Joins "frame name" pairs with "; " and gives an empty text when no mark lies past the end.
std::string PastEndText(const TuningFigures& f) {
    std::string text;
    for (const TruthMark& mark : f.marksPastEnd) {
        text += (text.empty() ? "" : "; ") + std::to_string(mark.frame) + " " + TruthName(mark.truth);
    }
    return text;
}

// For example, 3 events and 1500 ms give "3, 1.500 s".
std::string EventsText(std::size_t count, std::int64_t ms) {
    return std::to_string(count) + ", " + SecondsText(ms) + " s";
}

// The plus is chosen from the unrounded value, so 0.04 gives "+0.0" while exactly 0 gives "0.0". A
// minus comes from FixedText.
std::string SignedCmText(double value) {
    return (value > 0 ? "+" : "") + FixedText(value, 1);
}

std::string TimesText(const TunedRecording& r) {
    return r.logPath.empty() ? "one report period (" + std::to_string(r.periodMs) + " ms) apart"
                             : "from the session log " + r.logPath;
}

std::string ParametersText(const TunedRecording& r) {
    // Missing is tested first because its text names the expected file; the other failures carry
    // their reason in facts.error.
    if (r.facts.status == RecordingFactsRead::Status::Missing) {
        return "not known (no " + RecordingFactsPathFor(r.path) + ")";
    }
    if (r.facts.status != RecordingFactsRead::Status::Read) {
        return "not known (" + r.facts.error + ")";
    }
    // Reading can succeed and still yield no values; the source then stands as the reason.
    if (r.facts.values.empty()) {
        return "not known (" + r.facts.source + " in the session)";
    }
    // Gives "source time: A=1 B=2"; an empty time drops out together with its space.
    std::string text = r.facts.source + (r.facts.time.empty() ? "" : " " + r.facts.time) + ":";
    for (const auto& [name, value] : r.facts.values) {
        text += " " + name + "=" + value;
    }
    return text;
}

std::string SpreadText(const FigureSpread& s) {
    // A range appears only from two values on, as in "0.400 [0.300, 0.900] (n = 3)"; with one
    // value it would repeat the median.
    std::string text = s.n == 0   ? std::string("-")
                       : s.n == 1 ? FixedText(s.median, 3) + " (n = 1, a single event)"
                                  : FixedText(s.median, 3) + " [" + FixedText(s.min, 3) + ", " + FixedText(s.max, 3) +
                                        "] (n = " + std::to_string(s.n) + ")";
    // Added whatever n is, so a group with no value at all but two misses reads "-, 2 missed or
    // n/a".
    if (s.withoutValue > 0) {
        text += ", " + std::to_string(s.withoutValue) + " missed or n/a";
    }
    return text;
}

TuneTable ParameterDifferenceTable(const std::vector<TunedRecording>& recordings, std::vector<std::string>& unknown) {
    TuneTable table;
    // Points into the caller's vector, which stays unchanged here, so the pointers hold for the
    // whole function.
    std::vector<const TunedRecording*> known;
    for (const TunedRecording& r : recordings) {
        // Names are appended to unknown without clearing it, and this happens even when the table
        // then comes back empty.
        if (r.facts.values.empty()) {
            unknown.push_back(r.name);
        } else {
            known.push_back(&r);
        }
    }
    // With fewer than two known recordings the table has neither heads nor rows; with two or more
    // that agree it has heads but no rows.
    if (known.size() < 2) {
        return table;
    }
    // The linear search keeps the names in the order they are first seen, which becomes the row
    // order.
    std::vector<std::string> names;
    for (const TunedRecording* r : known) {
        for (const auto& entry : r->facts.values) {
            if (std::find(names.begin(), names.end(), entry.first) == names.end()) {
                names.push_back(entry.first);
            }
        }
    }
    for (const std::string& name : names) {
        std::vector<std::string> row = {name};
        for (const TunedRecording* r : known) {
            // "?" takes part in the comparison below, so 30, 30, ? counts as a difference and the
            // row is kept.
            row.push_back(ParameterValue(*r, name).value_or("?"));
        }
        // Starts after the name in column 0 and looks for two neighbours that differ. If no
        // neighbours differ, all values are equal and the row is left out: 5, 5, 7 stays, 5, 5, 5
        // goes.
        if (std::adjacent_find(row.begin() + 1, row.end(), std::not_equal_to<>()) != row.end()) {
            table.rows.push_back(row);
        }
    }
    table.heads = {"parameters that differ"};
    for (const TunedRecording* r : known) {
        table.heads.push_back(r->name);
    }
    return table;
}

TuneTable FigureTable(const std::vector<TunedRecording>& recordings) {
    TuneTable table;
    table.heads = {"figure"};
    for (const TunedRecording& r : recordings) {
        table.heads.push_back(r.name);
    }
    using Cell = std::string (*)(const TunedRecording&);
    // One entry is one row, in this order. The lambdas capture nothing, which is what lets them
    // convert to the plain function pointer Cell.
    const std::vector<std::pair<const char*, Cell>> figures = {
        {"frames", [](const TunedRecording& r) { return std::to_string(r.frames); }},
        {"times", [](const TunedRecording& r) {
             return r.logPath.empty() ? std::to_string(r.periodMs) + " ms apart" : std::string("session log");
         }},
        {"marks", [](const TunedRecording& r) {
             // Without figures this cell shows 0, not "-". With 4 marks and 1 past the end it
             // reads "4 (+1 past the end)".
             const std::size_t past = r.figures ? r.figures->marksPastEnd.size() : 0;
             return std::to_string(r.figures ? r.figures->marks : 0) +
                    (past > 0 ? " (+" + std::to_string(past) + " past the end)" : "");
         }},
        {"detection latency (s)",
         [](const TunedRecording& r) {
             return r.figures ? LatencyListText(r.figures->Detections()) + CountNoteText(r.figures->Detections())
                              : std::string("-");
         }},
        {"clear latency (s)",
         [](const TunedRecording& r) {
             return r.figures ? LatencyListText(r.figures->Clears()) + CountNoteText(r.figures->Clears())
                              : std::string("-");
         }},
        {"false presence", [](const TunedRecording& r) {
             return r.figures ? EventsText(r.figures->falsePresenceEvents, r.figures->falsePresenceMs) : "-";
         }},
        {"drop-outs", [](const TunedRecording& r) {
             return r.figures ? EventsText(r.figures->dropoutEvents, r.figures->dropoutMs) : "-";
         }},
        {"distance error mean (cm)", [](const TunedRecording& r) {
             // Two values can be absent here; figures must be tested first because distanceError
             // is reached through it.
             return r.figures && r.figures->distanceError ? SignedCmText(r.figures->distanceError->meanCm) : "-";
         }},
        {"distance error median |e| (cm)", [](const TunedRecording& r) {
             return r.figures && r.figures->distanceError ? FixedText(r.figures->distanceError->medianAbsCm, 1) : "-";
         }},
        {"distance error p95 |e| (cm)", [](const TunedRecording& r) {
             return r.figures && r.figures->distanceError ? FixedText(r.figures->distanceError->p95AbsCm, 1) : "-";
         }},
    };
    for (const auto& [label, cell] : figures) {
        std::vector<std::string> row = {label};
        for (const TunedRecording& r : recordings) {
            row.push_back(cell(r));
        }
        table.rows.push_back(row);
    }
    return table;
}

TuneTable GroupingTable(const TuneGrouping& g) {
    TuneTable table;
    // The cells pushed for each group below must keep the order and number of these seven heads.
    table.heads = {g.parameter,       "recordings", "detection latency (s)",
                   "clear latency (s)", "false presence", "drop-outs",
                   "distance error mean / median |e| / p95 |e| (cm)"};
    for (const TuneGroup& group : g.groups) {
        std::string files;
        for (const TunedRecording* r : group.recordings) {
            files += (files.empty() ? "" : ", ") + r->name;
        }
        // One optional holds all three numbers, so the cell is either complete, as in "+1.2 / 3.4
        // / 8.0", or a single "-".
        const std::string distance = group.distanceError ? SignedCmText(group.distanceError->meanCm) + " / " +
                                                               FixedText(group.distanceError->medianAbsCm, 1) + " / " +
                                                               FixedText(group.distanceError->p95AbsCm, 1)
                                                         : std::string("-");
        table.rows.push_back({group.valueText, files, SpreadText(group.detection), SpreadText(group.clear),
                              EventsText(group.falsePresenceEvents, group.falsePresenceMs),
                              EventsText(group.dropoutEvents, group.dropoutMs), distance});
    }
    return table;
}

TuneTable EventTable(const TunedRecording& r) {
    TuneTable table;
    table.heads = {"event", "mark frame", "frame", "start (s)", "duration (s)", "reported distance (cm)"};
    // Without figures the table still has its heads, just no rows.
    if (!r.figures) {
        return table;
    }
    for (const TuningEvent& e : r.figures->events) {
        const bool latency = e.kind == TuningEventKind::Detection || e.kind == TuningEventKind::Clear;
        // For the duration a measured value wins, then "n/a"; "missed" is left for a detection or
        // clear with neither, and other kinds show "-".
        table.rows.push_back({TuningEventKindName(e.kind), std::to_string(e.markFrame),
                              e.frame ? std::to_string(*e.frame) : std::string("-"), SecondsText(e.startMs),
                              e.durationMs      ? SecondsText(*e.durationMs)
                              : e.notApplicable ? std::string("n/a")
                              : latency         ? std::string("missed")
                                                : std::string("-"),
                              e.distanceCm ? std::to_string(*e.distanceCm) : std::string("-")});
    }
    return table;
}

} // namespace zelk::cli
