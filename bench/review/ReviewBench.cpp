// The review window's costs without the window: opening a day of reports at 20 Hz (1.7 million
// frames, 12 MB; with and without the session log's 1.7 million lines beside it) and one seek as
// the slider makes it (the position, its state and distance, and the chart's 300 reports).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "review/RecordingPlayer.h"

namespace {

constexpr std::size_t kDayFrames = 24u * 3600u * 20u; // 1,728,000
constexpr int kPeriodMs = 50;

struct DayFiles {
    ~DayFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string recording;
    std::string log;
};

// A day of a room: someone comes and goes every few minutes, distances wander.
void MakeDay(DayFiles& files) {
    files.folder = std::filesystem::temp_directory_path() / ("zelk-review-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(files.folder);
    files.recording = (files.folder / "Drelo7Pem4TOOL_20260501_000000_000.dat").string();
    files.log = (files.folder / "Drelo7Pem4TOOL_20260430_235959_000.log").string();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kDayFrames * 7);
    std::FILE* log = std::fopen(files.log.c_str(), "wb");
    for (std::size_t i = 0; i < kDayFrames; ++i) {
        const int state = int(i / 3000 % 3);
        const int distance = state == 0 ? 0 : int(60 + (i * 7) % 700);
        bytes.insert(bytes.end(), {0xAA, 0xAA, std::uint8_t(state), std::uint8_t(distance & 0xFF),
                                   std::uint8_t(distance >> 8), 0x55, 0x55});
        const std::size_t ms = i * kPeriodMs + 3;
        std::fprintf(log, "[2026-05-01 %02zu:%02zu:%02zu.%03zu] State=%d, M_D=%03d\r\n", ms / 3'600'000,
                     ms / 60'000 % 60, ms / 1000 % 60, ms % 1000, state, distance);
    }
    std::fclose(log);
    std::FILE* file = std::fopen(files.recording.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

const DayFiles& Day() {
    static DayFiles files;
    static const bool made = (MakeDay(files), true);
    (void)made;
    return files;
}

// Decoding the recording into the index; with the log, also reading and matching its lines.
void BM_OpenDay(benchmark::State& state) {
    const bool withLog = state.range(0) != 0;
    const DayFiles& files = Day();
    if (!withLog) {
        std::filesystem::rename(files.log, files.log + ".away");
    }
    for (auto _ : state) {
        CRecordingIndex index;
        std::string error;
        if (!index.Load(files.recording, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        CFrameTimes times = CFrameTimes::ForRecording(files.recording, index, kPeriodMs);
        if (times.FromLogLines() != withLog || index.FrameCount() != kDayFrames) {
            state.SkipWithError("the day did not decode as made");
            break;
        }
        CRecordingPlayer player(index, std::move(times));
        benchmark::DoNotOptimize(player.FrameCount());
    }
    if (!withLog) {
        std::filesystem::rename(files.log + ".away", files.log);
    }
    state.counters["frames"] = double(kDayFrames);
}
BENCHMARK(BM_OpenDay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One slider move to a random place: seek, state, distance and the chart's history there.
void BM_Seek(benchmark::State& state) {
    CRecordingIndex index;
    std::string error;
    index.Load(Day().recording, error);
    CRecordingPlayer player(index, CFrameTimes::ForRecording(Day().recording, index, kPeriodMs));
    std::vector<std::int32_t> history(300);
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> anywhere(0, kDayFrames - 1);
    for (auto _ : state) {
        player.Seek(anywhere(random));
        player.HistoryAt(history);
        benchmark::DoNotOptimize(player.State() + player.Distance() + history[0]);
    }
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMicrosecond);

// Jumping to the next change of presence, as the Down key does.
void BM_NextChange(benchmark::State& state) {
    CRecordingIndex index;
    std::string error;
    index.Load(Day().recording, error);
    CRecordingPlayer player(index, CFrameTimes::FromPeriod(kPeriodMs, std::nullopt));
    for (auto _ : state) {
        if (!player.NextChange()) {
            player.Home();
        }
    }
}
BENCHMARK(BM_NextChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
