/*
 * Turns tuned recordings into JSON lines, groups by a parameter's value, limit checks and chart
 * data. RecordingJson is the common base: RecordingJsonLine prints its object and CrossedLimits
 * looks figures up in it, so a limit uses the names the JSON shows. GroupByParameter pools the
 * events of recordings with the same value; GroupingJsonLine and TunePlot read the result. Times
 * are held in milliseconds and become seconds through Seconds on the way out. A value that was not
 * measured stays an empty optional or JSON null and does not become 0.
 */
#include "cli/TuneStudy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

namespace zelk::cli {

namespace {

using Json = nlohmann::ordered_json;

// The division is in floating point, so 1500 ms gives 1.5 and not 1.
double Seconds(std::int64_t ms) {
    return double(ms) / 1000.0;
}

// A missed event keeps its place as null, so the index CrossedLimits prints, as in
// "clear_latency_s[1]", points to the same entry in the JSON line.
Json LatencyJson(const std::vector<TruthLatency>& latencies) {
    Json list = Json::array();
    for (const TruthLatency& l : latencies) {
        list.push_back(l.latencyMs ? Json(Seconds(*l.latencyMs)) : Json(nullptr));
    }
    return list;
}

// Counts the latencies that have a value: of three detections with one missed, 2.
std::size_t Measured(const std::vector<TruthLatency>& latencies) {
    return std::size_t(std::count_if(latencies.begin(), latencies.end(),
                                     [](const TruthLatency& l) { return l.latencyMs.has_value(); }));
}


// The keys are there for each event; a frame, duration or distance that does not apply is null, so
// readers need not test for missing keys.
Json EventsJson(const std::vector<TuningEvent>& events) {
    Json list = Json::array();
    for (const TuningEvent& e : events) {
        list.push_back(Json{{"kind", TuningEventKindKey(e.kind)},
                            {"mark_frame", e.markFrame},
                            {"frame", e.frame ? Json(*e.frame) : Json(nullptr)},
                            {"start_s", Seconds(e.startMs)},
                            {"duration_s", e.durationMs ? Json(Seconds(*e.durationMs)) : Json(nullptr)},
                            {"distance_cm", e.distanceCm ? Json(*e.distanceCm) : Json(nullptr)}});
    }
    return list;
}

// Gives null, not an object of nulls, when there is no distance error; CrossedLimits tells the two
// cases apart with is_object.
Json DistanceJson(const std::optional<DistanceError>& d) {
    if (!d) {
        return nullptr;
    }
    return Json{{"mean", d->meanCm}, {"median_abs", d->medianAbsCm}, {"p95_abs", d->p95AbsCm}};
}

// Keys keep the order in which they are set here, because Json is the ordered variant. Renaming
// one also means changing LimitFigures, whose names are looked up in this object.
Json RecordingJson(const TunedRecording& r) {
    Json object = Json::object();
    object["file"] = r.path;
    object["frames"] = r.frames;
    object["period_s"] = double(r.periodMs) / 1000.0;
    object["times"] = r.logPath.empty() ? "report period" : "session log";
    // Null when there are no figures. The figures below then become null, while the count of marks
    // is 0 and the list of marks past the end is empty.
    const TuningFigures* f = r.figures ? &*r.figures : nullptr;
    Json pastEnd = Json::array();
    if (f) {
        for (const TruthMark& mark : f->marksPastEnd) {
            pastEnd.push_back(mark.frame);
        }
    }
    object["marks"] = f ? f->marks : 0;
    object["marks_past_end"] = pastEnd;
    object["detect_latency_s"] = f ? LatencyJson(f->Detections()) : Json(nullptr);
    object["clear_latency_s"] = f ? LatencyJson(f->Clears()) : Json(nullptr);
    object["false_presence_events"] = f ? Json(f->falsePresenceEvents) : Json(nullptr);
    object["false_presence_s"] = f ? Json(Seconds(f->falsePresenceMs)) : Json(nullptr);
    object["dropout_events"] = f ? Json(f->dropoutEvents) : Json(nullptr);
    object["dropout_s"] = f ? Json(Seconds(f->dropoutMs)) : Json(nullptr);
    object["distance_error_cm"] = f ? DistanceJson(f->distanceError) : Json(nullptr);
    // How many events (for the distance error: reports) each figure stands on.
    object["n"] = f ? Json{{"detect_latency_s", Measured(f->Detections())},
                           {"clear_latency_s", Measured(f->Clears())},
                           {"false_presence_s", f->falsePresenceEvents},
                           {"dropout_s", f->dropoutEvents},
                           {"distance_error_cm", f->distanceError ? f->distanceError->reports : 0}}
                    : Json(nullptr);
    object["events"] = f ? EventsJson(f->events) : Json(nullptr);
    // The stored text is parsed so that it nests as JSON and not as a quoted string. The last
    // argument turns exceptions off.
    object["parameters"] = r.facts.status == RecordingFactsRead::Status::Read
                               ? Json::parse(r.facts.parametersJson, nullptr, false)
                               : Json(nullptr);
    return object;
}

// Indent -1 puts the whole value on one line. The replace handler matters for paths: bytes that
// are not valid UTF-8 become the replacement character, where the default handler would throw.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::optional<std::int64_t>> LatencyValues(const std::vector<TruthLatency>& latencies) {
    std::vector<std::optional<std::int64_t>> values;
    for (const TruthLatency& l : latencies) {
        values.push_back(l.latencyMs);
    }
    return values;
}

// With n at 0, the median, minimum and maximum are written as null, so an empty spread cannot be
// read as a latency of zero.
Json SpreadJson(const FigureSpread& s) {
    const auto value = [&](double v) { return s.n > 0 ? Json(v) : Json(nullptr); };
    return Json{{"n", s.n}, {"median", value(s.median)}, {"min", value(s.min)}, {"max", value(s.max)},
                {"without_value", s.withoutValue}};
}

// Each name is a key of RecordingJson, or a key and a member of its object joined by a dot.
// CrossedLimits relies on this: it looks names up without checking that they exist.
const std::vector<std::string>& LimitFigures() {
    static const std::vector<std::string> names = {
        "detect_latency_s", "clear_latency_s",          "false_presence_events",        "false_presence_s",
        "dropout_events",   "dropout_s",                "distance_error_cm.mean",       "distance_error_cm.median_abs",
        "distance_error_cm.p95_abs"};
    return names;
}

// Shortens to six significant digits, for messages only. Limits compare the full value, so
// 2.0000001 crosses "<=2" and is printed as 2.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

} // namespace

// Returns the value as the text the facts hold; nullopt means the recording has no such parameter
// or no known record.
std::optional<std::string> ParameterValue(const TunedRecording& r, const std::string& parameter) {
    for (const auto& [name, value] : r.facts.values) {
        if (name == parameter) {
            return value;
        }
    }
    return std::nullopt;
}

// Missing values are counted apart and do not enter the median. For 1000, 3000, none, 2000 and
// 10000 ms the sorted values are 1, 2, 3 and 10 s, so n is 4, withoutValue 1 and the median (2 +
// 3) / 2 = 2.5.
FigureSpread SpreadOf(const std::vector<std::optional<std::int64_t>>& valuesMs) {
    FigureSpread spread;
    std::vector<double> values;
    for (const auto& v : valuesMs) {
        if (v) {
            values.push_back(Seconds(*v));
        } else {
            ++spread.withoutValue;
        }
    }
    std::sort(values.begin(), values.end());
    spread.n = values.size();
    if (!values.empty()) {
        const std::size_t n = values.size();
        spread.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
        spread.min = values.front();
        spread.max = values.back();
    }
    return spread;
}

// The result points into recordings and does not copy them, so the caller must keep that vector
// alive and unchanged while the grouping is in use.
TuneGrouping GroupByParameter(const std::vector<TunedRecording>& recordings, const std::string& parameter) {
    TuneGrouping grouping;
    grouping.parameter = parameter;
    // Values compare as numbers: "5" before "20".
    std::map<double, std::vector<const TunedRecording*>> byValue;
    // Keeps the first spelling met for each number, as emplace does not overwrite. Recordings with
    // "5" and "5.0" fall into one group, labelled by whichever came first.
    std::map<double, std::string> texts;
    for (const TunedRecording& r : recordings) {
        const std::optional<std::string> text = ParameterValue(r, parameter);
        double value = 0.0;
        // The test for a missing text has to come first, since the right side dereferences it.
        // Text that does not start with a number is left out in the same way.
        if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) {
            grouping.leftOut.push_back(&r);
            continue;
        }
        byValue[value].push_back(&r);
        texts.emplace(value, *text);
    }
    // The map runs in ascending order of value, so the groups, the table rows and the chart's line
    // do too.
    for (const auto& [value, members] : byValue) {
        TuneGroup group;
        group.value = value;
        group.valueText = texts[value];
        group.recordings = members;
        std::vector<std::optional<std::int64_t>> detections;
        std::vector<std::optional<std::int64_t>> clears;
        std::vector<double> errors;
        for (const TunedRecording* r : members) {
            // A recording without figures stays listed in its group but has no events to pool.
            if (!r->figures) {
                continue;
            }
            const TuningFigures& f = *r->figures;
            for (const auto& v : LatencyValues(f.Detections())) {
                detections.push_back(v);
            }
            for (const auto& v : LatencyValues(f.Clears())) {
                clears.push_back(v);
            }
            group.falsePresenceEvents += f.falsePresenceEvents;
            group.falsePresenceMs += f.falsePresenceMs;
            group.dropoutEvents += f.dropoutEvents;
            group.dropoutMs += f.dropoutMs;
            // The single errors are pooled, not the recordings' summaries, because a median or
            // percentile of the whole cannot be worked out from those of its parts.
            errors.insert(errors.end(), f.distanceErrorsCm.begin(), f.distanceErrorsCm.end());
        }
        group.detection = SpreadOf(detections);
        group.clear = SpreadOf(clears);
        group.distanceError = SummarizeDistanceErrors(std::move(errors));
        grouping.groups.push_back(std::move(group));
    }
    return grouping;
}

std::string RecordingJsonLine(const TunedRecording& r) {
    return Dump(RecordingJson(r));
}

std::string GroupingJsonLine(const TuneGrouping& grouping) {
    Json groups = Json::array();
    for (const TuneGroup& g : grouping.groups) {
        Json files = Json::array();
        for (const TunedRecording* r : g.recordings) {
            files.push_back(r->path);
        }
        // Parsing the text keeps the number as it was written: "5" comes out as 5, where the
        // double would give 5.0. Text that is not valid JSON, such as "05", falls back to the
        // double.
        Json value = Json::parse(g.valueText, nullptr, false);
        groups.push_back(Json{{"value", value.is_discarded() ? Json(g.value) : value},
                              {"recordings", files},
                              {"detect_latency_s", SpreadJson(g.detection)},
                              {"clear_latency_s", SpreadJson(g.clear)},
                              {"false_presence_events", g.falsePresenceEvents},
                              {"false_presence_s", Seconds(g.falsePresenceMs)},
                              {"dropout_events", g.dropoutEvents},
                              {"dropout_s", Seconds(g.dropoutMs)},
                              {"distance_error_cm", DistanceJson(g.distanceError)}});
    }
    Json leftOut = Json::array();
    for (const TunedRecording* r : grouping.leftOut) {
        leftOut.push_back(r->path);
    }
    return Dump(Json{{"parameter", grouping.parameter}, {"groups", groups}, {"left_out", leftOut}});
}

// Splits the text at the operator: in "detect_latency_s<=2.5" it is found at 16, which leaves the
// figure before it and "2.5" from 18 on. Spaces are not trimmed, so one before the operator makes
// the figure unknown. On failure error is set and nullopt returned.
std::optional<TuneLimit> ParseTuneLimit(const std::string& text, std::string& error) {
    TuneLimit limit;
    limit.text = text;
    std::size_t op = text.find("<=");
    limit.atMost = op != std::string::npos;
    if (op == std::string::npos) {
        op = text.find(">=");
    }
    if (op == std::string::npos) {
        error = "--limit " + text + ": expected FIGURE<=VALUE or FIGURE>=VALUE";
        return std::nullopt;
    }
    limit.figure = text.substr(0, op);
    const std::vector<std::string>& names = LimitFigures();
    if (std::find(names.begin(), names.end(), limit.figure) == names.end()) {
        std::string list;
        for (const std::string& name : names) {
            list += (list.empty() ? "" : ", ") + name;
        }
        error = "--limit " + text + ": \"" + limit.figure + "\" is not a figure (the figures: " + list + ")";
        return std::nullopt;
    }
    const std::string value = text.substr(op + 2);
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), limit.value);
    // The number must fill the rest of the text, so "2.5s" is refused. from_chars accepts "inf"
    // and "nan", which could not serve as a bound, hence the test for finite values.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(limit.value)) {
        error = "--limit " + text + ": \"" + value + "\" is not a number";
        return std::nullopt;
    }
    return limit;
}

// Returns one line for each crossing, in the order of recordings and then limits. A value equal to
// the limit does not cross it. A figure that was not measured counts as crossed, so a check cannot
// pass because the data was missing.
std::vector<std::string> CrossedLimits(const std::vector<TunedRecording>& recordings,
                                       const std::vector<TuneLimit>& limits) {
    std::vector<std::string> crossed;
    for (const TunedRecording& r : recordings) {
        const Json object = RecordingJson(r);
        for (const TuneLimit& limit : limits) {
            // With no dot, substr(0, npos) takes the whole name; "distance_error_cm.mean" looks up
            // "distance_error_cm" first and "mean" further down.
            const std::size_t dot = limit.figure.find('.');
            Json figure = object[limit.figure.substr(0, dot)];
            const std::string subject = r.path + ": " + limit.figure;
            if (!r.figures) {
                crossed.push_back(subject + " not measured (" + r.noFiguresWhy + "), limit " + limit.text);
                continue;
            }
            if (dot != std::string::npos) {
                // The distance error is null when no report could be compared. It stays null here
                // and is reported below as having no value.
                figure = figure.is_object() ? figure[limit.figure.substr(dot + 1)] : Json(nullptr);
            }
            const bool list = figure.is_array();
            // A single figure is wrapped in a list of one, so the loop below serves both kinds.
            // For latencies the limit holds for each event, not for their median, and an empty
            // list yields no line.
            const Json values = list ? figure : Json::array({figure});
            for (std::size_t i = 0; i < values.size(); ++i) {
                const std::string which = subject + (list ? "[" + std::to_string(i) + "]" : "");
                if (!values[i].is_number()) {
                    crossed.push_back(which + " has no value (missed, n/a or not measured), limit " + limit.text);
                    continue;
                }
                const double v = values[i].get<double>();
                if (limit.atMost ? v > limit.value : v < limit.value) {
                    crossed.push_back(which + " = " + Number(v) + ", limit " + limit.text);
                }
            }
        }
    }
    return crossed;
}

namespace {

// Describes one chart panel by two functions: one gives a recording's dots, the other a group's
// point on the line. They are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct PanelOf {
    const char* title;
    // The events' values of one recording, nullopt for one without.
    std::vector<std::optional<double>> (*values)(const TuningFigures&);
    // The group's line value; nullopt: no line point.
    std::optional<double> (*groupValue)(const TuneGroup&);
};

// Keeps missed events as nullopt, which AddValues turns into marks at the top of the panel.
std::vector<std::optional<double>> SecondsOf(const std::vector<TruthLatency>& latencies) {
    std::vector<std::optional<double>> values;
    for (const TruthLatency& l : latencies) {
        values.push_back(l.latencyMs ? std::optional<double>(Seconds(*l.latencyMs)) : std::nullopt);
    }
    return values;
}

// The median of an empty spread means nothing, so the line gets no point there.
std::optional<double> MedianOf(const FigureSpread& s) {
    return s.n > 0 ? std::optional<double>(s.median) : std::nullopt;
}

// The order matters: TunePlot shows missed events in the first two panels by position, so the
// latency panels must stay in front.
const PanelOf kPanels[] = {
    {"detection latency (s)", [](const TuningFigures& f) { return SecondsOf(f.Detections()); },
     [](const TuneGroup& g) { return MedianOf(g.detection); }},
    {"clear latency (s)", [](const TuningFigures& f) { return SecondsOf(f.Clears()); },
     [](const TuneGroup& g) { return MedianOf(g.clear); }},
    {"false presence (s, total)",
     [](const TuningFigures& f) { return std::vector<std::optional<double>>{Seconds(f.falsePresenceMs)}; },
     [](const TuneGroup& g) { return std::optional<double>(Seconds(g.falsePresenceMs) / double(g.recordings.size())); }},
    {"drop-outs (s, total)",
     [](const TuningFigures& f) { return std::vector<std::optional<double>>{Seconds(f.dropoutMs)}; },
     [](const TuneGroup& g) { return std::optional<double>(Seconds(g.dropoutMs) / double(g.recordings.size())); }},
    {"distance error, 95th percentile of |error| (cm)",
     [](const TuningFigures& f) {
         return std::vector<std::optional<double>>{
             f.distanceError ? std::optional<double>(f.distanceError->p95AbsCm) : std::nullopt};
     },
     [](const TuneGroup& g) {
         return g.distanceError ? std::optional<double>(g.distanceError->p95AbsCm) : std::nullopt;
     }},
};

// Values that are missing are dropped without a trace unless missedShown is set.
void AddValues(PlotPanel& panel, double x, const std::vector<std::optional<double>>& values, bool missedShown) {
    for (const auto& v : values) {
        if (v) {
            panel.points.push_back({x, *v});
        } else if (missedShown) {
            panel.missed.push_back(x);
        }
    }
}

} // namespace

// Builds one panel for each entry of kPanels. With a grouping, x is the parameter's value and
// recordings left out of the groups do not appear; without one, x is the recording's place in the
// list and no line is drawn.
FigurePlot TunePlot(const std::vector<TunedRecording>& recordings, const TuneGrouping* grouping) {
    FigurePlot plot;
    std::size_t panelIndex = 0;
    for (const PanelOf& of : kPanels) {
        PlotPanel panel;
        panel.title = of.title;
        // A recording without a distance mark has no distance figure: not a miss.
        const bool missedShown = panelIndex++ < 2;
        if (grouping) {
            for (const TuneGroup& g : grouping->groups) {
                for (const TunedRecording* r : g.recordings) {
                    if (r->figures) {
                        AddValues(panel, g.value, of.values(*r->figures), missedShown);
                    }
                }
                if (const auto v = of.groupValue(g)) {
                    panel.line.push_back({g.value, *v});
                }
            }
        } else {
            for (std::size_t i = 0; i < recordings.size(); ++i) {
                if (recordings[i].figures) {
                    // Places count from 1, matching the ticks set below and the numbers in the
                    // report: the first recording stands at x = 1.
                    AddValues(panel, double(i + 1), of.values(*recordings[i].figures), missedShown);
                }
            }
        }
        plot.panels.push_back(std::move(panel));
    }
    if (grouping) {
        plot.title = "Figures against " + grouping->parameter;
        plot.xLabel = grouping->parameter;
        for (const TuneGroup& g : grouping->groups) {
            plot.xTicks.push_back({g.value, g.valueText});
        }
        plot.notes.push_back("dots: each event (totals: each recording); x at the top: missed or n/a");
        plot.notes.push_back("line: the medians (totals: the mean over the recordings)");
    } else {
        plot.title = "Figures of " + std::to_string(recordings.size()) + " recording" +
                     (recordings.size() == 1 ? "" : "s");
        plot.xLabel = "recording";
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            plot.xTicks.push_back({double(i + 1), std::to_string(i + 1)});
            // The axis shows bare numbers, so the notes carry the names that belong to them.
            plot.notes.push_back(std::to_string(i + 1) + ": " + recordings[i].name);
        }
    }
    return plot;
}

} // namespace zelk::cli
