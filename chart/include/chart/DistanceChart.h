#pragma once
// The distance history of the main window and the look of its distance chart: the last 15 seconds
// of reported distances as one red polyline over the plot picture, value axes 0 .. 800 cm on both
// sides and the time labels "T0-15" .. "T0" below.
#include <cstdint>
#include <span>
#include <vector>

#include "chart/DistanceHistory.h"
#include "imaging/GdiplusHelpers.h"

class CWaveBuffer;
class CWaveWnd;

// One report's copy of the distance history, oldest first, with the history's generation it was
// taken in (CDistanceHistory::LastCopyGeneration).
struct DistanceHistoryCopy {
    std::span<const std::int32_t> samples;
    std::uint64_t generation = 0;
};

// Hands a copy of the distance history to curve 0 of chart and marks a repaint pending. True when
// none was pending: the caller then makes the UI thread call CWaveWnd::UpdateIfRepaintPending (the
// main window does it from the state message it posts for every report anyway), so reports faster
// than the screen cost no extra paints. A copy taken before the chart's last display reset is
// refused and asks for nothing (false), and so does a copy that leaves the curve's samples as they
// were (the chart would look the same). Any thread: the curve buffer takes its own lock.
bool ShowDistanceHistory(CWaveWnd& chart, const DistanceHistoryCopy& copy);

// The plot pictures of the program's resources (type "PNG"): 198, and the same with English axis
// captions for the English captions.
inline constexpr int kPlotPicture = 198;
inline constexpr int kPlotPictureEnglish = 298;

// The plot picture numbered number, or null when it is missing or does not decode. The caller owns
// it (Gdiplus_DeleteBitmap).
GpBitmap* LoadDistancePlotPicture(int number);

// What the main window's display reset varies.
struct DistanceChartSettings {
    double scale = 1.0;                    // display scale of the main window (1.0 at design size)
    int historyLength = 300;               // samples across the chart (below 1 counts as 1)
    int maxDistance = 800;                 // top of the distance axis in cm
    const GpBitmap* plotPicture = nullptr; // the plot picture; the chart keeps its own copy
};

// Configures chart as the main window's distance chart and restarts curve 0 as a flat line of
// zeros across the whole window; when history is not null, the history restarts with
// settings.historyLength zeros in the same step. Ends with the chart taking its current size and
// re-creating its layers. UI thread.
void ApplyDistanceChartConfig(CWaveWnd& chart, const DistanceChartSettings& settings,
                              CDistanceHistory* history);
