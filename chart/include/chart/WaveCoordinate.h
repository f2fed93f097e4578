#pragma once
// The labels of one axis strip of the chart: a fixed number of evenly spaced labels, each a number
// interpolated between a first and a last value, or a custom text for that label position.
#include <QColor>
#include <QFont>
#include <QString>
#include <vector>

#include "common/BaseTypes.h"
#include "common/Containers.h"

class QPainter;

// A custom label: the text that replaces label position nIndex.
struct WaveLabel {
    int nIndex = 0;
    QString strText;
};

class CWaveCoordinate {
public:
    CWaveCoordinate();
    virtual ~CWaveCoordinate() = default;
    CWaveCoordinate(const CWaveCoordinate&) = delete;
    CWaveCoordinate& operator=(const CWaveCoordinate&) = delete;

    // Draws all labels. The caller has set the label font, the text colour and a transparent
    // background on the painter.
    void DrawLabels(QPainter& painter) const;
    // Replaces the custom labels by copies of the WaveLabel* items of labels (null: none).
    void SetCustomLabels(const CPtrArrayCtrl* labels);
    // Replaces the custom labels by copies of labels.
    void SetCustomLabels(const std::vector<WaveLabel>& labels);
    // Value of label 0 (horizontal) or of the bottom label (vertical), and of the other end.
    void SetRange(double minValue, double maxValue);
    // Values outside low .. high are wrapped by period; a period of 0 or less switches it off.
    void SetWrap(double low, double high, double period);
    void SetLabelCount(int n);
    // Point font of tenthsOfPoint / 10 points; a missing face falls back to an installed CJK face.
    void SetLabelFont(int tenthsOfPoint, const QString& face);
    void SetTextColor(COLORREF colour);
    // Pixels between the strip's plot-side edge and the labels.
    void SetMargin(int pixels);
    // Decimals of numeric labels; negative means automatic.
    void SetDecimals(int decimals);
    // Set by the chart: labels stacked vertically, and the strip lying below/right of the plot.
    void SetOrientation(BOOL vertical, BOOL afterPlot);
    // Set by the chart's layout: the strip in client coordinates.
    void SetRect(const RECT& rect);
    // Counts the changes to anything the labels' drawing depends on, so the chart can tell that
    // its cached background shows outdated labels.
    unsigned GetRevision() const { return m_nRevision; }

    // Text of label i (0 .. n-1).
    QString GetLabelText(int i) const;
    // Rectangle and DrawText format of label i.
    void GetLabelPlacement(int i, RECT* rect, unsigned* format) const;
    // Decimals that numeric labels use (the automatic choice resolved).
    int GetEffectiveDecimals() const;

    double GetMin() const { return m_dMin; }
    double GetMax() const { return m_dMax; }
    int GetLabelCount() const { return m_nLabelCount; }
    const QFont& GetFont() const { return m_font; }
    COLORREF GetTextColor() const { return m_crText; }
    int GetMargin() const { return m_nMargin; }
    int GetDecimals() const { return m_nDecimals; }
    double GetWrapLow() const { return m_dWrapLow; }
    double GetWrapHigh() const { return m_dWrapHigh; }
    double GetWrapPeriod() const { return m_dWrapPeriod; }
    const RECT& GetRect() const { return m_rect; }
    BOOL IsVertical() const { return m_bVertical; }
    BOOL IsAfterPlot() const { return m_bAfterPlot; }
    int GetCustomLabelCount() const { return int(m_labels.size()); }

    // A label font of the given size and face, with CJK fallbacks behind the face.
    static QFont MakeLabelFont(int tenthsOfPoint, const QString& face);

private:
    double Step() const;
    double WrapValue(double v) const;

    BOOL m_bVertical = 0;
    BOOL m_bAfterPlot = 1;
    int m_nLabelCount = 5;
    double m_dMin = -32768.0;
    double m_dMax = 32768.0;
    double m_dWrapLow = 0.0;
    double m_dWrapHigh = 0.0;
    double m_dWrapPeriod = -1.0;
    RECT m_rect;
    QFont m_font;
    COLORREF m_crText = 0;
    int m_nMargin = 0;
    int m_nDecimals = -1;
    std::vector<WaveLabel> m_labels;
    unsigned m_nRevision = 0;
};
