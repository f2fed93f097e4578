// Costs the reader thread and the chart pay per report frame or per background rebuild.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/Containers.h"
#include "common/DbgOutput.h"
#include "common/PixelLayer.h"
#include "common/Strings.h"

namespace {

void Discard(void* context, int, const char*, int length) {
    *static_cast<std::int64_t*>(context) += length;
}

// One report line as the main window logs it: time stamp, formatting, one callback.
void BM_LogReportLine(benchmark::State& state) {
    std::int64_t bytes = 0;
    DbgOutputAddCallback(&Discard, &bytes);
    DbgOutputSetTag(0, 0);
    DbgOutputSetTimeType(1);
    DbgOutputSetIncludePIDTID(0);
    int distance = 0;
    for (auto _ : state) {
        DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, distance++ % 600);
    }
    DbgOutputDelCallback(&Discard, &bytes);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_LogReportLine);

// Receive buffer cycle: a partial byte waits, 8 bytes arrive, a frame and a byte are consumed.
void BM_ReceiveBufferCycle(benchmark::State& state) {
    const std::uint8_t frame[8] = {0xAA, 0xAA, 0x01, 0x2A, 0x00, 0x55, 0x55, 0xAA};
    CBaseBuffer buffer;
    for (auto _ : state) {
        buffer.AppendBuffer(frame, sizeof(frame));
        buffer.SetBuffer(buffer.GetBuffer() + 8, buffer.GetAvailSize() - 8);
    }
    benchmark::DoNotOptimize(buffer.GetAvailSize());
}
BENCHMARK(BM_ReceiveBufferCycle);

// A 16-row grid over an 800 x 376 plot, as the chart background draws it.
void BM_GridLines(benchmark::State& state) {
    const int width = 860;
    const int height = 420;
    std::vector<std::uint32_t> pixels(std::size_t(width * height));
    const std::uint32_t pattern[1] = {0xFFC0C0C0u};
    for (auto _ : state) {
        for (int row = 0; row <= 16; ++row) {
            const int y = 20 + row * 376 / 16;
            DrawLineOnBuffer(pixels.data(), {40, y}, {840, y}, width, height, width * 4, 4, 1, pattern, 0);
        }
        for (int column = 0; column <= 34; ++column) {
            const int x = 40 + column * 800 / 34;
            DrawLineOnBuffer(pixels.data(), {x, 20}, {x, 396}, width, height, width * 4, 4, 1, pattern, 0);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GridLines);

void BM_ParseConfigFloat(benchmark::State& state) {
    float value = 0;
    for (auto _ : state) {
        DigtalStringToValue("40.000000", 9, &value, DigitalFloat);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_ParseConfigFloat);

} // namespace

BENCHMARK_MAIN();
