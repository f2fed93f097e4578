// The zelk-radar program as scripts run it: exit statuses, --help and --version, and tables on
// standard output apart from errors and summaries on standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "CliProgram.h"

extern char** environ;

namespace {

using zelk::test::CliOnSimulator;
using zelk::test::CProgram;
using zelk::test::Lines;
using zelk::test::ProcessResult;

// Runs the program to its end and returns its status and both outputs. By default standard input
// is /dev/null, so a command that reads it meets the end at once and does not wait on the terminal
// of whoever runs the tests.
ProcessResult RunProgram(const std::vector<std::string>& args, const std::string& stdinPath = "/dev/null") {
    return CProgram(args, stdinPath).Finish();
}

TEST(CliProcess, VersionComesFromTheBuild) {
    const ProcessResult r = RunProgram({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("zelk-radar ") + ZELK_EXPECTED_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(CliProcess, EveryCommandHasHelp) {
    // The empty first entry is the bare program with --help.
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"ports"},
                                                            {"info"},
                                                            {"params"},
                                                            {"params", "get"},
                                                            {"params", "set"},
                                                            {"params", "restore"},
                                                            {"decode"},
                                                            {"monitor"},
                                                            {"find"}};
    // Taken by copy because --help is appended below, after the words have gone into the expected
    // usage: {"params", "get"} gives "Usage: zelk-radar params get".
    for (std::vector<std::string> command : commands) {
        std::string usage = "Usage: zelk-radar";
        for (const std::string& word : command) {
            usage += " " + word;
        }
        command.push_back("--help");
        const ProcessResult r = RunProgram(command);
        EXPECT_EQ(r.status, 0) << usage;
        EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "") << usage;
    }
}

TEST(CliProcess, UsageErrorsExitWithOneAndOneLine) {
    // The first entry, a run without arguments, spells out its type because the type of the whole
    // list is deduced from it; the braced entries after it have none of their own.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"info"},
                                                 {"params", "get"},
                                                 {"decode", "x", "--format", "xls"},
                                                 {"ports", "--yaml"}}) {
        const ProcessResult r = RunProgram(args);
        EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
}

TEST(CliProcess, AnUnknownCommandIsNamedWithTheCommandsThere) {
    // Each text is only the beginning of the expected error. The second case shows that an option
    // after the unknown word does not change what is named, the third that a word under params
    // gets the list of that group's commands.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"frobnicate"},
         "zelk-radar: frobnicate: unknown command (the commands here: ports, info, find, params, "},
        {{"frobnicate", "--json"}, "zelk-radar: frobnicate: unknown command"},
        {{"params", "frobnicate", "COM1"},
         "zelk-radar: frobnicate: unknown command (the commands here: get, set, restore;"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = RunProgram(c.args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    }
    // A known command with a missing argument keeps its own message.
    EXPECT_EQ(RunProgram({"info"}).err.find("unknown command"), std::string::npos);
}

TEST(CliProcess, DecodeWritesTheTableToStdoutAndTheSummaryToStderr) {
    zelk::test::TempFolder folder;
    const std::string file = folder.File("run.dat");
    {
        // The inner scope closes the stream, so the bytes are in the file before the child opens
        // it.
        std::ofstream out(file, std::ios::binary);
        // The 22 bytes hold two good frames of 7, which leaves 8 skipped: the leading 0x00 and the
        // 7 bytes of the middle frame, whose tail is 0x5A 0x5A and not 0x55 0x55. The distance has
        // its low byte first, so 0x2C 0x01 is 0x012C, or 300.
        const unsigned char bytes[] = {0x00, 0xAA, 0xAA, 0x01, 0x2C, 0x01, 0x55, 0x55, 0xAA, 0xAA, 0x02,
                                       0x05, 0x00, 0x5A, 0x5A, 0xAA, 0xAA, 0x02, 0x05, 0x00, 0x55, 0x55};
        out.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    }
    for (const bool fromStdin : {false, true}) {
        // Both ways must give the same table; only the name in the summary differs.
        const ProcessResult r = fromStdin ? RunProgram({"decode", "-"}, file) : RunProgram({"decode", file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "frame,state,distance\n1,1,300\n2,2,5\n");
        EXPECT_EQ(r.err, (fromStdin ? std::string("standard input") : file) +
                             ": 2 frames, 8 bytes skipped, 1 wrong tails\n");
    }
    const ProcessResult missing = RunProgram({"decode", folder.File("none.dat")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "zelk-radar: " + folder.File("none.dat") + ": cannot be read (No such file or directory)\n");
}

TEST(CliProcess, DecodeOfAFileWithoutAnyReportExitsWithTwo) {
    zelk::test::TempFolder folder;
    // A fixed seed gives the same noise in every run, so the outcome cannot change by chance.
    std::mt19937 random(22);
    std::string noise(4096, '\0');
    for (char& c : noise) {
        c = char(random() & 0xFF);
    }
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"random.dat", noise},
        {"session.log", "[2026-05-01 14:03:07.125] State=1, M_D=120\n"},
        {"empty.dat", ""},
    };
    for (const auto& c : cases) {
        const std::string file = folder.File(c.name);
        // The temporary stream is closed at the end of this statement, before the program reads
        // the file.
        std::ofstream(file, std::ios::binary) << c.content;
        const ProcessResult r = RunProgram({"decode", file});
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name << ": no table for what is no recording";
        EXPECT_EQ(r.err, "zelk-radar: " + file + ": no report frame in " + std::to_string(c.content.size()) +
                             " bytes (not a recording of the module's reports)\n");
    }
}

TEST_F(CliOnSimulator, ARefusedGroupExitsWithThreeAndStillPrintsTheModulesValues) {
    sim.RefuseGroup(114);
    // One value belongs to the refused group and one does not. The output must show nOffTime at
    // its new 9 and nDistanceCalibration still at 0, not the 7 that was asked for.
    const ProcessResult r = RunProgram({"params", "set", port, "nDistanceCalibration=7", "nOffTime=9"});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("nOffTime=9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nDistanceCalibration=0\n"), std::string::npos) << r.out;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("refused group 114 (distance calibration)"), std::string::npos) << r.err;
}

TEST_F(CliOnSimulator, ABusyPortExitsWithTwo) {
    // Shows that the port answers while it is free, so the failure further down can only come from
    // the lock.
    const ProcessResult ok = RunProgram({"info", port});
    EXPECT_EQ(ok.status, 0) << ok.err;
    // A flock lock belongs to the open file description, so it also holds against the child, which
    // opens the port for itself. O_CLOEXEC keeps this descriptor out of the child.
    const int fd = open(sim.PublishedPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ProcessResult busy = RunProgram({"info", port});
    close(fd);
    EXPECT_EQ(busy.status, 2);
    EXPECT_EQ(busy.out, "");
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
}

TEST_F(CliOnSimulator, CtrlCEndsAMonitorCleanly) {
    CProgram program({"monitor", port, "--format", "log"});
    // Waiting for rows proves the monitor is running. A signal sent right after the start could
    // arrive before the program handles it and simply kill it, which Finish reports as status -1.
    ASSERT_TRUE(
        program.ReadUntil([](const ProcessResult& r) { return Lines(r.out).size() >= 3; }, "report rows"));
    program.Signal(SIGINT);
    // Keeps reading into the same result, so the rows counted below include those printed after
    // the signal as well as the ones already waited for.
    const ProcessResult r = program.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = Lines(r.out);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_NE(rows[0].find("] COM"), std::string::npos) << rows[0];
    EXPECT_NE(rows[0].find(" State="), std::string::npos) << rows[0];
    // Standard error holds the summary only: the port and how many reports it printed.
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("(" + port + "): " + std::to_string(rows.size()) + " reports"), std::string::npos)
        << r.err;
    // The run's stop told the module to stop reporting.
    EXPECT_FALSE(sim.IsReporting());
}

// Ctrl-C and SIGTERM end a recording monitor with every byte it received in its recording (the
// monitor holds the newest bytes for a moment and writes them at the end).
TEST_F(CliOnSimulator, ASignalEndsARecordingMonitorWithEveryReceivedByteRecorded) {
    // A frame every 2 ms keeps bytes arriving while the signal lands, which is when the newest
    // ones could be lost.
    sim.SetPeriodMs(2);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        // A new folder for each signal, so that exactly one recording is expected in it.
        zelk::test::TempFolder folder;
        CProgram program({"monitor", port, "--format", "log", "--record", folder.Path().string(), "--stats"});
        ASSERT_TRUE(
            program.ReadUntil([](const ProcessResult& r) { return Lines(r.out).size() >= 50; }, "50 report rows"));
        program.Signal(signal);
        const ProcessResult r = program.Finish();
        EXPECT_EQ(r.status, 0) << r.err;
        // The figures at the end: "COM<n> (...): <bytes> bytes, <reports> reports, ...".
        const std::size_t at = r.err.rfind(" bytes, ");
        ASSERT_NE(at, std::string::npos) << r.err;
        // Steps back from the space before "bytes" to the one before the number. In "...): 350
        // bytes, 50 reports" the text between the two is "350". Searching from the end of the
        // output picks the last figures, not those printed during the run.
        const std::size_t from = r.err.find_last_of(' ', at - 1) + 1;
        const std::uint64_t received = std::stoull(r.err.substr(from, at - from));
        std::vector<std::filesystem::path> recordings;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            // Other files may lie beside the recording, so only .dat files count.
            if (entry.path().extension() == ".dat") {
                recordings.push_back(entry.path());
            }
        }
        ASSERT_EQ(recordings.size(), 1u) << r.err;
        EXPECT_EQ(std::filesystem::file_size(recordings[0]), received) << r.err;
        // Each printed row took a frame of 7 bytes, so 50 rows need at least 350. More is allowed,
        // since a frame may have been cut short at the end.
        EXPECT_GE(received, 7u * Lines(r.out).size());
    }
}

} // namespace
