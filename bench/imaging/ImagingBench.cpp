// The image helpers on the chart's hot paths (scaling the plot picture, copying it into the
// background layer) and on loading and region building.
#include <QBuffer>
#include <QImage>
#include <benchmark/benchmark.h>
#include <vector>

#include "imaging/GdiplusHelpers.h"
#include "imaging/GdiplusQt.h"

namespace {

// A smooth picture with some transparency, like a plot background.
GpBitmap* Picture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        // Format_ARGB32 stores each pixel as one 32-bit QRgb, so a row can be filled through a
        // typed pointer.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Red and green wrap every 256 pixels. Alpha goes by 16-pixel blocks, one in three
            // transparent: at (0, 0) the sum is 0, so alpha is 0; at (16, 0) it is 1, so alpha is
            // 255.
            row[x] = qRgba(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF, (x / 16 + y / 16) % 3 ? 255 : 0);
        }
    }
    return Gdiplus_BitmapFromImage(image);
}

void BM_ResizeStretch(benchmark::State& state) {
    GpBitmap* plot = Picture(800, 600);
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    for (auto _ : state) {
        GpBitmap* scaled = Gdiplus_ResizeBitmap(plot, width, height, 0, 0);
        benchmark::DoNotOptimize(scaled);
        // Deleted within the timed loop, so the figure includes the release and memory does not
        // grow with the iteration count.
        Gdiplus_DeleteBitmap(scaled);
    }
    // Counts output pixels, 230,400 per pass at 640 x 360, so the two sizes compare per pixel.
    state.SetItemsProcessed(state.iterations() * width * height);
    Gdiplus_DeleteBitmap(plot);
}
// From the 800 x 600 source, the first size shrinks both sides and the second enlarges them, by 2
// and 1.5.
BENCHMARK(BM_ResizeStretch)->Args({640, 360})->Args({1600, 900})->Unit(benchmark::kMillisecond);

void BM_GetBitmapBuffer(benchmark::State& state) {
    GpBitmap* plot = Picture(1600, 900);
    // Allocated once and reused by each pass; rows are packed, hence the stride of 1600 * 4 = 6400
    // bytes below.
    std::vector<uint32_t> layer(1600 * 900);
    const RECT all{0, 0, 1600, 900};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Gdiplus_GetBitmapBuffer(plot, &all, GpPixelFormat32bppARGB, layer.data(), 1600 * 4));
    }
    state.SetBytesProcessed(state.iterations() * int64_t(layer.size()) * 4);
    Gdiplus_DeleteBitmap(plot);
}
BENCHMARK(BM_GetBitmapBuffer)->Unit(benchmark::kMillisecond);

void BM_CopyBitmap(benchmark::State& state) {
    GpBitmap* plot = Picture(1600, 900);
    for (auto _ : state) {
        GpBitmap* copy = Gdiplus_CopyBitmap(plot);
        benchmark::DoNotOptimize(copy);
        Gdiplus_DeleteBitmap(copy);
    }
    Gdiplus_DeleteBitmap(plot);
}
BENCHMARK(BM_CopyBitmap)->Unit(benchmark::kMillisecond);

void BM_LoadPngFromData(benchmark::State& state) {
    GpBitmap* picture = Picture(512, 512);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    Gdiplus_BitmapImage(picture)->save(&buffer, "png");
    for (auto _ : state) {
        GpBitmap* loaded = Gdiplus_LoadBitmapFromData(png.constData(), size_t(png.size()));
        benchmark::DoNotOptimize(loaded);
        Gdiplus_DeleteBitmap(loaded);
    }
    // Throughput is in compressed PNG bytes, not in the 512 * 512 * 4 bytes of decoded pixels.
    state.SetBytesProcessed(state.iterations() * png.size());
    Gdiplus_DeleteBitmap(picture);
}
BENCHMARK(BM_LoadPngFromData)->Unit(benchmark::kMillisecond);

// Region building: blocks of 16 pixels (few runs) and a checkerboard (one run per pixel pair).
void BM_CreateRgnFromBitmap(benchmark::State& state) {
    const bool checkerboard = state.range(0) != 0;
    QImage image(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            // In row 0 the blocks give 16 runs of 16 pixels, the first at x = 16; the checkerboard
            // gives 256 runs of one pixel, the first at x = 1.
            const bool on = checkerboard ? (x + y) % 2 != 0 : (x / 16 + y / 16) % 2 != 0;
            // Alpha is either 255 or 0, well to each side of the 128 passed below.
            image.setPixel(x, y, on ? 0xFF000000u : 0u);
        }
    }
    GpBitmap* bitmap = Gdiplus_BitmapFromImage(image);
    for (auto _ : state) {
        zelk::gdi::HRGN region = Gdiplus_CreateRgnFromBitmap(bitmap, 128);
        benchmark::DoNotOptimize(region);
        GdiRegion_Delete(region);
    }
    Gdiplus_DeleteBitmap(bitmap);
}
BENCHMARK(BM_CreateRgnFromBitmap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
