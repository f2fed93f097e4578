/*
 * Works out and draws the labels along one axis strip of the chart. The setters store range, wrap,
 * font and layout and raise m_nRevision, SetRect only when the rectangle differs. DrawLabels then
 * goes through the label indexes, taking the box and alignment from GetLabelPlacement and the text
 * from GetLabelText, which prefers a custom label and otherwise computes a number from the range.
 */
#include "chart/WaveCoordinate.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <cmath>

#include "WaveText.h"
#include "chart/WaveTypes.h"

namespace {

// The label face of the chart is a Chinese serif face; Linux desktops rarely carry it, so the
// font lists the CJK faces that Debian ships as fallbacks behind it.
const QStringList& CjkFallbacks() {
    static const QStringList faces = {"SimSun",
                                      "NSimSun",
                                      "Noto Serif CJK SC",
                                      "Noto Sans CJK SC",
                                      "WenQuanYi Micro Hei",
                                      "WenQuanYi Zen Hei",
                                      "AR PL UMing CN"};
    return faces;
}

} // namespace

QFont CWaveCoordinate::MakeLabelFont(int tenthsOfPoint, const QString& face) {
    QFont font;
    QStringList families{face};
    for (const QString& fallback : CjkFallbacks()) {
        // The requested face already leads the list, so it is not added a second time.
        if (fallback != face) {
            families.append(fallback);
        }
    }
    font.setFamilies(families);
    // Sizes are in tenths of a point, so 80 means 8 pt. Zero or less keeps the default size of
    // QFont.
    if (tenthsOfPoint > 0) {
        font.setPointSizeF(tenthsOfPoint / 10.0);
    }
    return font;
}

CWaveCoordinate::CWaveCoordinate() : m_font(MakeLabelFont(80, QStringLiteral("宋体"))) {
    // Without an application object there is no palette to ask, and the text colour keeps its
    // initial value.
    if (qGuiApp) {
        m_crText = wave::RefFromColor(QGuiApplication::palette().color(QPalette::WindowText));
    }
}

// Copies the labels out of the pointer array and skips null entries. A null array removes the
// custom labels, so the computed numbers show again.
void CWaveCoordinate::SetCustomLabels(const CPtrArrayCtrl* labels) {
    ++m_nRevision;
    m_labels.clear();
    if (!labels) {
        return;
    }
    for (int i = 0; i < labels->GetCount(); ++i) {
        if (const auto* label = static_cast<const WaveLabel*>(labels->GetAt(i))) {
            m_labels.push_back(*label);
        }
    }
}

void CWaveCoordinate::SetCustomLabels(const std::vector<WaveLabel>& labels) {
    ++m_nRevision;
    m_labels = labels;
}

void CWaveCoordinate::SetRange(double minValue, double maxValue) {
    ++m_nRevision;
    m_dMin = minValue;
    m_dMax = maxValue;
}

// A period of zero or less turns wrapping off, which is how ApplyDistanceChartConfig uses it with
// -1.
void CWaveCoordinate::SetWrap(double low, double high, double period) {
    ++m_nRevision;
    m_dWrapLow = low;
    m_dWrapHigh = high;
    m_dWrapPeriod = period;
}

void CWaveCoordinate::SetLabelCount(int n) {
    ++m_nRevision;
    m_nLabelCount = n;
}

void CWaveCoordinate::SetLabelFont(int tenthsOfPoint, const QString& face) {
    ++m_nRevision;
    m_font = MakeLabelFont(tenthsOfPoint, face);
}

void CWaveCoordinate::SetTextColor(COLORREF colour) {
    ++m_nRevision;
    m_crText = colour;
}

void CWaveCoordinate::SetMargin(int pixels) {
    ++m_nRevision;
    m_nMargin = pixels;
}

void CWaveCoordinate::SetDecimals(int decimals) {
    ++m_nRevision;
    m_nDecimals = decimals;
}

void CWaveCoordinate::SetOrientation(BOOL vertical, BOOL afterPlot) {
    ++m_nRevision;
    m_bVertical = vertical ? 1 : 0;
    m_bAfterPlot = afterPlot ? 1 : 0;
}

void CWaveCoordinate::SetRect(const RECT& rect) {
    // Every layout sets the rectangle again; only a different one changes the labels.
    if (!(rect == m_rect)) {
        m_rect = rect;
        ++m_nRevision;
    }
}

double CWaveCoordinate::Step() const {
    // A single label has no neighbour to step to; it shows the first value.
    if (m_nLabelCount <= 1) {
        return 0.0;
    }
    // The labels include both ends of the range, so there is one step fewer than labels: 0 to 600
    // with 5 labels gives 150.
    return (m_dMax - m_dMin) / (m_nLabelCount - 1);
}

int CWaveCoordinate::GetEffectiveDecimals() const {
    // A negative setting means that the number of decimals is derived from the step.
    if (m_nDecimals >= 0) {
        return m_nDecimals;
    }
    // With one label the step (span / 0) is infinite or undefined, which adds no decimals.
    if (m_nLabelCount == 1) {
        return 0;
    }
    int d = 0;
    double x = Step();
    // Counts the shifts by ten until the step reaches 1: a step of 0.25 becomes 2.5 after one, so
    // d is 1. The limit of 10 ends the loop for a step of zero.
    while (d < 10 && std::fabs(x) < 1.0) {
        x *= 10.0;
        ++d;
    }
    return d;
}

// Brings a value outside the wrap bounds back by whole periods. With bounds 0 and 360 and a period
// of 360, 450 becomes 90, and -90 is left alone by the truncation and then raised to 270. A value
// on a bound stays, so 360 does not turn into 0.
double CWaveCoordinate::WrapValue(double v) const {
    if (!(m_dWrapPeriod > 0.0)) {
        return v;
    }
    const double lo = m_dWrapLow - 1e-16;
    const double hi = m_dWrapHigh + 1e-16;
    if (v >= lo && v <= hi) {
        return v;
    }
    v -= std::trunc(v / m_dWrapPeriod) * m_dWrapPeriod;
    if (v < lo) {
        v += m_dWrapPeriod;
    } else if (v > hi) {
        v -= m_dWrapPeriod;
    }
    return v;
}

QString CWaveCoordinate::GetLabelText(int i) const {
    const double st = Step();
    const int d = GetEffectiveDecimals();
    for (const WaveLabel& label : m_labels) {
        // The first label with a matching index wins. Indexes without a custom label fall through
        // to the computed number.
        if (label.nIndex == i) {
            return label.strText;
        }
    }
    // Boxes on a vertical strip run from the top down while values grow upwards, so the order is
    // reversed: with 5 labels over 0 to 600, index 0 shows 600. Custom labels are matched by i
    // itself and are not reversed.
    const int position = m_bVertical ? m_nLabelCount - 1 - i : i;
    double v = m_dMin + position * st;
    const double p = std::pow(10.0, d);
    v = std::round(v * p) / p;
    return wave::FormatFixed(WrapValue(v), d);
}

void CWaveCoordinate::GetLabelPlacement(int i, RECT* rect, unsigned* format) const {
    RECT box = m_rect;
    // The labels keep their margin from the edge that faces the plot.
    if (!m_bVertical && m_bAfterPlot) {
        box.top += m_nMargin;
    } else if (!m_bVertical) {
        box.bottom -= m_nMargin;
    } else if (m_bAfterPlot) {
        box.left += m_nMargin;
    } else {
        box.right -= m_nMargin;
    }
    const int n = m_nLabelCount;
    const int length = m_bVertical ? m_rect.Height() : m_rect.Width();
    // Distance between label centres. A single label gets 0, and so a box of no length at the
    // start of the strip.
    const double s = n > 1 ? double(length) / (n - 1) : 0.0;
    const bool first = i == 0;
    const bool last = !first && i == n - 1;
    // Inner labels are centred on their position, while the two end labels get a full step inside
    // the strip. For a length of 400 and 5 labels, label 0 spans 0 to 100, label 1 spans 50 to 150
    // and label 4 spans 300 to 400.
    double from = (i - 0.5) * s;
    double to = (i + 0.5) * s;
    if (first) {
        from = 0.0;
        to = s;
    } else if (last) {
        from = (i - 1) * s;
        to = i * s;
    }
    const int start = m_bVertical ? m_rect.top : m_rect.left;
    (m_bVertical ? box.top : box.left) = start + int(std::round(from));
    (m_bVertical ? box.bottom : box.right) = start + int(std::round(to));
    *rect = box;

    // The row is chosen by m_bAfterPlot and the column by which: first, last, then inner labels.
    // Both tables must keep this order.
    static constexpr unsigned kHorizontal[2][3] = {{0x8028, 0x802A, 0x8029}, {0x8020, 0x8022, 0x8021}};
    static constexpr unsigned kVertical[2][3] = {{0x8022, 0x802A, 0x8026}, {0x8020, 0x8028, 0x8024}};
    const int which = first ? 0 : (last ? 1 : 2);
    *format = (m_bVertical ? kVertical : kHorizontal)[m_bAfterPlot ? 1 : 0][which];
}

void CWaveCoordinate::DrawLabels(QPainter& painter) const {
    for (int i = 0; i < m_nLabelCount; ++i) {
        RECT box;
        unsigned format = 0;
        GetLabelPlacement(i, &box, &format);
        wave::DrawTextInRect(painter, box, format, GetLabelText(i));
    }
}
