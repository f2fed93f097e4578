#pragma once
// The distance history of the main window and the look of its distance chart: the last 15 seconds
// of reported distances as one red polyline over the plot picture, value axes 0 .. 800 cm on both
// sides and the time labels "T0-15" .. "T0" below.
#include <cstdint>
#include <vector>

#include "common/Threads.h"
#include "imaging/GdiplusHelpers.h"

class CWaveBuffer;
class CWaveWnd;

// Reports kept in the history: 15000 / period for a period of 1 .. 15000 ms (300 at 50 ms, 150
// at 100 ms). A period of 0 or less counts as the module's default 50 ms; a longer period than
// 15 s keeps one report.
int DistanceHistoryLength(int reportTimeMs);

// The distance history, oldest first. Reset runs on the UI thread; Push on the reader thread.
class CDistanceHistory {
public:
    CDistanceHistory() = default;
    CDistanceHistory(const CDistanceHistory&) = delete;
    CDistanceHistory& operator=(const CDistanceHistory&) = delete;

    // Re-allocates length entries, all 0 (a negative length counts as 0). When curve is not null
    // its samples are zeroed in the same step, so no report pushed meanwhile can leave the
    // previous curve in the chart.
    void Reset(int length, CWaveBuffer* curve = nullptr);
    // Shifts the history one place towards the oldest end, stores distance as the newest entry,
    // hands the whole history to curve 0 of chart (when not null) and asks it to repaint.
    void Push(std::int32_t distance, CWaveWnd* chart);
    int GetLength() const;
    // A copy of the history, oldest first.
    std::vector<std::int32_t> Snapshot() const;

private:
    mutable CBaseLock m_lock;
    std::vector<std::int32_t> m_history;
};

// The plot picture of the program's resources (type "PNG", number 198), or null when it is missing
// or does not decode. The caller owns it (Gdiplus_DeleteBitmap).
GpBitmap* LoadDistancePlotPicture();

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
