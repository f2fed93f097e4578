/*
 * Builds the tuning report as one HTML string, with its style and its chart inside the page.
 * TuneReportHtml appends the sections in reading order and gets its table contents mostly from the
 * shared table functions, which TableHtml turns into markup. Names, paths and cell texts pass
 * through Html on the way in. The numbers given to the recordings in the first table return in the
 * event headings and, without a grouping, on the chart's axis.
 */
#include "cli/TuneReport.h"

#include "cli/TuneTables.h"

namespace zelk::cli {

namespace {

// Text that comes from files or paths has to pass through here, or a "<" or "&" in it would be
// read as markup.
std::string Html(const std::string& text) {
    return MarkupEscaped(text);
}

// Heads and cells are escaped here, so callers pass plain text; escaping it beforehand would show
// the entities on the page. The id is not escaped and has to be a plain word, as the callers' are.
std::string TableHtml(const TuneTable& table, const std::string& id) {
    std::string html = "<table id=\"" + id + "\">\n<tr>";
    for (const std::string& head : table.heads) {
        html += "<th>" + Html(head) + "</th>";
    }
    html += "</tr>\n";
    for (const auto& row : table.rows) {
        html += "<tr>";
        for (const std::string& cell : row) {
            html += "<td>" + Html(cell) + "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

// Goes into the style element as it stands, without escaping.
constexpr const char* kStyle = R"(body{font-family:sans-serif;margin:24px;color:#222b36}
h1{font-size:22px}h2{font-size:18px;margin-top:28px}h3{font-size:15px}
table{border-collapse:collapse;margin:8px 0}th,td{border:1px solid #c8d0da;padding:3px 8px;text-align:left;
vertical-align:top}th{background:#eef2f6}td:not(:first-child){font-variant-numeric:tabular-nums}
p.note{color:#555f6b;font-size:13px}
)";

} // namespace

// A null grouping leaves out the sweep section and makes the chart run over the recordings instead
// of the parameter's values.
std::string TuneReportHtml(const std::vector<TunedRecording>& recordings, const TuneGrouping* grouping) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Tuning report</title>\n<style>\n";
    html += kStyle;
    html += "</style>\n</head>\n<body>\n<h1>Tuning report: " + std::to_string(recordings.size()) + " recording" +
            (recordings.size() == 1 ? "" : "s") + "</h1>\n";

    html += "<h2>Recordings</h2>\n";
    TuneTable list;
    list.heads = {"#", "file", "frames", "times", "marks", "parameters"};
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const TunedRecording& r = recordings[i];
        // One column serves both cases: the count and file of the marks, or the reason there are
        // no figures.
        std::string marks = r.figures ? std::to_string(r.figures->marks) + " in " + r.marksPath : r.noFiguresWhy;
        if (r.figures && !r.figures->marksPastEnd.empty()) {
            marks += "; past the last frame, not counted: " + PastEndText(*r.figures);
        }
        list.rows.push_back({std::to_string(i + 1), r.path, std::to_string(r.frames), TimesText(r), marks,
                             ParametersText(r)});
    }
    html += TableHtml(list, "recordings");

    std::vector<std::string> unknown;
    const TuneTable differences = ParameterDifferenceTable(recordings, unknown);
    html += "<h2>Parameters that differ</h2>\n";
    if (!differences.rows.empty()) {
        html += TableHtml(differences, "parameters");
    } else {
        // An empty table has two meanings, told apart by the count of known records: with fewer
        // than two there was nothing to compare, otherwise no parameter differed.
        html += recordings.size() - unknown.size() < 2 ? "<p>Fewer than two recordings have their parameters known.</p>\n"
                                                       : "<p>The same in every recording.</p>\n";
    }
    if (!unknown.empty()) {
        std::string names;
        for (const std::string& name : unknown) {
            names += (names.empty() ? "" : ", ") + name;
        }
        html += "<p class=\"note\">Parameters not known for: " + Html(names) + "</p>\n";
    }

    if (grouping) {
        html += "<h2>Sweep of " + Html(grouping->parameter) + "</h2>\n";
        html += TableHtml(GroupingTable(*grouping), "sweep");
        if (!grouping->leftOut.empty()) {
            std::string names;
            for (const TunedRecording* r : grouping->leftOut) {
                names += (names.empty() ? "" : ", ") + r->name;
            }
            html += "<p class=\"note\">Left out (" + Html(grouping->parameter) + " not known): " + Html(names) + "</p>\n";
        }
    }

    html += "<h2>Figures</h2>\n" + TableHtml(FigureTable(recordings), "figures");
    html += "<p class=\"note\">Latencies have a resolution of one report period, plus the marker's reaction for "
            "marks made by hand. A clear after a missed detection is n/a.</p>\n";

    // The SVG is markup itself, so it must not go through Html.
    html += "<h2>Chart</h2>\n<figure id=\"chart\">\n" + FigurePlotSvg(TunePlot(recordings, grouping)) + "</figure>\n";

    html += "<h2>Events</h2>\n";
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const TunedRecording& r = recordings[i];
        html += "<h3>" + std::to_string(i + 1) + ": " + Html(r.name) + "</h3>\n";
        // The number in the id keeps it unique in the page: the second recording's table is
        // "events-2". A recording without figures keeps its heading and shows the reason.
        html += r.figures ? TableHtml(EventTable(r), "events-" + std::to_string(i + 1))
                          : "<p>No figures: " + Html(r.noFiguresWhy) + "</p>\n";
    }
    return html + "</body>\n</html>\n";
}

} // namespace zelk::cli
