// The figures a soak run is judged by: counts from the simulator, the session log and the
// recording, the process's memory and files, and the verdict.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "soak/SoakFigures.h"

using namespace zelk::soak;

namespace {

TEST(SimulatorStats, BothCountsOrNothing) {
    // A missing key or a value that isn't a number fails the whole parse instead of yielding a
    // zero count. The zeros in those rows are fillers that are not compared.
    const struct {
        const char* name;
        const char* text;
        bool parsed;
        std::uint64_t frames;
        std::uint64_t bytes;
    } cases[] = {
        {"both", "frames_sent=72000\nreport_bytes=720000\n", true, 72000, 720000},
        {"other order, CR LF", "report_bytes=14\r\nframes_sent=2\r\n", true, 2, 14},
        {"frames missing", "report_bytes=14\n", false, 0, 0},
        {"not a number", "frames_sent=many\nreport_bytes=14\n", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stats = ParseSimulatorStats(c.text);
        // Stops the test on a mismatch, so the counts below are read only where a result was also
        // expected.
        ASSERT_EQ(stats.has_value(), c.parsed);
        if (stats) {
            EXPECT_EQ(stats->frames, c.frames);
            EXPECT_EQ(stats->bytes, c.bytes);
        }
    }
}

// Lines are recognised behind their time stamp, and the connection message counts as neither kind.
// The last line has no line end and must still count, as when a log is read while its final line
// is incomplete.
TEST(SessionLog, CountsFramesAndBrokenTails) {
    const std::string log = "[2026-12-14 09:00:00.000] State=1, M_D=120\r\n"
                            "[2026-12-14 09:00:00.050] Tailer TAG Invalid!\r\n"
                            "[2026-12-14 09:00:00.100] State=0, M_D=000\r\n"
                            "[2026-12-14 09:00:00.150] Device connected\r\n"
                            "[2026-12-14 09:00:00.200] State=2, M_D=95";
    const LoggedReports counts = CountLoggedReports(log);
    EXPECT_EQ(counts.frames, 3u);
    EXPECT_EQ(counts.brokenTails, 1u);
    EXPECT_EQ(CountLoggedReports("").Total(), 0u);
}

TEST(Recording, DecodedWithTheFrameParser) {
    std::vector<std::uint8_t> bytes;
    const auto add = [&](std::vector<std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    };
    // Each round adds nine bytes and each tenth round seven more: 9000 + 700 = 9700. The noise
    // holds no AA, so it can't form a header, and each broken frame gives exactly one tailer
    // event. The distance byte wraps after 255, which doesn't affect the counts.
    for (int i = 0; i < 1000; ++i) { // spans many 4 KiB reads, frames cut between them
        add({0x13, 0x37});           // noise
        add({0xAA, 0xAA, 0x01, std::uint8_t(i), 0x00, 0x55, 0x55}); // a frame
        if (i % 10 == 0) {
            add({0xAA, 0xAA, 0x02, 0x10, 0x00, 0x5A, 0x5A}); // a broken tail
        }
    }
    const RecordedReports counts = DecodeRecording(bytes);
    EXPECT_EQ(counts.frames, 1000u);
    EXPECT_EQ(counts.brokenTails, 100u);
    EXPECT_EQ(counts.bytes, bytes.size());
}

TEST(ProcessFigures, ReadFromAProcFolder) {
    const ProcessFigures own = ReadProcessFigures();
    EXPECT_GT(own.residentKiB, 0);
    EXPECT_GE(own.openFiles, 3); // standard streams at least

    // The process id keeps test runs going on at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("zelk-soak-proc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "fd");
    // VmPeak stands before VmRSS with a larger value, so taking the first kB figure would give
    // 9000 and fail.
    std::ofstream(folder / "status") << "Name:\tzelk\nVmPeak:\t  9000 kB\nVmRSS:\t  4321 kB\nThreads:\t3\n";
    // The gap up to 7 shows that entries are counted, giving 4, rather than derived from the
    // highest descriptor.
    for (const char* fd : {"0", "1", "2", "7"}) {
        std::ofstream(folder / "fd" / fd) << "";
    }
    const ProcessFigures fake = ReadProcessFigures(folder.string());
    EXPECT_EQ(fake.residentKiB, 4321);
    EXPECT_EQ(fake.openFiles, 4);
    // An unreadable folder gives -1, which can't be mistaken for a real count of zero.
    EXPECT_EQ(ReadProcessFigures((folder / "missing").string()).openFiles, -1);
    std::filesystem::remove_all(folder);
}

TEST(Verdict, EveryFrameAccountedForAndNothingGrows) {
    // The sent count includes frames with broken tails: 100 good + 10 broken = 110. The bytes are
    // 110 * 7 = 770 for frames plus 220 others, 990 in all, which the recording must match.
    const SentReports sent{110, 770 + 220};
    const LoggedReports logged{100, 10};
    const RecordedReports recorded{100, 10, 990};
    const ProcessFigures start{50000, 20};
    const struct {
        const char* name;
        LoggedReports logged;
        RecordedReports recorded;
        ProcessFigures end;
        // The number of messages, not of causes. One frame missing from the log gives 2; one
        // missing from the recording also takes its seven bytes along (990 - 7 = 983) and gives 3.
        // Memory may grow by 8192 KiB inclusive, while the open file count must be equal, so 19
        // and 21 both fail against 20. Two unreadable figures together give one fault.
        std::size_t faults;
    } cases[] = {
        {"all there, memory within the allowance", logged, recorded, {50000 + 8192, 20}, 0},
        {"a frame missing from the log", {99, 10}, recorded, {50000, 20}, 2},
        {"a byte missing from the recording", logged, {100, 10, 989}, {50000, 20}, 1},
        {"a frame missing from the recording", logged, {99, 10, 983}, {50000, 20}, 3},
        {"memory grew past the allowance", logged, recorded, {50000 + 8193, 20}, 1},
        {"a file left open", logged, recorded, {50000, 21}, 1},
        {"a file closed", logged, recorded, {50000, 19}, 1},
        {"figures unreadable", logged, recorded, {-1, -1}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faults = SoakFaults(sent, c.logged, c.recorded, start, c.end);
        // front() on an empty vector is undefined, hence the check before printing the first
        // message.
        EXPECT_EQ(faults.size(), c.faults) << (faults.empty() ? "" : faults.front());
    }
    // With nothing sent, logged or recorded all counts agree, so comparing them alone would pass;
    // such a run must still give a fault.
    EXPECT_FALSE(SoakFaults({0, 0}, {}, {}, start, start).empty()) << "a run without frames passed";
}

} // namespace
