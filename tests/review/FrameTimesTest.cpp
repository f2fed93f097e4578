// When the frames of a recording arrived: from the session log beside it when that log's report
// lines are the recording's frames, else one report period apart from the recording's stamp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingFixture.h"
#include "TempDir.h"
#include "review/FrameTimes.h"
#include "review/RecordingPlayer.h"

namespace {

using namespace review_test;

// The name carries the recording's start, 2026-05-01 14:03:07.125, which the expectations below
// count from.
constexpr const char* kRecordingName = "Drelo7Pem4TOOL_20260501_140307_125.dat";

// Reads the optional without a check, so the text must be a complete time with milliseconds, such
// as "14:03:07.180".
std::int64_t Clock(const std::string& text) {
    return *ParseLogLineTime("[2026-05-01 " + text + "]");
}

TEST(FrameTimes, StampsAndLogTimesReadAndWriteTheToolsForms) {
    EXPECT_EQ(FormatWallClock(*ParseSessionStamp("/x/Log/" + std::string(kRecordingName))),
              "2026-05-01 14:03:07.125");
    EXPECT_EQ(FormatWallClock(*ParseLogLineTime("[2024-02-29 23:59:59.999] State=1, M_D=120")),
              "2024-02-29 23:59:59.999");
    // One second after the epoch gives exactly 1000, so no time zone shift enters the value.
    EXPECT_EQ(*ParseLogLineTime("[1970-01-01 00:00:01.000]"), 1000);
    // No stamp at all, a date one digit short, and a month 13: the digits must be complete and
    // also form a real date.
    for (const char* name :
         {"run.dat", "Drelo7Pem4TOOL_2026050_140307_125.dat", "Drelo7Pem4TOOL_20261301_140307_125.dat"}) {
        EXPECT_FALSE(ParseSessionStamp(name)) << name;
    }
    // Among these are a time without milliseconds and one with a letter among its digits; neither
    // may be read in part.
    for (const char* line :
         {"", "State=1, M_D=120", "[2026-05-01 14:03:07] State=1", "[2026-05-01 14:0x:07.125]"}) {
        EXPECT_FALSE(ParseLogLineTime(line)) << line;
    }
    EXPECT_EQ(FormatOffset(0), "0:00:00.000");
    // One millisecond short of 24 hours. Hours are not padded to two digits, as the line above
    // shows, and a negative offset reads as zero.
    EXPECT_EQ(FormatOffset(86'399'999), "23:59:59.999");
    EXPECT_EQ(FormatOffset(-5), "0:00:00.000");
}

struct LogFixture : ::testing::Test {
    // The file on disk and the index are made from the same reports, so only the log decides
    // whether a test finds a match.
    void SetUp() override {
        WriteFile(folder / kRecordingName, RecordingOf(reports));
        index.LoadBytes(RecordingOf(reports));
    }
    // The session began before the run; an earlier run of it logged a report, a broken frame
    // and the run's own reports follow, 50 to 60 ms apart.
    std::string SessionLog(const std::vector<Report>& logged) const {
        // Both lines lie before the recording's stamp of 14:03:07.125, so they must not be counted
        // as its frames.
        std::string text =
            LogLine("14:02:00.000", ReportLogText({1, 99})) + LogLine("14:02:00.050", "Tailer TAG Invalid!");
        // One clock per report, so logged may hold at most four.
        const char* clocks[] = {"14:03:07.180", "14:03:07.240", "14:03:07.290", "14:03:07.350"};
        for (std::size_t i = 0; i < logged.size(); ++i) {
            text += LogLine(clocks[i], ReportLogText(logged[i]));
            // The broken frame falls between the second and third report. It has a time but no
            // place in the recording, so counting it would shift every later frame.
            if (i == 1) {
                text += LogLine("14:03:07.260", "Tailer TAG Invalid!");
            }
        }
        return text + LogLine("14:03:09.000", "Device lost: the line hung up (POLLHUP)");
    }
    TempDir folder;
    std::vector<Report> reports = {{0, 0}, {1, 230}, {1, 225}, {2, 150}};
    CRecordingIndex index;
};

TEST_F(LogFixture, TheSessionLogBesideTheRecordingGivesEachFrameItsTime) {
    WriteText(folder / "Drelo7Pem4TOOL_20260501_140000_001.log", SessionLog(reports));
    // A later session's log and an older one are not the run's.
    WriteText(folder / "Drelo7Pem4TOOL_20260501_150000_000.log", SessionLog(reports));
    WriteText(folder / "Drelo7Pem4TOOL_20260501_130000_000.log", "");
    // Of the three logs, the one from 14:00:00.001 is the latest that began before the recording;
    // 15:00 is too late and 13:00 is older.
    EXPECT_EQ(FindSessionLogFor(folder / kRecordingName), folder / "Drelo7Pem4TOOL_20260501_140000_001.log");
    const CFrameTimes times = CFrameTimes::ForRecording(folder / kRecordingName, index, 50);
    ASSERT_TRUE(times.FromLogLines());
    EXPECT_EQ(FormatWallClock(*times.WallClockMs(0)), "2026-05-01 14:03:07.180");
    const std::vector<std::int64_t> offsets = {times.OffsetMs(0), times.OffsetMs(1), times.OffsetMs(2),
                                               times.OffsetMs(3)};
    // Offsets count from the first logged frame at 07.180, not from the stamp 55 ms earlier:
    // 07.240 gives 60, 07.290 gives 110 and 07.350 gives 170.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 60, 110, 170}));
}

TEST_F(LogFixture, ALogThatDoesNotMatchTheRecordingFallsBackToTheReportPeriod) {
    struct Case {
        const char* what;
        std::vector<Report> logged;
    };
    // One distance off by a single unit, 226 for 225, is enough to reject the whole log, and so is
    // a log with fewer reports than the recording has frames. No times are taken from the part
    // that did match.
    const Case cases[] = {
        {"another distance", {{0, 0}, {1, 230}, {1, 226}, {2, 150}}},
        {"the log ends early", {{0, 0}, {1, 230}}},
    };
    for (const Case& c : cases) {
        WriteText(folder / "Drelo7Pem4TOOL_20260501_140000_001.log", SessionLog(c.logged));
        EXPECT_FALSE(ReadFrameTimesFromLog(folder / "Drelo7Pem4TOOL_20260501_140000_001.log",
                                           *ParseSessionStamp(kRecordingName), index))
            << c.what;
        const CFrameTimes times = CFrameTimes::ForRecording(folder / kRecordingName, index, 100);
        EXPECT_FALSE(times.FromLogLines()) << c.what;
        // Three periods of 100 ms. The wall clock starts from the stamp here, so frame 1 is at
        // 07.125 + 0.100 = 07.225.
        EXPECT_EQ(times.OffsetMs(3), 300) << c.what;
        EXPECT_EQ(FormatWallClock(*times.WallClockMs(1)), "2026-05-01 14:03:07.225") << c.what;
    }
}

// The log is read in blocks of 1 MiB: lines that straddle two blocks (or three) match like any.
TEST_F(LogFixture, ALogOfManyBlocksMatchesLinesAcrossTheBlocks) {
    std::string text;
    const std::string filler =
        LogLine("14:02:30.000", "An earlier line of the session, 53 bytes"); // odd length
    while (text.size() < 3 * (1u << 20) - 20) {
        text += filler;
    }
    // A line of 100 KiB across the third block's start (the tool cuts its lines at 64 KiB).
    text += LogLine("14:02:31.000", std::string(100 * 1024, 'x'));
    WriteText(folder / "Drelo7Pem4TOOL_20260501_140000_001.log", text + SessionLog(reports));
    const CFrameTimes times = CFrameTimes::ForRecording(folder / kRecordingName, index, 50);
    ASSERT_TRUE(times.FromLogLines()) << times.LogProblem();
    EXPECT_TRUE(times.LogProblem().empty());
    EXPECT_EQ(times.OffsetMs(3), 170);
}

// A line longer than any the tool writes: not a session log (a sparse file of zeros, a binary),
// said and left, not read to its end.
TEST_F(LogFixture, ALineLongerThanAnyTheToolWritesIsNoSessionLog) {
    const std::string log = folder / "Drelo7Pem4TOOL_20260501_140000_001.log";
    WriteText(log, std::string(kSessionLogLineLimit + 1, 'x') + "\n" + SessionLog(reports));
    const CFrameTimes times = CFrameTimes::ForRecording(folder / kRecordingName, index, 50);
    EXPECT_FALSE(times.FromLogLines());
    EXPECT_EQ(times.LogProblem(),
              "the session log " + log +
                  " has a line (line 1) longer than 128 KiB, more than any the tool writes; its "
                  "times are not used");
    // A log of another run is no problem to tell.
    WriteText(log, SessionLog({{0, 0}, {1, 230}}));
    EXPECT_TRUE(CFrameTimes::ForRecording(folder / kRecordingName, index, 50).LogProblem().empty());
}

TEST_F(LogFixture, WithoutAStampOrALogTheReportPeriodCounts) {
    const CFrameTimes noLog = CFrameTimes::ForRecording(folder / kRecordingName, index, 40);
    EXPECT_FALSE(noLog.FromLogLines());
    EXPECT_EQ(noLog.OffsetMs(2), 80);
    // A name without a stamp leaves no wall clock to give, yet the offsets still work, because
    // they need only the period.
    const CFrameTimes noStamp = CFrameTimes::ForRecording(folder / "run.dat", index, 0);
    EXPECT_FALSE(noStamp.WallClockMs(0));
    EXPECT_EQ(noStamp.OffsetMs(2), 100) << "a period of 0 counts as 50 ms";
}

TEST_F(LogFixture, PlayingFollowsTheLoggedTimes) {
    WriteText(folder / "Drelo7Pem4TOOL_20260501_140000_001.log", SessionLog(reports));
    CRecordingPlayer player(index, CFrameTimes::ForRecording(folder / kRecordingName, index, 50));
    ASSERT_TRUE(player.Times().FromLogLines());
    player.Play();
    // Frames at 0, 60, 110, 170 ms: after 59 ms still the first, after 60 the second; at x2,
    // 30 ms more reach 120 ms, past the third.
    player.Advance(59);
    EXPECT_EQ(player.Position(), 0u);
    player.Advance(1);
    EXPECT_EQ(player.Position(), 1u);
    // Changing the speed keeps the time already played: 60 + 2 * 30 = 120 ms, which lies between
    // the third frame at 110 and the fourth at 170.
    player.SetSpeed(2);
    player.Advance(30);
    EXPECT_EQ(player.Position(), 2u);
    // Ties the offset back to the log: 07.180 + 110 ms is the third report's own time.
    EXPECT_EQ(Clock("14:03:07.180") + player.Times().OffsetMs(2), Clock("14:03:07.290"));
}

} // namespace
