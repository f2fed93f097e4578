// zelk-radar decode: megabytes of recording per second from the file to the table, for a clean
// stream and for one with noise and broken tails, in each output format.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/ZelkRadarCli.h"

namespace {

// 16 MiB: large against the read block, small enough to stay in the page cache.
constexpr std::size_t kRecordingSize = 16u << 20;

// Discards everything: the cost measured is decoding and formatting, not a terminal or a disk.
class NullBuffer final : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A recording like the simulator's scene: distances that wander, all three states; with damage,
// three bytes of noise before each report and every fourth frame ending in 5A 5A.
std::string MakeRecording(bool damaged) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("zelk-decode-bench-" + std::to_string(getpid()) + (damaged ? "-damaged" : "") + ".dat"))
            .string();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kRecordingSize + 16);
    for (std::uint32_t i = 0; bytes.size() < kRecordingSize; ++i) {
        if (damaged) {
            bytes.insert(bytes.end(), {0x11, 0x22, 0x33});
        }
        const std::uint16_t distance = std::uint16_t(30 + (i * 7) % 700);
        const std::uint8_t tail = damaged && i % 4 == 3 ? 0x5A : 0x55;
        bytes.insert(bytes.end(), {0xAA, 0xAA, std::uint8_t(i / 200 % 3), std::uint8_t(distance & 0xFF),
                                   std::uint8_t(distance >> 8), tail, tail});
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

void BM_Decode(benchmark::State& state, bool damaged, const char* format) {
    const std::string path = MakeRecording(damaged);
    NullBuffer discard;
    std::ostream out(&discard);
    std::ostream err(&discard);
    const char* argv[] = {"zelk-radar", "decode", path.c_str(), "--format", format};
    for (auto _ : state) {
        if (zelk::cli::RunZelkRadar(5, argv, out, err) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(BM_Decode, clean_csv, false, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, clean_jsonl, false, "jsonl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, clean_log, false, "log")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, damaged_csv, true, "csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, damaged_log, true, "log")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
