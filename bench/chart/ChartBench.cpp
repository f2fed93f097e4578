// Cost of one chart paint (front composition plus the copy to the screen) and of one distance
// report pushed into the history, on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chart/DistanceChart.h"
#include "chart/WaveWnd.h"
#include "imaging/GdiplusQt.h"

namespace {

struct BitmapDeleter {
    void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
};

// A plot picture of the real one's size with some structure to scale.
std::unique_ptr<GpBitmap, BitmapDeleter> MakePicture() {
    QImage image(1156, 500, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(120, 170, 255), 3));
    for (int x = 385; x < 1156; x += 385) {
        painter.drawLine(x, 0, x, 500);
    }
    painter.end();
    return std::unique_ptr<GpBitmap, BitmapDeleter>(Gdiplus_BitmapFromImage(image));
}

// A walking target: distances that change every report, so every paint draws a new curve.
std::int32_t Distance(long long report) {
    return std::int32_t(400 + 300 * std::sin(report * 0.05));
}

// One report as the reader hands it over: into the history, the copy with its generation to the
// chart.
void Report(CDistanceHistory& history, std::int32_t distance, CWaveWnd& chart) {
    static std::vector<std::int32_t> copy;
    if (history.Push(distance, copy)) {
        ShowDistanceHistory(chart, {copy, history.LastCopyGeneration()});
    }
}

void BM_Paint(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int samples = int(state.range(2));
    const auto picture = MakePicture();
    CWaveWnd chart;
    CDistanceHistory history;
    chart.resize(width, height);
    ApplyDistanceChartConfig(chart, DistanceChartSettings{1.0, samples, 800, picture.get()}, &history);
    long long report = 0;
    for (int i = 0; i < samples; ++i) {
        Report(history, Distance(report++), chart);
    }
    // The offscreen platform exposes no window, so each paint goes through render() into an
    // image of the window's size standing in for the screen: the paint event composes the
    // front layer and copies it there once, exactly as it does for the window.
    QImage screen(width, height, QImage::Format_RGB32);
    chart.render(&screen, QPoint(), QRegion(), QWidget::RenderFlags()); // also builds the background
    for (auto _ : state) {
        chart.render(&screen, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(screen.constBits());
    }
    QApplication::processEvents();
}
// History lengths from a 100 ms report period (150) to a 1 ms one (15000), at the design size of
// the chart and full screen. Qt may hand span filling to its thread pool, so the CPU time is the
// whole process's, not only the painting thread's.
BENCHMARK(BM_Paint)
    ->ArgsProduct({{1000}, {400}, {150, 300, 3000, 15000}})
    ->ArgsProduct({{1920}, {1080}, {150, 300, 3000, 15000}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_RenderFrameOnly(benchmark::State& state) {
    CWaveWnd chart;
    CDistanceHistory history;
    chart.resize(int(state.range(0)), int(state.range(1)));
    ApplyDistanceChartConfig(chart, DistanceChartSettings{1.0, int(state.range(2)), 800, nullptr}, &history);
    for (int i = 0; i < state.range(2); ++i) {
        Report(history, Distance(i), chart);
    }
    chart.RenderFrame();
    for (auto _ : state) {
        chart.RenderFrame();
    }
}
BENCHMARK(BM_RenderFrameOnly)
    ->Args({1000, 400, 300})
    ->Args({1920, 1080, 3000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_HistoryPush(benchmark::State& state) {
    CWaveWnd chart;
    CDistanceHistory history;
    chart.resize(1000, 400);
    ApplyDistanceChartConfig(chart, DistanceChartSettings{1.0, int(state.range(0)), 800, nullptr}, &history);
    long long report = 0;
    for (auto _ : state) {
        Report(history, Distance(report++), chart);
    }
    state.SetItemsProcessed(state.iterations());
    QApplication::processEvents();
}
BENCHMARK(BM_HistoryPush)->Arg(150)->Arg(300)->Arg(3000);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
