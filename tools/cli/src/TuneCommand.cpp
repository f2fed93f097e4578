/*
 * Measures recordings against their truth marks, prints the figures as text or JSON, writes a
 * chart and an HTML page on request, and turns crossed limits into the exit code. Load builds one
 * TunedRecording for each path, and the later steps read these without changing them. A recording
 * leaves Load with either figures or a noFiguresWhy text, and the printing code branches on which
 * it is. Results go to context.out and remarks to context.err, so JSON lines are not mixed with
 * warnings. Errors raised here are CliError with kExitDevice.
 */
#include "cli/TuneCommand.h"

#include <algorithm>

#include "cli/CliError.h"
#include "cli/TuneReport.h"
#include "cli/TuneStudy.h"
#include "cli/TuneTables.h"
#include "common/PathNames.h"
#include "config/AtomicFile.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "tuning/RecordingFacts.h"
#include "tuning/TruthMarks.h"
#include "tuning/TuningFigures.h"

namespace zelk::cli {

namespace {

// Reads the recording, its times, its marks and the facts beside it; throws for what cannot be
// read or does not parse.
TunedRecording Load(const std::string& path, const TuneOptions& options, CommandContext& context) {
    // The steps build on each other: the index gives the frame count, the facts may give the
    // period, the frame times take both index and period, and the figures take the times and the
    // marks.
    TunedRecording r;
    r.path = path;
    r.name = PathFileName(path);
    CRecordingIndex index;
    std::string error;
    if (!index.Load(path, error)) {
        throw CliError(kExitDevice, error);
    }
    // Refusing a recording without frames here lets the later code write frames - 1 for the last
    // frame number without wrapping below zero.
    if (index.FrameCount() == 0) {
        throw CliError(kExitDevice, NoReportFrameReason(path, index.Summary()));
    }
    r.frames = index.FrameCount();
    r.facts = ReadRecordingFactsBeside(path);
    // Bad facts cost the recording its parameters but not its figures, so this is a warning and
    // loading goes on.
    if (r.facts.status == RecordingFactsRead::Status::Malformed ||
        r.facts.status == RecordingFactsRead::Status::Unreadable) {
        context.err << "zelk-radar: " << r.facts.error << "; its parameters are not known\n";
    }
    // A period given in the options wins over the recorded one. The warnings are then left
    // unprinted, as their text names the default period, which would not be the one in use.
    if (options.periodMs) {
        r.periodMs = *options.periodMs;
    } else {
        for (const std::string& warning : r.facts.warnings) {
            context.err << "zelk-radar: " << warning << " (the period is " << kDefaultReportTimeMS
                        << " ms)\n";
        }
        // A missing period, or one outside the valid range, leaves r.periodMs at the value the
        // struct starts with.
        if (r.facts.reportPeriodMs && IsValidReportTimeMS(*r.facts.reportPeriodMs)) {
            r.periodMs = *r.facts.reportPeriodMs;
        }
    }
    // Must come after the period is settled, because r.periodMs is handed over here.
    const CFrameTimes times = CFrameTimes::ForRecording(path, index, r.periodMs);
    // An empty logPath marks times that were not read from a log; the JSON output tests it to name
    // the source of the times.
    r.logPath = times.FromLogLines() ? times.LogPath() : "";
    if (!times.LogProblem().empty()) {
        context.err << "zelk-radar: " << path << ": " << times.LogProblem()
                    << " (the frames are taken one report period apart)\n";
    }

    // A marks file named in the options replaces the path derived from the recording's own, and it
    // does so for each recording loaded.
    r.marksPath = options.marksFile.empty() ? MarksPathFor(path) : options.marksFile;
    const MarksFileResult marks = ReadMarksFile(r.marksPath);
    switch (marks.status) {
    case MarksFileResult::Status::Missing:
        // A file the user named has to exist, while a missing one at the derived path is an
        // ordinary case: the recording stays in the run without figures.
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
        r.marksInFile = marks.marks.size();
        // Oddities are reported but do not stop the run; the same marks go on to the computation
        // below.
        for (const std::string& oddity : MarksOddities(marks.marks, marks.lines, index.FrameCount())) {
            context.err << "zelk-radar: " << r.marksPath << ": " << oddity << "\n";
        }
        if (marks.marks.empty()) {
            r.noFiguresWhy = "no marks in " + r.marksPath;
            break;
        }
        r.figures = ComputeTuningFigures(index, times, marks.marks);
        if (r.figures->marks == 0) {
            // Figures of nothing would read as a perfect run.
            r.noFiguresWhy = "all " + std::to_string(marks.marks.size()) + " marks of " + r.marksPath +
                             " lie past the last frame (" + std::to_string(r.frames - 1) + ")";
            // Without the reset, later tests of r.figures would take this recording as measured.
            // It also drops the list of marks past the end, so the text above has to carry their
            // count: 3 marks beyond a recording of 100 frames read "all 3 marks ... lie past the
            // last frame (99)".
            r.figures.reset();
        }
        break;
    }
    return r;
}

// The whole file written under a temporary name and renamed into place, so a reader never sees half
// a chart or page.
void WriteOutputFile(const std::string& path, const void* data, std::size_t size) {
    if (!ReplaceFileAtomically(path.c_str(), data, size)) {
        throw CliError(kExitDevice, path + ": cannot be written");
    }
}

// Used for a single recording without grouping. The path, times and parameters are printed even
// when there are no figures; the reason then takes the place of the rest.
void PrintOne(CommandContext& context, const TunedRecording& r) {
    std::ostream& out = context.out;
    out << r.path << ": " << r.frames << " frames, times " << TimesText(r) << "\n";
    out << "  parameters: " << ParametersText(r) << "\n";
    if (!r.figures) {
        out << "  no figures: " << r.noFiguresWhy << "\n";
        return;
    }
    const TuningFigures& f = *r.figures;
    out << "  marks: " << f.marks << " in " << r.marksPath;
    if (!f.marksPastEnd.empty()) {
        out << "; " << f.marksPastEnd.size() << " past the last frame (" << r.frames - 1
            << "), not counted: " << PastEndText(f);
    }
    out << "\n";
    out << "  detection latency (s): " << LatencyListText(f.Detections()) << CountNoteText(f.Detections()) << "\n";
    out << "  clear latency (s): " << LatencyListText(f.Clears()) << CountNoteText(f.Clears()) << "\n";
    out << "  false presence: " << EventsText(f.falsePresenceEvents, f.falsePresenceMs) << "\n";
    out << "  drop-outs: " << EventsText(f.dropoutEvents, f.dropoutMs) << "\n";
    // The distance error can be absent although other figures exist, so it has its own test and
    // its own text.
    if (f.distanceError) {
        const DistanceError& d = *f.distanceError;
        out << "  distance error (cm): mean " << SignedCmText(d.meanCm) << ", median |error| "
            << FixedText(d.medianAbsCm, 1) << ", p95 |error| " << FixedText(d.p95AbsCm, 1) << " (" << d.reports
            << (d.reports == 1 ? " report, a single one)\n" : " reports)\n");
    } else {
        out << "  distance error (cm): - (no report with a target where a distance was marked)\n";
    }
    out << "  resolution: one report period (" << r.periodMs
        << " ms), plus the marker's reaction for marks made by hand\n";
}

// The columns as wide as their widest cell.
void PrintTable(std::ostream& out, const TuneTable& table) {
    // Sized by the heads, so a row may have fewer cells than there are heads but must not have
    // more: widths is indexed by the cell's column without a check.
    std::vector<std::size_t> widths(table.heads.size(), 0);
    for (std::size_t c = 0; c < table.heads.size(); ++c) {
        widths[c] = table.heads[c].size();
    }
    for (const auto& row : table.rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            text += cells[c];
            if (c + 1 < cells.size()) {
                // Pads to the column's width plus a gap of two. With a width of 6, the cell "ab"
                // gets 6 - 2 + 2 = 6 spaces, and the next column starts at offset 8. The last cell
                // gets none, so lines carry no padding at the end.
                text += std::string(widths[c] - cells[c].size() + 2, ' ');
            }
        }
        out << text << "\n";
    };
    line(table.heads);
    for (const auto& row : table.rows) {
        line(row);
    }
}

// The parameters that differ between the recordings whose record is known, on top.
void PrintParameterDifferences(std::ostream& out, const std::vector<TunedRecording>& recordings) {
    // Filled by the call below with the names of recordings whose parameters are not known.
    std::vector<std::string> unknown;
    const TuneTable table = ParameterDifferenceTable(recordings, unknown);
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown) {
            names += (names.empty() ? "" : ", ") + name;
        }
        out << "parameters not known for: " << names << "\n";
    }
    // A comparison needs two known records. With 3 recordings and 2 unknown, 3 - 2 = 1 is left and
    // no table is printed, just the blank line that sets off the figures.
    if (recordings.size() - unknown.size() < 2) {
        out << "\n";
        return;
    }
    if (table.rows.empty()) {
        out << "parameters: the same in every recording\n\n";
        return;
    }
    PrintTable(out, table);
    out << "\n";
}

void PrintSideBySide(CommandContext& context, const std::vector<TunedRecording>& recordings) {
    PrintParameterDifferences(context.out, recordings);
    PrintTable(context.out, FigureTable(recordings));
}

// The groups are empty when each recording was left out, that is, when none gave a numeric value
// for the parameter.
void PrintGrouping(std::ostream& out, const TuneGrouping& g) {
    if (g.groups.empty()) {
        out << "no recording knows " << g.parameter << "\n";
        return;
    }
    PrintTable(out, GroupingTable(g));
}

} // namespace

// Loads everything before printing any result, so a recording that cannot be read ends the command
// with nothing on standard output. Returns kExitDone, or kExitLimitCrossed when at least one limit
// is crossed.
int RunTune(CommandContext& context, const TuneOptions& options) {
    std::vector<TunedRecording> recordings;
    for (const std::string& path : options.recordings) {
        recordings.push_back(Load(path, options, context));
    }
    for (const TunedRecording& r : recordings) {
        if (!r.figures) {
            context.err << "zelk-radar: " << r.path << ": no figures: " << r.noFiguresWhy << "\n";
        } else if (!r.figures->marksPastEnd.empty()) {
            context.err << "zelk-radar: " << r.path << ": " << r.figures->marksPastEnd.size()
                        << " of the marks lie past the last frame (" << r.frames - 1
                        << ") and are not counted: " << PastEndText(*r.figures) << "\n";
        }
    }
    // The grouping holds pointers into recordings, so that vector must not grow or be reordered
    // from here on.
    std::optional<TuneGrouping> grouping;
    if (!options.by.empty()) {
        grouping = GroupByParameter(recordings, options.by);
        for (const TunedRecording* r : grouping->leftOut) {
            // ParametersText starts with "not known" when the whole record is missing; that text
            // then gives the reason. Otherwise the record was read but did not yield the
            // parameter.
            const std::string known = ParametersText(*r);
            context.err << "zelk-radar: " << r->path << ": left out, " << options.by << " "
                        << (known.starts_with("not known") ? known : "not among its parameters") << "\n";
        }
    }
    if (options.json) {
        // A grouped run gives one JSON line in all, an ungrouped one a line for each recording.
        if (grouping) {
            context.out << GroupingJsonLine(*grouping) << "\n";
        } else {
            for (const TunedRecording& r : recordings) {
                context.out << RecordingJsonLine(r) << "\n";
            }
        }
    } else if (grouping) {
        PrintGrouping(context.out, *grouping);
    } else if (recordings.size() == 1) {
        PrintOne(context, recordings.front());
    } else {
        PrintSideBySide(context, recordings);
    }
    if (!options.plotPath.empty()) {
        const FigurePlot plot = TunePlot(recordings, grouping ? &*grouping : nullptr);
        // The ending of the path picks the format: ".svg" gives SVG, any other ending PNG.
        if (options.plotPath.ends_with(".svg")) {
            const std::string svg = FigurePlotSvg(plot);
            WriteOutputFile(options.plotPath, svg.data(), svg.size());
        } else {
            const std::vector<std::uint8_t> png = FigurePlotPng(plot);
            WriteOutputFile(options.plotPath, png.data(), png.size());
        }
    }
    if (!options.reportPath.empty()) {
        const std::string page = TuneReportHtml(recordings, grouping ? &*grouping : nullptr);
        WriteOutputFile(options.reportPath, page.data(), page.size());
    }
    // Output may sit in a buffer, so the stream is flushed before its state is tested; otherwise a
    // full disk or closed pipe could go unnoticed.
    context.out.flush();
    if (context.out.fail()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
    // Limits come last, so the results, chart and page are already out when a crossed limit
    // changes the exit code.
    const std::vector<std::string> crossed = CrossedLimits(recordings, options.limits);
    for (const std::string& line : crossed) {
        context.err << "zelk-radar: limit crossed: " << line << "\n";
    }
    return crossed.empty() ? kExitDone : kExitLimitCrossed;
}

} // namespace zelk::cli
