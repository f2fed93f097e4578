#include "cli/TuneCommand.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/CliError.h"
#include "params/RadarParam.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "tuning/RecordingFacts.h"
#include "tuning/TruthMarks.h"
#include "tuning/TuningFigures.h"

namespace zelk::cli {

namespace {

using Json = nlohmann::ordered_json;

// One recording as the command reports it.
struct TunedRecording {
    std::string path;
    std::string name; // the file name, for column heads
    std::size_t frames = 0;
    int periodMs = kDefaultReportTimeMS;
    std::string logPath; // "" when the frames are one period apart
    std::string marksPath;
    std::size_t marks = 0;
    std::optional<TuningFigures> figures;
    std::string noFiguresWhy;
    RecordingFactsRead facts;
};

std::string FileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the recording, its times, its marks and the facts beside it; throws for what cannot be
// read or does not parse.
TunedRecording Load(const std::string& path, const TuneOptions& options, CommandContext& context) {
    TunedRecording r;
    r.path = path;
    r.name = FileName(path);
    CRecordingIndex index;
    std::string error;
    if (!index.Load(path, error)) {
        throw CliError(kExitDevice, error);
    }
    if (index.FrameCount() == 0) {
        throw CliError(kExitDevice, path + ": no report frame in " + std::to_string(index.Summary().bytes) +
                                        " bytes (not a recording of the module's reports)");
    }
    r.frames = index.FrameCount();
    r.facts = ReadRecordingFactsBeside(path);
    if (r.facts.status == RecordingFactsRead::Status::Malformed ||
        r.facts.status == RecordingFactsRead::Status::Unreadable) {
        context.err << "zelk-radar: " << r.facts.error << "; its parameters are not known\n";
    }
    if (options.periodMs) {
        r.periodMs = *options.periodMs;
    } else {
        for (const std::string& warning : r.facts.warnings) {
            context.err << "zelk-radar: " << warning << " (the period is " << kDefaultReportTimeMS
                        << " ms)\n";
        }
        if (r.facts.reportPeriodMs && IsValidReportTimeMS(*r.facts.reportPeriodMs)) {
            r.periodMs = *r.facts.reportPeriodMs;
        }
    }
    const CFrameTimes times = CFrameTimes::ForRecording(path, index, r.periodMs);
    r.logPath = times.FromLogLines() ? times.LogPath() : "";
    if (!times.LogProblem().empty()) {
        context.err << "zelk-radar: " << path << ": " << times.LogProblem()
                    << " (the frames are taken one report period apart)\n";
    }

    r.marksPath = options.marksFile.empty() ? MarksPathFor(path) : options.marksFile;
    const MarksFileResult marks = ReadMarksFile(r.marksPath);
    switch (marks.status) {
    case MarksFileResult::Status::Missing:
        if (!options.marksFile.empty()) {
            throw CliError(kExitDevice, r.marksPath + ": cannot be read (no such file)");
        }
        r.noFiguresWhy = "no marks (" + r.marksPath + " does not exist)";
        break;
    case MarksFileResult::Status::Unreadable:
        throw CliError(kExitDevice, r.marksPath + ": cannot be read (" + marks.error + ")");
    case MarksFileResult::Status::Malformed:
        throw CliError(kExitDevice, r.marksPath + ": " + marks.error + " (not a marks file)");
    case MarksFileResult::Status::Read:
        r.marks = marks.marks.size();
        for (const std::string& oddity : MarksOddities(marks.marks, marks.lines, index.FrameCount())) {
            context.err << "zelk-radar: " << r.marksPath << ": " << oddity << "\n";
        }
        if (marks.marks.empty()) {
            r.noFiguresWhy = "no marks in " + r.marksPath;
        } else {
            r.figures = ComputeTuningFigures(index, times, marks.marks);
        }
        break;
    }
    return r;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

std::string Seconds(std::int64_t ms) {
    return Fixed(double(ms) / 1000.0, 3);
}

std::string LatencyList(const std::vector<TruthLatency>& latencies) {
    if (latencies.empty()) {
        return "-";
    }
    std::string text;
    for (const TruthLatency& l : latencies) {
        text += (text.empty() ? "" : ", ") + (l.latencyMs ? Seconds(*l.latencyMs) : std::string("missed"));
    }
    return text;
}

std::string Events(std::size_t count, std::int64_t ms) {
    return std::to_string(count) + ", " + Seconds(ms) + " s";
}

std::string SignedCm(double value) {
    return (value > 0 ? "+" : "") + Fixed(value, 1);
}

std::string TimesText(const TunedRecording& r) {
    return r.logPath.empty() ? "one report period (" + std::to_string(r.periodMs) + " ms) apart"
                             : "from the session log " + r.logPath;
}

std::string ParametersText(const TunedRecording& r) {
    if (r.facts.status == RecordingFactsRead::Status::Missing) {
        return "not known (no " + RecordingFactsPathFor(r.path) + ")";
    }
    if (r.facts.status != RecordingFactsRead::Status::Read) {
        return "not known (" + r.facts.error + ")";
    }
    if (r.facts.values.empty()) {
        return "not known (" + r.facts.source + " in the session)";
    }
    std::string text = r.facts.source + (r.facts.time.empty() ? "" : " " + r.facts.time) + ":";
    for (const auto& [name, value] : r.facts.values) {
        text += " " + name + "=" + value;
    }
    return text;
}

void PrintOne(CommandContext& context, const TunedRecording& r) {
    std::ostream& out = context.out;
    out << r.path << ": " << r.frames << " frames, times " << TimesText(r) << "\n";
    out << "  parameters: " << ParametersText(r) << "\n";
    if (!r.figures) {
        out << "  no figures: " << r.noFiguresWhy << "\n";
        return;
    }
    const TuningFigures& f = *r.figures;
    out << "  marks: " << r.marks << " in " << r.marksPath << "\n";
    out << "  detection latency (s): " << LatencyList(f.Detections()) << "\n";
    out << "  clear latency (s): " << LatencyList(f.Clears()) << "\n";
    out << "  false presence: " << Events(f.falsePresenceEvents, f.falsePresenceMs) << "\n";
    out << "  drop-outs: " << Events(f.dropoutEvents, f.dropoutMs) << "\n";
    if (f.distanceError) {
        const DistanceError& d = *f.distanceError;
        out << "  distance error (cm): mean " << SignedCm(d.meanCm) << ", median |error| " << Fixed(d.medianAbsCm, 1)
            << ", p95 |error| " << Fixed(d.p95AbsCm, 1) << " (" << d.reports << " reports)\n";
    } else {
        out << "  distance error (cm): - (no report with a target where a distance was marked)\n";
    }
}

// Rows of label and one cell per recording, the columns as wide as their widest cell.
void PrintTable(std::ostream& out, const std::vector<std::string>& heads,
                const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths(heads.size(), 0);
    for (std::size_t c = 0; c < heads.size(); ++c) {
        widths[c] = heads[c].size();
    }
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            if (c + 1 < cells.size()) {
                text += std::string(widths[c] - cells[c].size() + 2, ' ');
            }
        }
        out << text << "\n";
    };
    line(heads);
    for (const auto& row : rows) {
        line(row);
    }
}

// The parameters that differ between the recordings whose record is known, on top.
void PrintParameterDifferences(std::ostream& out, const std::vector<TunedRecording>& recordings) {
    std::vector<const TunedRecording*> known;
    std::string unknown;
    for (const TunedRecording& r : recordings) {
        if (r.facts.values.empty()) {
            unknown += (unknown.empty() ? "" : ", ") + r.name;
        } else {
            known.push_back(&r);
        }
    }
    if (!unknown.empty()) {
        out << "parameters not known for: " << unknown << "\n";
    }
    if (known.size() < 2) {
        out << "\n";
        return;
    }
    std::vector<std::string> names;
    for (const TunedRecording* r : known) {
        for (const auto& entry : r->facts.values) {
            if (std::find(names.begin(), names.end(), entry.first) == names.end()) {
                names.push_back(entry.first);
            }
        }
    }
    const auto valueOf = [](const TunedRecording& r, const std::string& name) {
        for (const auto& [key, value] : r.facts.values) {
            if (key == name) {
                return value;
            }
        }
        return std::string("?");
    };
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : names) {
        std::vector<std::string> row = {name};
        for (const TunedRecording* r : known) {
            row.push_back(valueOf(*r, name));
        }
        if (std::adjacent_find(row.begin() + 1, row.end(), std::not_equal_to<>()) != row.end()) {
            rows.push_back(row);
        }
    }
    if (rows.empty()) {
        out << "parameters: the same in every recording\n\n";
        return;
    }
    std::vector<std::string> heads = {"parameters that differ"};
    for (const TunedRecording* r : known) {
        heads.push_back(r->name);
    }
    PrintTable(out, heads, rows);
    out << "\n";
}

void PrintSideBySide(CommandContext& context, const std::vector<TunedRecording>& recordings) {
    PrintParameterDifferences(context.out, recordings);
    std::vector<std::string> heads = {"figure"};
    for (const TunedRecording& r : recordings) {
        heads.push_back(r.name);
    }
    using Cell = std::string (*)(const TunedRecording&);
    const std::vector<std::pair<const char*, Cell>> figures = {
        {"frames", [](const TunedRecording& r) { return std::to_string(r.frames); }},
        {"times", [](const TunedRecording& r) {
             return r.logPath.empty() ? std::to_string(r.periodMs) + " ms apart" : std::string("session log");
         }},
        {"marks", [](const TunedRecording& r) { return std::to_string(r.marks); }},
        {"detection latency (s)",
         [](const TunedRecording& r) { return r.figures ? LatencyList(r.figures->Detections()) : "-"; }},
        {"clear latency (s)", [](const TunedRecording& r) { return r.figures ? LatencyList(r.figures->Clears()) : "-"; }},
        {"false presence", [](const TunedRecording& r) {
             return r.figures ? Events(r.figures->falsePresenceEvents, r.figures->falsePresenceMs) : "-";
         }},
        {"drop-outs", [](const TunedRecording& r) {
             return r.figures ? Events(r.figures->dropoutEvents, r.figures->dropoutMs) : "-";
         }},
        {"distance error mean (cm)", [](const TunedRecording& r) {
             return r.figures && r.figures->distanceError ? SignedCm(r.figures->distanceError->meanCm) : "-";
         }},
        {"distance error median |e| (cm)", [](const TunedRecording& r) {
             return r.figures && r.figures->distanceError ? Fixed(r.figures->distanceError->medianAbsCm, 1) : "-";
         }},
        {"distance error p95 |e| (cm)", [](const TunedRecording& r) {
             return r.figures && r.figures->distanceError ? Fixed(r.figures->distanceError->p95AbsCm, 1) : "-";
         }},
    };
    std::vector<std::vector<std::string>> rows;
    for (const auto& [label, cell] : figures) {
        std::vector<std::string> row = {label};
        for (const TunedRecording& r : recordings) {
            row.push_back(cell(r));
        }
        rows.push_back(row);
    }
    PrintTable(context.out, heads, rows);
}

Json LatencyJson(const std::vector<TruthLatency>& latencies) {
    Json list = Json::array();
    for (const TruthLatency& l : latencies) {
        list.push_back(l.latencyMs ? Json(double(*l.latencyMs) / 1000.0) : Json(nullptr));
    }
    return list;
}

Json RecordingJson(const TunedRecording& r) {
    Json object = Json::object();
    object["frames"] = r.frames;
    object["period_s"] = double(r.periodMs) / 1000.0;
    const TuningFigures* f = r.figures ? &*r.figures : nullptr;
    object["detect_latency_s"] = f ? LatencyJson(f->Detections()) : Json(nullptr);
    object["clear_latency_s"] = f ? LatencyJson(f->Clears()) : Json(nullptr);
    object["false_presence_events"] = f ? Json(f->falsePresenceEvents) : Json(nullptr);
    object["false_presence_s"] = f ? Json(double(f->falsePresenceMs) / 1000.0) : Json(nullptr);
    object["dropout_events"] = f ? Json(f->dropoutEvents) : Json(nullptr);
    object["dropout_s"] = f ? Json(double(f->dropoutMs) / 1000.0) : Json(nullptr);
    if (f && f->distanceError) {
        object["distance_error_cm"] = Json{{"mean", f->distanceError->meanCm},
                                           {"median_abs", f->distanceError->medianAbsCm},
                                           {"p95_abs", f->distanceError->p95AbsCm}};
    } else {
        object["distance_error_cm"] = nullptr;
    }
    object["parameters"] = r.facts.status == RecordingFactsRead::Status::Read
                               ? Json::parse(r.facts.parametersJson, nullptr, false)
                               : Json(nullptr);
    return object;
}

} // namespace

int RunTune(CommandContext& context, const TuneOptions& options) {
    std::vector<TunedRecording> recordings;
    for (const std::string& path : options.recordings) {
        recordings.push_back(Load(path, options, context));
    }
    for (const TunedRecording& r : recordings) {
        if (!r.figures) {
            context.err << "zelk-radar: " << r.path << ": no figures: " << r.noFiguresWhy << "\n";
        }
    }
    if (options.json) {
        for (const TunedRecording& r : recordings) {
            context.out << RecordingJson(r).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        }
    } else if (recordings.size() == 1) {
        PrintOne(context, recordings.front());
    } else {
        PrintSideBySide(context, recordings);
    }
    context.out.flush();
    if (context.out.fail()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
    return kExitDone;
}

} // namespace zelk::cli
