#pragma once
// A distance chart configured as the main window's display reset does, and small helpers to read
// what it put on the screen.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <vector>

#include "chart/DistanceChart.h"
#include "chart/WaveWnd.h"
#include "imaging/GdiplusQt.h"

namespace chart_test {

struct BitmapDeleter {
    void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

// A stand-in plot picture of the real one's size: blue left half, green right half.
inline BitmapPtr MakeTwoColourPicture(int width = 1156, int height = 500) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(0, 0, 255));
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(0, 255, 0));
    painter.end();
    return BitmapPtr(Gdiplus_BitmapFromImage(image));
}

// A chart of width x height configured by the display reset's steps.
struct DistanceChart {
    CWaveWnd chart;
    CDistanceHistory history;
    std::vector<std::int32_t> copy; // the reader's copy of the history

    void Configure(int width, int height, double scale = 1.0, int historyLength = 300,
                   const GpBitmap* picture = nullptr) {
        chart.resize(width, height);
        ApplyDistanceChartConfig(chart, DistanceChartSettings{scale, historyLength, 800, picture}, &history);
    }
    // One report as the reader hands it over: pushed into the history, the copy with its
    // generation to the chart. True when it asked for a repaint (none was pending).
    bool Report(std::int32_t distance) {
        return history.Push(distance, copy) &&
               ShowDistanceHistory(chart, {copy, history.LastCopyGeneration()});
    }
    // The same distance reported count times.
    void PushConstant(int distance, int count) {
        for (int i = 0; i < count; ++i) {
            Report(distance);
        }
    }
    // What a paint puts on the screen.
    QImage Screen() { return chart.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// Runs the event loop until done() or about two seconds have passed.
inline bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

inline constexpr QRgb kRed = 0xFFFF0000u;
inline constexpr QRgb kWhite = 0xFFFFFFFFu;
inline constexpr QRgb kBlue = 0xFF0000FFu;
inline constexpr QRgb kGreen = 0xFF00FF00u;

} // namespace chart_test
