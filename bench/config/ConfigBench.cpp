// The configuration document: writing it as text and reading the settings back, on a file with
// every setting (what the program saves at connect, start and close).
#include <benchmark/benchmark.h>

#include <string>

#include "config/AppConfig.h"

namespace {

std::string FullConfigText() {
    XMLParser document;
    document.AddNode(kAppConfigElement);
    StoreConfig(document, kDefaultBaudRate, RadarParam{});
    return document.SaveToString();
}

void BM_SaveToString(benchmark::State& state) {
    const std::string text = FullConfigText();
    XMLParser document;
    document.Load(text.data(), text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(document.SaveToString());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_SaveToString);

void BM_LoadAndReadSettings(benchmark::State& state) {
    const std::string text = FullConfigText();
    for (auto _ : state) {
        XMLParser document;
        document.Load(text.data(), text.size());
        std::int32_t baudRate = 0;
        RadarParam param;
        LoadConfig(document, baudRate, param);
        benchmark::DoNotOptimize(param);
    }
}
BENCHMARK(BM_LoadAndReadSettings);

} // namespace

BENCHMARK_MAIN();
