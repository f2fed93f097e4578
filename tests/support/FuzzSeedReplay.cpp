// Replays each saved input of one fuzz target through the target's entry function. Inputs that
// once crashed the code stay among the seeds, so every build runs them, even one without libFuzzer
// or clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> SeedFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            seeds.push_back(entry.path());
        }
    }
    std::sort(seeds.begin(), seeds.end());
    return seeds;
}

TEST(FuzzSeeds, EveryKeptInputRunsClean) {
    const std::filesystem::path folder(ZELK_FUZZ_SEEDS_DIR);
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    const std::vector<std::filesystem::path> seeds = SeedFiles(folder);
    ASSERT_FALSE(seeds.empty()) << "no inputs in " << folder;
    for (const auto& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        ASSERT_TRUE(in) << seed;
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A target ends the process on a fault (abort, or a sanitizer): name the input first.
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", seed.c_str(), bytes.size());
        std::fflush(stderr);
        bytes.reserve(1); // libFuzzer never passes a null pointer, not even for an empty input
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << seed;
    }
}

} // namespace
