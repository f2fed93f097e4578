// The simulator as the tool and its users meet it: the published port, replayed recordings,
// saturation, stale links, and the radar_simulator program.
#include <gtest/gtest.h>

#include "simulator/Scene.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DeviceFixture.h"
#include "common/Containers.h"

using namespace zelk;
using zelk::test::DeviceOnSimulator;

namespace {

// The names are copied into strings of their own before FreeSerialPortNameA is called on the list,
// so the result does not depend on the pointers the list holds.
std::vector<std::wstring> ListedPorts() {
    CPtrListCtrl names;
    EnumSerialPortNameW(&names);
    std::vector<std::wstring> listed;
    for (int i = 0; i < names.GetCount(); ++i) {
        listed.emplace_back(static_cast<const wchar_t*>(names.GetAt(i)));
    }
    FreeSerialPortNameA(&names);
    return listed;
}

// lstat looks at the link itself. With stat, a link left behind after its pty had gone would count
// as absent, and the checks made after Stop would pass wrongly.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A private scratch folder, removed with everything in it.
struct ScratchFolder {
    ScratchFolder() {
        // mkdtemp writes the chosen name over the XXXXXX, so this must be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zelk-sim-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    // rm -rf removes symbolic links without following them, so the tests' links to /dev/null leave
    // the device alone.
    ~ScratchFolder() { std::system(("rm -rf " + path).c_str()); }
    std::string path;
};

// The program's run: its first output line and exit status.
struct ProgramRun {
    std::string firstLine;
    // The raw status from waitpid, not the exit code: read it with WIFEXITED and WEXITSTATUS. It
    // stays -1 until waitpid has filled it in.
    int status = -1;
};

// Starts radar_simulator with args, reads its first line, sends SIGTERM (when terminate) and
// waits for it. onReady sees the first line while the program runs.
template <typename OnReady>
ProgramRun RunProgram(std::vector<std::string> args, bool terminate, OnReady onReady) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        // execv wants the program's name first and a null pointer last. The pointers into args
        // stay good because the child has its own copy of the strings until execv replaces it.
        std::vector<char*> argv{const_cast<char*>(RADAR_SIMULATOR_PATH)};
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(RADAR_SIMULATOR_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ProgramRun run;
    char c = 0;
    // Reads one byte at a time up to the first newline, with stderr in the same pipe, so an error
    // message counts as the first line too. The loop also ends at end of file, which can only come
    // because the parent closed its own write end above; otherwise a program that ended without a
    // word would leave this read waiting forever.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        run.firstLine += c;
    }
    onReady(run.firstLine);
    // Without terminate the waitpid below relies on the program ending by itself, as it does for
    // --help and for a bad option.
    if (terminate) {
        ::kill(pid, SIGTERM);
    }
    ::waitpid(pid, &run.status, 0);
    ::close(out[0]);
    return run;
}

} // namespace

TEST_F(DeviceOnSimulator, PublishesAPortThePortListShowsUntilItStops) {
    const std::string link = sim.PublishedPath();
    ASSERT_FALSE(link.empty());
    const std::wstring name = Utf8ToWide("COM" + std::to_string(port) + " (" + link + ")");
    const auto listed = ListedPorts();
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    // rfind with position 0 can only match at the beginning, so a result of 0 means "starts with".
    EXPECT_EQ(sim.PtyPath().rfind("/dev/pts/", 0), 0u);

    sim.Stop();
    EXPECT_FALSE(Exists(link));
    const auto after = ListedPorts();
    EXPECT_EQ(std::find(after.begin(), after.end(), name), after.end());
}

TEST_F(DeviceOnSimulator, ReplaysARecordingByteForByte) {
    ScratchFolder scratch;
    // 22 bytes that are deliberately not all whole reports: a stray byte, two reports, another
    // stray byte and a report cut off before its last 0x55. The replay must not tidy up any of it.
    const std::vector<std::uint8_t> recording = {0x13, 0xAA, 0xAA, 1,    0x2C, 0x01, 0x55, 0x55,
                                                 0xAA, 0xAA, 2,    0x05, 0x00, 0x55, 0x55, 0x00,
                                                 0xAA, 0xAA, 0,    0,    0,    0x55};
    const std::string file = scratch.path + "/run.dat";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(recording.data()), std::streamsize(recording.size()));
    std::string error;
    EXPECT_FALSE(sim.UseReplayFile(scratch.path + "/missing.dat", false, &error));
    EXPECT_NE(error.find("missing.dat"), std::string::npos);
    ASSERT_TRUE(sim.UseReplayFile(file, false, &error)) << error;
    sim.SetPeriodMs(5);
    ASSERT_TRUE(Open());
    StartReporting();
    // Asking for a 23rd byte that should never come keeps the read going until its limit, so
    // anything sent after the end of the recording would show up here.
    EXPECT_EQ(ReadAtLeast(recording.size() + 1, 300), recording);
    EXPECT_EQ(sim.FramesSent(), 4u); // 7 + 7 + 7 + 1 bytes
    EXPECT_EQ(sim.SentReportBytes(), recording);
}

// Saturation sends report after report with no period between them; how close it keeps to the
// line rate is a figure of bench_device_read (BM_SaturatedLine), not a timed test.
TEST_F(DeviceOnSimulator, SaturationSendsWholeFramesBackToBack) {
    sim.SetPeriodMs(60000); // without saturation not even a second frame would come
    sim.SetSaturate(true);
    ASSERT_TRUE(Open());
    StartReporting();
    ASSERT_TRUE(sim.WaitForFrames(50, 5000)) << "fewer than 50 frames within 5 s";
    const std::vector<std::uint8_t> received = ReadAtLeast(7 * 20);
    ASSERT_GE(received.size(), 7u * 20);
    const std::vector<std::uint8_t> sent = sim.SentReportBytes();
    // The received bytes were taken first and the simulator may have sent more since, so only the
    // beginning of sent is compared. std::equal reads as many bytes from sent as were received,
    // hence the size check before it.
    ASSERT_GE(sent.size(), received.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()))
        << "bytes lost or changed on the way";
}

TEST_F(DeviceOnSimulator, FixedFramesBeginAgainAtEachStartOfReporting) {
    std::vector<zelk::sim::ReportFrame> frames;
    for (int i = 0; i < 10; ++i) {
        // The first value alternates 1, 2 and the second runs from 100 to 109, so no two frames
        // are equal and the first two can only match at the start of the list.
        frames.push_back({std::uint8_t(1 + i % 2), std::uint16_t(100 + i)});
    }
    sim.UseFixedFrames(frames);
    sim.SetPeriodMs(10);
    ASSERT_TRUE(Open());
    StartReporting();
    ASSERT_TRUE(sim.WaitForFrames(3, 5000)) << "3 frames of the first start";
    sim.SetReporting(false);
    sim.ClearSentReportBytes();
    // Taken after the stop, because WaitForFrames compares with the running total: before + 3
    // means three more frames. Three are needed since one late frame moves the list to byte 7, and
    // two frames from there end at byte 21.
    const std::uint64_t before = sim.FramesSent();
    sim.SetReporting(true);
    ASSERT_TRUE(sim.WaitForFrames(before + 3, 5000)) << "3 frames of the second start";
    const std::vector<std::uint8_t> sent = sim.SentReportBytes();
    const std::vector<std::uint8_t> first = zelk::sim::EncodeReport(frames[0]);
    const std::vector<std::uint8_t> second = zelk::sim::EncodeReport(frames[1]);
    // One frame made before the stop may still have been on its way; then the list from its start.
    const auto startsAt = [&](std::size_t at) {
        return sent.size() >= at + 14 && std::equal(first.begin(), first.end(), sent.begin() + std::ptrdiff_t(at)) &&
               std::equal(second.begin(), second.end(), sent.begin() + std::ptrdiff_t(at + 7));
    };
    EXPECT_TRUE(startsAt(0) || startsAt(7)) << "the frames did not begin again";
}

TEST(RadarSimulator, RemovesLinksLeftByADeadSimulatorOnly) {
    ScratchFolder scratch;
    ::chmod(scratch.path.c_str(), 0700);
    // A child that has exited and been waited for gives a process number that no running process
    // has at this point; the test's own number serves as the live one.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const std::string dead = scratch.path + "/zelk-radar-" + std::to_string(child) + "-0";
    const std::string alive = scratch.path + "/zelk-radar-" + std::to_string(::getpid()) + "-999";
    const std::string foreign = scratch.path + "/my-own-link";
    for (const std::string& link : {dead, alive, foreign}) {
        // All three links have the same target, which exists, so only their names can tell the
        // dead one from the others.
        ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    }
    sim::SimulatorConfig config;
    config.folder = scratch.path;
    config.linkName = "bench-port";
    sim::RadarSimulator simulator(config);
    std::string error;
    ASSERT_TRUE(simulator.Start(&error)) << error;
    EXPECT_EQ(simulator.PublishedPath(), scratch.path + "/bench-port");
    EXPECT_FALSE(Exists(dead));
    EXPECT_TRUE(Exists(alive));
    EXPECT_TRUE(Exists(foreign));

    // A name that is taken is not overwritten.
    sim::RadarSimulator second(config);
    // The first simulator still runs and holds bench-port, so a second one with the same config
    // has to fail and name the link.
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("bench-port"), std::string::npos);
    simulator.Stop();
    EXPECT_FALSE(Exists(scratch.path + "/bench-port"));
}

TEST(RadarSimulatorProgram, PrintsItsPortAndRemovesItOnSigterm) {
    ScratchFolder scratch;
    ::chmod(scratch.path.c_str(), 0700);
    const std::string link = scratch.path + "/from-program";
    bool linkWhileRunning = false;
    const ProgramRun run = RunProgram({"--folder", scratch.path, "--name", "from-program"}, true,
                                      [&](const std::string&) { linkWhileRunning = Exists(link); });
    EXPECT_EQ(run.firstLine.rfind("radar_simulator: virtual port " + link + " -> /dev/pts/", 0), 0u)
        << run.firstLine;
    EXPECT_TRUE(linkWhileRunning);
    // A program that SIGTERM simply killed would fail here; a normal exit with 0 shows that it
    // caught the signal and finished by itself.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_FALSE(Exists(link));
}

TEST(RadarSimulatorProgram, HelpAndBadOptions) {
    const ProgramRun help = RunProgram({"--help"}, false, [](const std::string&) {});
    EXPECT_EQ(help.firstLine, "Usage: radar_simulator [options]");
    EXPECT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0);
    const ProgramRun bad = RunProgram({"--period", "fast"}, false, [](const std::string&) {});
    EXPECT_EQ(bad.firstLine, "radar_simulator: bad value for --period: fast");
    EXPECT_TRUE(WIFEXITED(bad.status) && WEXITSTATUS(bad.status) == 2);
}
