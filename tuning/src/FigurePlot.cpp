/*
 * Lays out a chart of stacked panels once and renders it either as SVG markup or as a PNG picture.
 * FigurePlotSvg and FigurePlotPng each set up a canvas for the height HeightOf gives and hand it
 * to DrawPlot, which moves a running top down the page and calls DrawPanel for each panel. The
 * panels share one x scale, while each gets its own y scale. The layout reaches the canvas through
 * IPlotCanvas alone, so a change of position or colour shows in both outputs. Shapes are painted
 * in call order, so a later one covers an earlier one.
 */
#include "tuning/FigurePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PlotFont.h"
#include "PngEncoder.h"

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kInk{0x22, 0x2B, 0x36};
constexpr Rgb kAxis{0x55, 0x5F, 0x6B};
constexpr Rgb kGrid{0xDD, 0xE2, 0xE8};
constexpr Rgb kPoint{0x1F, 0x6F, 0xD6};
constexpr Rgb kLine{0xF5, 0x8A, 0x1F};
constexpr Rgb kMissed{0xC0, 0x39, 0x2B};

// CSvgCanvas::Text indexes its list of names with these values, so the order here and there must
// agree.
enum class Anchor { Start, Middle, End };

// What the layout draws with; one drawing for the SVG and the PNG alike. y of a text is its
// baseline.
class IPlotCanvas {
public:
    virtual ~IPlotCanvas() = default;
    virtual void Line(double x1, double y1, double x2, double y2, Rgb colour, int width) = 0;
    virtual void Dot(double x, double y, Rgb colour) = 0;
    virtual void Cross(double x, double y, Rgb colour) = 0;
    virtual void Text(double x, double y, const std::string& text, Anchor anchor, bool large, Rgb colour) = 0;
};

constexpr int kWidth = 960;
constexpr int kLeft = 84;
constexpr int kRight = 28;
constexpr int kTop = 48;
constexpr int kPanelTitle = 26;
constexpr int kPanelHeight = 150;
constexpr int kTickRow = 26;
constexpr int kPanelGap = 12;
constexpr int kNoteRow = 22;
// 26 + 150 + 26 + 12 = 214 pixels from the top of one panel to the top of the next.
constexpr int kPanelStep = kPanelTitle + kPanelHeight + kTickRow + kPanelGap;

// Has to reserve the rows DrawPlot walks through: the panels, one row for the x label and one for
// each note. One panel and one note give 48 + 214 + 44 + 12 = 318; the note's baseline is then at
// 288.
int HeightOf(const FigurePlot& plot) {
    return kTop + int(plot.panels.size()) * kPanelStep + kNoteRow * (1 + int(plot.notes.size())) + 12;
}

// Steps of 1, 2 or 5 times a power of ten, about four of them up to top.
double TickStep(double top) {
    // top must be above 0 for the logarithm. For 0.55, raw is 0.1375 and power 0.1; 1 x 0.1 is too
    // small, so the step is 0.2.
    const double raw = top / 4.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    // Reached when raw is more than 5 times power: a raw of 7 gives a step of 10.
    return 10.0 * power;
}

std::string TickText(double value, double step) {
    // As many decimals as the step needs: 0.2 gives 1, 0.05 gives 2. The 1e-9 keeps a step such as
    // 0.1 from being rounded up to one decimal too many when its logarithm comes out slightly off.
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// Maps x values to pixels between the left and right margins. hi must differ from lo, as At
// divides by their difference; XScaleOf sees to that with its padding.
struct XScale {
    double lo = 0.0;
    double hi = 1.0;
    double At(double x) const { return kLeft + (x - lo) / (hi - lo) * double(kWidth - kLeft - kRight); }
};

// The range comes from the ticks and the points of all panels, so equal x values line up from
// panel to panel. The x values of panel.line and panel.missed do not widen it.
XScale XScaleOf(const FigurePlot& plot) {
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
    const auto take = [&](double x) {
        lo = any ? std::min(lo, x) : x;
        hi = any ? std::max(hi, x) : x;
        any = true;
    };
    for (const auto& tick : plot.xTicks) {
        take(tick.first);
    }
    for (const PlotPanel& panel : plot.panels) {
        for (const PlotPoint& p : panel.points) {
            take(p.x);
        }
    }
    // The padding is never 0, even without a spread. A single x of 2 gets 1 on each side, so the
    // scale runs from 1 to 3; with no x at all it runs from -0.5 to 0.5.
    const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(std::fabs(lo) * 0.5, 0.5);
    return XScale{lo - pad, hi + pad};
}

void DrawPanel(IPlotCanvas& canvas, const FigurePlot& plot, const PlotPanel& panel, const XScale& xs, int top) {
    canvas.Text(kLeft, top + 18, panel.title, Anchor::Start, false, kInk);
    const int plotTop = top + kPanelTitle;
    const int plotBottom = plotTop + kPanelHeight;
    double yMax = 0.0;
    for (const PlotPoint& p : panel.points) {
        yMax = std::max(yMax, p.y);
    }
    for (const PlotPoint& p : panel.line) {
        yMax = std::max(yMax, p.y);
    }
    // A tenth of headroom keeps the highest value below the top grid line. A panel without a value
    // above 0 is scaled to 1, because TickStep cannot take 0.
    const double step = TickStep(yMax > 0.0 ? yMax * 1.1 : 1.0);
    // Rounded up to a whole number of steps so that the top edge is a tick: a maximum of 0.5
    // becomes 0.55, the step 0.2 and yTop 0.6.
    const double yTop = step * std::ceil((yMax > 0.0 ? yMax * 1.1 : 1.0) / step);
    // Below zero only for a signed figure; the panels here are all 0 or more.
    const auto yAt = [&](double y) { return plotBottom - std::clamp(y / yTop, 0.0, 1.0) * (kPanelHeight - 14); };
    // Adding up steps gathers rounding errors; the small tolerance keeps the top grid line from
    // being lost to them. The first y is exactly 0, so the comparison that picks the axis colour
    // is reliable.
    for (double y = 0.0; y <= yTop + step * 1e-6; y += step) {
        canvas.Line(kLeft, yAt(y), kWidth - kRight, yAt(y), y == 0.0 ? kAxis : kGrid, 1);
        canvas.Text(kLeft - 8, yAt(y) + 5, TickText(y, step), Anchor::End, false, kAxis);
    }
    canvas.Line(kLeft, plotTop, kLeft, plotBottom, kAxis, 1);
    for (const auto& [x, label] : plot.xTicks) {
        canvas.Line(xs.At(x), plotBottom, xs.At(x), plotBottom + 5, kAxis, 1);
        canvas.Text(xs.At(x), plotBottom + 21, label, Anchor::Middle, false, kAxis);
    }
    // Starts at 1 because each segment joins a point to the one before it; a line of one point
    // shows just its cross.
    for (std::size_t i = 1; i < panel.line.size(); ++i) {
        canvas.Line(xs.At(panel.line[i - 1].x), yAt(panel.line[i - 1].y), xs.At(panel.line[i].x), yAt(panel.line[i].y),
                    kLine, 2);
    }
    for (const PlotPoint& p : panel.line) {
        canvas.Cross(xs.At(p.x), yAt(p.y), kLine);
    }
    for (const PlotPoint& p : panel.points) {
        canvas.Dot(xs.At(p.x), yAt(p.y), kPoint);
    }
    for (double x : panel.missed) {
        // A missed value has no y, so its cross sits at a fixed height in the strip above full
        // scale, spanning plotTop + 2 to plotTop + 10.
        canvas.Cross(xs.At(x), plotTop + 6, kMissed);
    }
}

void DrawPlot(IPlotCanvas& canvas, const FigurePlot& plot) {
    canvas.Text(kLeft, 30, plot.title, Anchor::Start, true, kInk);
    const XScale xs = XScaleOf(plot);
    int top = kTop;
    for (const PlotPanel& panel : plot.panels) {
        DrawPanel(canvas, plot, panel, xs, top);
        top += kPanelStep;
    }
    // Here top is where a further panel would begin, so the x label lands under the last panel and
    // the notes follow row by row.
    canvas.Text((kLeft + kWidth - kRight) / 2.0, top + 4, plot.xLabel, Anchor::Middle, false, kInk);
    for (const std::string& note : plot.notes) {
        top += kNoteRow;
        canvas.Text(kLeft, top + 4, note, Anchor::Start, false, kAxis);
    }
}


std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

std::string Colour(Rgb c) {
    char text[16];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// Collects the elements as markup in text; FigurePlotSvg puts the opening tag and background in
// before drawing and closes the document afterwards.
class CSvgCanvas : public IPlotCanvas {
public:
    std::string text;

    void Line(double x1, double y1, double x2, double y2, Rgb colour, int width) override {
        text += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
                Number(y2) + "\" stroke=\"" + Colour(colour) + "\" stroke-width=\"" + std::to_string(width) + "\"/>\n";
    }
    void Dot(double x, double y, Rgb colour) override {
        text += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"4\" fill=\"" + Colour(colour) + "\"/>\n";
    }
    void Cross(double x, double y, Rgb colour) override {
        Line(x - 4, y - 4, x + 4, y + 4, colour, 2);
        Line(x - 4, y + 4, x + 4, y - 4, colour, 2);
    }
    void Text(double x, double y, const std::string& s, Anchor anchor, bool large, Rgb colour) override {
        static const char* const kAnchors[] = {"start", "middle", "end"};
        text += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + kAnchors[int(anchor)] +
                "\" font-size=\"" + (large ? "20" : "14") + "\" fill=\"" + Colour(colour) + "\">" + MarkupEscaped(s) +
                "</text>\n";
    }
};

// Paints into a buffer of three bytes per pixel, rows from top to bottom, that starts out white.
// This is the layout EncodePngRgb expects.
class CRasterCanvas : public IPlotCanvas {
public:
    CRasterCanvas(int width, int height)
        : m_width(width), m_height(height), m_rgb(std::size_t(width) * std::size_t(height) * 3, 0xFF) {}
    const std::vector<std::uint8_t>& Rgb24() const { return m_rgb; }

    void Line(double x1, double y1, double x2, double y2, Rgb colour, int width) override {
        // One step per pixel along the longer axis, so neighbouring samples are at most about a
        // pixel apart and the line has no gaps. From (0,0) to (10,4) it takes 10 steps, y growing
        // by 0.4 each time.
        const double length = std::max(std::fabs(x2 - x1), std::fabs(y2 - y1));
        // At least one step, since a line of no length would otherwise divide by 0 below.
        const int steps = std::max(1, int(std::ceil(length)));
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            Square(int(std::lround(x1 + (x2 - x1) * t)), int(std::lround(y1 + (y2 - y1) * t)), width, colour);
        }
    }
    void Dot(double x, double y, Rgb colour) override {
        const int cx = int(std::lround(x));
        const int cy = int(std::lround(y));
        for (int dy = -4; dy <= 4; ++dy) {
            for (int dx = -4; dx <= 4; ++dx) {
                if (dx * dx + dy * dy <= 16) {
                    Put(cx + dx, cy + dy, colour);
                }
            }
        }
    }
    void Cross(double x, double y, Rgb colour) override {
        Line(x - 4, y - 4, x + 4, y + 4, colour, 2);
        Line(x - 4, y + 4, x + 4, y - 4, colour, 2);
    }
    void Text(double x, double y, const std::string& s, Anchor anchor, bool large, Rgb colour) override {
        const int scale = large ? 3 : 2;
        // Every byte takes a cell of 6 font pixels, so a small "0.500" is 5 x 6 x 2 = 60 pixels
        // wide. The anchor then shifts the left edge by half or all of that.
        const int width = int(s.size()) * kGlyphCellWidth * scale;
        int left = int(std::lround(x));
        if (anchor == Anchor::Middle) {
            left -= width / 2;
        } else if (anchor == Anchor::End) {
            left -= width;
        }
        // y is the baseline: the glyph's seven rows end just above it.
        const int top = int(std::lround(y)) - kGlyphHeight * scale;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const std::uint8_t* glyph = PlotGlyph(s[i]);
            for (int row = 0; row < kGlyphHeight; ++row) {
                for (int col = 0; col < kGlyphWidth; ++col) {
                    if (glyph[row] & (0x10 >> col)) {
                        Block(left + (int(i) * kGlyphCellWidth + col) * scale, top + row * scale, scale, colour);
                    }
                }
            }
        }
    }

private:
    // Every pixel goes through this bounds check, so shapes and texts reaching over the edge are
    // cut off rather than written outside the buffer.
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
            return;
        }
        std::uint8_t* p = &m_rgb[(std::size_t(y) * std::size_t(m_width) + std::size_t(x)) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void Block(int x, int y, int size, Rgb c) {
        for (int dy = 0; dy < size; ++dy) {
            for (int dx = 0; dx < size; ++dx) {
                Put(x + dx, y + dy, c);
            }
        }
    }
    // An even width cannot be centred and extends right and down: width 2 covers cx and cx + 1.
    void Square(int cx, int cy, int width, Rgb c) { Block(cx - (width - 1) / 2, cy - (width - 1) / 2, width, c); }

    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_rgb;
};

} // namespace

// Fits element text and attributes in double quotes; an apostrophe passes unchanged.
std::string MarkupEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Control characters have no place in markup text.
            out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

std::string FigurePlotSvg(const FigurePlot& plot) {
    CSvgCanvas canvas;
    const int height = HeightOf(plot);
    // The white rectangle comes first so that everything drawn later lies on top of it.
    canvas.text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                  std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " + std::to_string(height) +
                  "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    DrawPlot(canvas, plot);
    return canvas.text + "</svg>\n";
}

std::vector<std::uint8_t> FigurePlotPng(const FigurePlot& plot) {
    CRasterCanvas canvas(kWidth, HeightOf(plot));
    DrawPlot(canvas, plot);
    return EncodePngRgb(kWidth, HeightOf(plot), canvas.Rgb24());
}
