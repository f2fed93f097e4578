#pragma once
// A chart of tuning figures for a report: one panel per figure, stacked, sharing the x axis (the
// recordings one by one, or the values of a parameter swept). Each panel shows the events' values
// as dots, what had no value (a missed detection) as a cross along its top, and optionally a
// line (the medians of a sweep). Drawn as SVG text or as a PNG picture; neither needs a window
// system, so the command line draws it too.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PlotPoint {
    double x = 0.0;
    double y = 0.0;
};

struct PlotPanel {
    std::string title;
    std::vector<PlotPoint> points;
    // x of each event without a value; drawn as a cross at the panel's top.
    std::vector<double> missed;
    // Joined in the order given.
    std::vector<PlotPoint> line;
};

struct FigurePlot {
    std::string title;
    std::string xLabel;
    // Where the x axis is labelled and with what; also its range.
    std::vector<std::pair<double, std::string>> xTicks;
    std::vector<PlotPanel> panels;
    // Lines of text under the panels (what the x positions stand for).
    std::vector<std::string> notes;
};

// text with & < > " as entities and control characters as '?', for XML and HTML alike.
std::string MarkupEscaped(const std::string& text);

// A whole SVG document (UTF-8); the texts are escaped.
std::string FigurePlotSvg(const FigurePlot& plot);
// The bytes of a PNG file of the same chart. Texts are drawn in a built-in font of printable
// ASCII; any other character shows as '?'.
std::vector<std::uint8_t> FigurePlotPng(const FigurePlot& plot);
