#include "chart/DistanceChart.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "chart/WaveWnd.h"

bool ShowDistanceHistory(CWaveWnd& chart, const DistanceHistoryCopy& copy) {
    if (copy.samples.empty()) {
        return false;
    }
    // The chart always has at least one curve slot in use, so curve 0 takes the history.
    bool changed = false;
    if (!chart.GetCurveBuffer(0)->AppendSamples(copy.samples.data(), int(copy.samples.size()),
                                                copy.generation, &changed)) {
        return false;
    }
    // A report that leaves the curve as it is (a flat line going on: an empty room, someone
    // standing still) would repaint the same picture: no repaint is asked for.
    if (!changed) {
        return false;
    }
    return chart.MarkRepaintPending();
}

GpBitmap* LoadDistancePlotPicture(int number) {
    GpBitmap* picture = Gdiplus_LoadBitmapFromResourceA(nullptr, "PNG", number);
    if (!Gdiplus_BitmapOK(picture)) {
        Gdiplus_DeleteBitmap(picture);
        return nullptr;
    }
    return picture;
}

namespace {

int Scaled(double base, double scale) {
    return int(std::trunc(base * scale));
}

void ConfigureLabels(CWaveWnd& chart, double scale) {
    const int fontTenths = Scaled(10.0, scale) * 10;
    const QString face = QStringLiteral("宋体");
    for (const int strip : {AxisTop, AxisBottom, AxisLeft, AxisRight}) {
        const bool time = strip == AxisTop || strip == AxisBottom;
        CWaveCoordinate* axis = chart.GetAxis(strip);
        axis->SetLabelFont(fontTenths, face);
        axis->SetTextColor(0xE8A200);
        axis->SetMargin(Scaled(time ? 5.0 : 2.0, scale));
        axis->SetDecimals(0);
    }
}

void ConfigureTimeLabels(CWaveWnd& chart) {
    std::vector<WaveLabel> labels;
    int position = 0;
    for (int seconds = 15; seconds > 0; seconds -= 5) {
        labels.push_back(WaveLabel{position++, QString::asprintf("T0-%d", seconds)});
    }
    labels.push_back(WaveLabel{position, QStringLiteral("T0")});
    for (const int strip : {AxisTop, AxisBottom}) {
        chart.GetAxis(strip)->SetLabelCount(int(labels.size()));
        chart.GetAxis(strip)->SetCustomLabels(labels);
    }
}

} // namespace

void ApplyDistanceChartConfig(CWaveWnd& chart, const DistanceChartSettings& settings,
                              CDistanceHistory* history) {
    const double s = settings.scale;
    const int length = std::max(settings.historyLength, 1);
    chart.SetCurveCount(1);
    chart.SetSmoothCurve(0);
    chart.SetBackColor(0xFFFFFF);
    chart.SetPlotBackground(1, 1, 0xFFFFFFFF);
    chart.SetPlotImage(settings.plotPicture);
    chart.SetCurveWidth(4);
    chart.ShowGrid(0);
    chart.SetGridStyle(16, 1, 0xFF007F40, 0xFFFF0000);
    chart.SetCurveColor(0, 0x0000FF);
    chart.SetSampleType(SampleInt32);
    chart.SetValueRange(0, settings.maxDistance);
    chart.Redraw();
    chart.SetWindowLength(length);
    // Sample type and window length keep the samples when their byte size is unchanged (a resize,
    // or a new run at the same period), so the curve is zeroed here, after both: every reset
    // starts the chart from the flat history of zeros.
    // The history is reset first and the curve is cleared with its new generation: a report the
    // reader copied before the reset is then refused by the curve, whenever it arrives.
    const std::uint64_t generation = history ? history->Reset(length) : 0;
    chart.GetCurveBuffer(0)->ClearSamples(generation);
    chart.SetWholeWindowsOnly(0);
    chart.ShowCounter(0);
    chart.ShowAxis(AxisLeft, 1, Scaled(50.0, s));
    chart.ShowAxis(AxisRight, 1, Scaled(50.0, s));
    chart.ShowAxis(AxisBottom, 1, Scaled(24.0, s));
    ConfigureLabels(chart, s);
    chart.SetXRange(15.0, 0.0);
    ConfigureTimeLabels(chart);
    for (const int strip : {AxisLeft, AxisRight}) {
        chart.GetAxis(strip)->SetLabelCount(5);
        chart.GetAxis(strip)->SetRange(0, settings.maxDistance);
    }
    chart.GetAxis(AxisLeft)->SetWrap(0, settings.maxDistance, -1);
    chart.EnableMouseZoom(0, 0);
    chart.EnableMouseDrag(0, 0);
    chart.setAccessibleName(QStringLiteral("Distance chart"));
    chart.TakeClientSize();
    chart.EnsureToolTip();
    chart.RecreateBuffers();
}
