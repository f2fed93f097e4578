// The review player without a window: what the index holds of a recording (damaged ones
// included), the runs of presence for the timeline, moving about, playing at each speed, marks
// and the export of a marked range.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "RecordingFixture.h"
#include "TempDir.h"
#include "review/RecordingLoader.h"
#include "review/RecordingPlayer.h"
#include "session/RecordingDecoder.h"

namespace {

using namespace review_test;

// A recording as the line delivers it at its worst: noise before the first frame, a broken tail,
// a header inside noise and an unfinished frame at the end.
Bytes DamagedRecording() {
    Bytes r = {0x01, 0x02, 0x03};
    Append(r, FrameBytes(1, 300));
    Append(r, {0xAA, 0xAA, 0x02, 0x10, 0x00, 0x5A, 0x5A});
    Append(r, FrameBytes(2, 5));
    Append(r, {0x55, 0xAA, 0x00});
    Append(r, FrameBytes(0, 65535));
    Append(r, {0xAA, 0xAA, 0x01, 0x2C});
    return r;
}

// What the command-line decode writes for bytes: its CSV (header and rows) and its summary line.
std::string CommandLineCsv(const Bytes& bytes, const std::string& name, std::string* summaryLine = nullptr) {
    std::ostringstream out;
    {
        CRowWriter writer(out);
        CRecordingTable table(writer, ReportFormat::Csv);
        table.Header();
        CRecordingDecoder decoder(table);
        decoder.Feed(bytes.data(), bytes.size());
        if (summaryLine) {
            *summaryLine = DescribeSummary(name, decoder.Summary());
        }
    }
    return out.str();
}

// The CSV rows of frame numbers first .. last (1-based) with the header.
std::string CsvRows(const std::string& csv, std::size_t first, std::size_t last) {
    std::istringstream lines(csv);
    std::string line;
    std::string rows;
    std::getline(lines, line);
    rows += line + "\n";
    for (std::size_t number = 1; std::getline(lines, line); ++number) {
        if (number >= first && number <= last) {
            rows += line + "\n";
        }
    }
    return rows;
}

struct PlayerFixture : ::testing::Test {
    // Runs: nobody 0-9, moving 10-29, motionless 30-59, nobody 60-69.
    void SetUp() override { index.LoadBytes(RecordingOf(Scene(10, 20, 30, 10))); }
    CRecordingIndex index;
    CRecordingPlayer player{index, CFrameTimes::FromPeriod(50, std::nullopt)};
};

TEST(RecordingIndex, ADamagedFileKeepsItsFramesAndCountsAsTheCommandLineDoes) {
    TempDir folder;
    const std::string path = folder / "damaged.dat";
    const Bytes bytes = DamagedRecording();
    WriteFile(path, bytes);
    CRecordingIndex index;
    std::string error;
    ASSERT_TRUE(index.Load(path, error)) << error;
    std::string expectedSummary;
    CommandLineCsv(bytes, path, &expectedSummary);
    EXPECT_EQ(DescribeSummary(path, index.Summary()), expectedSummary);
    EXPECT_EQ(expectedSummary, path + ": 3 frames, 17 bytes skipped, 1 wrong tails");
    ASSERT_EQ(index.FrameCount(), 3u);
    EXPECT_EQ(index.StateAt(2), 0);
    EXPECT_EQ(index.DistanceAt(2), 65535);
}

TEST(RecordingIndex, AFileThatCannotBeReadSaysWhyAndLeavesTheIndexEmpty) {
    TempDir folder;
    for (const std::string& path : {folder / "missing.dat", folder.Path().string()}) {
        CRecordingIndex index;
        index.LoadBytes(RecordingOf({{1, 100}}));
        std::string error;
        EXPECT_FALSE(index.Load(path, error)) << path;
        EXPECT_EQ(error.rfind(path + ": cannot be read (", 0), 0u) << error;
        EXPECT_EQ(index.FrameCount(), 0u);
    }
}

// A FIFO nobody writes, a terminal or a device would hold the reader for good: only a regular
// file is read, and the refusal comes at once.
TEST(RecordingIndex, OnlyARegularFileIsReadAndAFifoIsRefusedAtOnce) {
    TempDir folder;
    struct Case {
        std::string path;
        const char* kind;
    };
#ifndef _WIN32
    const std::string fifo = folder / "pipe.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Case cases[] = {
        {fifo, "a FIFO (named pipe)"},
        {"/dev/null", "a character device (a terminal or serial port)"},
        {folder.Path().string(), "a folder"},
    };
#else
    // Windows has no FIFO in its file system; its null device is a character device.
    const Case cases[] = {
        {"NUL", "a character device (a terminal or serial port)"},
        {folder.Path().string(), "a folder"},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto load = std::async(std::launch::async, [&] {
            CRecordingIndex index;
            std::string error;
            const bool loaded = index.Load(c.path, error);
            return std::make_pair(loaded, error);
        });
        if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
#ifndef _WIN32
            // Let a reader stuck in the FIFO's open go (a writer comes and goes: it then reads the
            // end of the FIFO), so that the test can end.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) {
                ::close(writer);
            }
#endif
            load.wait();
            FAIL() << "the load of " << c.path << " did not come back within 10 s";
        }
        const auto [loaded, error] = load.get();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(error, c.path + ": cannot be read (" + c.kind +
                             ", not a recording; only a regular file is opened)");
    }
}

// The loader's thread reads the file and hands the result over once; a load given up ends with
// nothing, and the byte counts say how far it got.
TEST(RecordingLoader, LoadsOnItsOwnThreadReportsProgressAndCanBeGivenUp) {
    TempDir folder;
    const std::string path = folder / "Drelo7Pem4TOOL_20260501_140307_125.dat";
    const Bytes bytes = RecordingOf(Scene(10, 20, 30, 40));
    WriteFile(path, bytes);
    std::promise<void> finished;
    CRecordingLoader loader(path, 50, [&finished] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the loader's end";
    std::string error;
    std::optional<LoadedRecording> loaded = loader.TakeResult(error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->index->FrameCount(), 100u);
    EXPECT_EQ(loaded->times.PeriodMs(), 50);
    EXPECT_EQ(loader.BytesDone(), bytes.size());
    EXPECT_EQ(loader.BytesTotal(), bytes.size());
    EXPECT_FALSE(loader.TakeResult(error)) << "the result is handed over once";

    RecordingLoadProgress givenUp;
    givenUp.cancelRequested = true;
    CRecordingIndex index;
    EXPECT_FALSE(index.Load(path, error, &givenUp));
    EXPECT_EQ(error, path + ": the opening was cancelled");
    EXPECT_EQ(index.FrameCount(), 0u);
    EXPECT_EQ(givenUp.bytesTotal.load(), bytes.size());
    EXPECT_EQ(givenUp.bytesDone.load(), 0u);
}

TEST(RecordingIndex, RunsFollowThePresenceKindAndTreatUnknownStatesAsNobody) {
    CRecordingIndex index;
    index.LoadBytes(RecordingOf({{0, 0}, {9, 1}, {1, 2}, {1, 3}, {2, 4}, {0, 5}, {0, 6}}));
    std::vector<std::tuple<std::uint64_t, std::uint64_t, PresenceKind>> runs;
    for (const PresenceRun& run : index.Runs()) {
        runs.emplace_back(run.first, run.count, run.kind);
    }
    using K = PresenceKind;
    const decltype(runs) expected = {
        {0, 2, K::Nobody}, {2, 2, K::Moving}, {4, 1, K::Motionless}, {5, 2, K::Nobody}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(index.RunIndexOf(0), 0u);
    EXPECT_EQ(index.RunIndexOf(3), 1u);
    EXPECT_EQ(index.RunIndexOf(6), 3u);
}

TEST_F(PlayerFixture, SeekAndStepStayInsideTheRecording) {
    struct Case {
        const char* what;
        std::function<void(CRecordingPlayer&)> act;
        std::size_t expected;
    };
    const Case cases[] = {
        {"seek", [](CRecordingPlayer& p) { p.Seek(42); }, 42},
        {"seek past the end", [](CRecordingPlayer& p) { p.Seek(1000); }, 69},
        {"step forward", [](CRecordingPlayer& p) { p.Seek(5), p.Step(1); }, 6},
        {"step back", [](CRecordingPlayer& p) { p.Seek(5), p.Step(-1); }, 4},
        {"step back before the start", [](CRecordingPlayer& p) { p.Seek(2), p.Step(-5); }, 0},
        {"step past the end", [](CRecordingPlayer& p) { p.Seek(68), p.Step(5); }, 69},
        {"end", [](CRecordingPlayer& p) { p.End(); }, 69},
        {"home", [](CRecordingPlayer& p) { p.Seek(30), p.Home(); }, 0},
    };
    for (const Case& c : cases) {
        player.Seek(0);
        c.act(player);
        EXPECT_EQ(player.Position(), c.expected) << c.what;
    }
}

TEST_F(PlayerFixture, ChangesOfStateAreFoundBothWays) {
    // From a position: where next change and previous change go (or that they stay).
    struct Case {
        std::size_t from;
        std::size_t next;
        std::size_t previous;
    };
    const Case cases[] = {{0, 10, 0}, {5, 10, 0}, {10, 30, 0}, {15, 30, 10}, {30, 60, 10}, {65, 65, 60}};
    for (const Case& c : cases) {
        player.Seek(c.from);
        EXPECT_EQ(player.NextChange(), c.next != c.from) << c.from;
        EXPECT_EQ(player.Position(), c.next) << "next from " << c.from;
        player.Seek(c.from);
        EXPECT_EQ(player.PreviousChange(), c.previous != c.from) << c.from;
        EXPECT_EQ(player.Position(), c.previous) << "previous from " << c.from;
    }
}

TEST_F(PlayerFixture, PlayingAdvancesByTheRecordedPaceTimesTheSpeed) {
    // 50 ms a report: 200 ms of real time pass 4 reports at x1, 40 at x10.
    for (const auto& [speed, expected] : {std::pair{1, 4u}, {2, 8u}, {5, 20u}, {10, 40u}}) {
        ASSERT_TRUE(player.SetSpeed(speed));
        player.Seek(0);
        player.Play();
        for (int tick = 0; tick < 10; ++tick) {
            player.Advance(20);
        }
        EXPECT_EQ(player.Position(), expected) << "x" << speed;
    }
    EXPECT_FALSE(player.SetSpeed(3));
    EXPECT_EQ(player.Speed(), 10);
}

TEST_F(PlayerFixture, PlayingStopsOnTheLastFrameAndStartsOverFromThere) {
    player.Seek(65);
    player.Play();
    EXPECT_TRUE(player.Advance(10'000));
    EXPECT_EQ(player.Position(), 69u);
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.Advance(100)) << "a paused player stays";
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_EQ(player.Position(), 0u);
}

TEST_F(PlayerFixture, TheDisplayAtAPositionIsThatFrameAndTheHistoryBeforeIt) {
    player.Seek(31);
    EXPECT_EQ(player.State(), 2);
    EXPECT_EQ(player.Distance(), index.DistanceAt(31));
    std::vector<std::int32_t> history(40);
    player.HistoryAt(history);
    // Nine places before the first frame stay zero; the newest entry is the position's distance.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(history[i], 0) << i;
    }
    for (std::size_t i = 8; i < 40; ++i) {
        EXPECT_EQ(history[i], index.DistanceAt(i - 8)) << i;
    }
}

TEST_F(PlayerFixture, TheMarkedRangeExportsAsTheCommandLineDecodesThoseFrames) {
    EXPECT_FALSE(player.MarkedRange());
    std::ostringstream none;
    EXPECT_FALSE(player.ExportMarkedRangeCsv(none));
    player.Seek(40);
    player.SetMarkA();
    player.Seek(12);
    player.SetMarkB();
    ASSERT_EQ(player.MarkedRange(), std::make_pair(std::size_t(12), std::size_t(40)));
    std::ostringstream out;
    ASSERT_TRUE(player.ExportMarkedRangeCsv(out));
    const std::string whole = CommandLineCsv(RecordingOf(Scene(10, 20, 30, 10)), "scene");
    EXPECT_EQ(out.str(), CsvRows(whole, 13, 41));
    player.ClearMarks();
    EXPECT_FALSE(player.MarkedRange());
}

TEST(RecordingPlayer, AnEmptyRecordingShowsNobodyAndDoesNotPlay) {
    CRecordingIndex index;
    index.LoadBytes(Bytes{0x01, 0xAA, 0xAA});
    CRecordingPlayer player(index, CFrameTimes::FromPeriod(50, std::nullopt));
    player.Play();
    EXPECT_FALSE(player.IsPlaying());
    player.End();
    player.Step(3);
    EXPECT_EQ(player.Position(), 0u);
    EXPECT_EQ(player.State(), 0);
    EXPECT_FALSE(player.NextChange());
    EXPECT_FALSE(player.PreviousChange());
    std::vector<std::int32_t> history(5, 7);
    player.HistoryAt(history);
    EXPECT_EQ(history, std::vector<std::int32_t>(5, 0));
}

} // namespace
