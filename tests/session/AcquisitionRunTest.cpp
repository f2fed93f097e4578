// An acquisition run of the session library against the simulated module on a real
// pseudo-terminal, with no window: what it records and logs for clean, noisy and broken streams,
// a port that vanishes during the run, a stop while the module is silent, and recordings that
// cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "SessionLogText.h"
#include "common/DbgOutput.h"
#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "review/RecordingIndex.h"
#include "session/AcquisitionRun.h"
#include "session/SessionFiles.h"
#include "simulator/RadarSimulator.h"
#include "simulator/Scene.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Every wait of these tests ends after this long with a message naming what it waited for.
constexpr auto kWaitLimit = 10s;

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What the run told its observer, with waits on it.
class RecordingObserver final : public IAcquisitionObserver {
public:
    void OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                         std::span<const std::int32_t> history) override {
        std::lock_guard lock(m_mutex);
        ++frames;
        lastState = state;
        lastHistory.assign(history.begin(), history.end());
        (void)distance;
        m_changed.notify_all();
    }
    void OnRunEnded(const AcquisitionRunEnd& end) override {
        std::lock_guard lock(m_mutex);
        ended.push_back(end);
        m_changed.notify_all();
    }
    void OnRecordingFailed(bool written, int error, const std::string& reason) override {
        std::lock_guard lock(m_mutex);
        failures.push_back({written, error, reason, frames});
        m_changed.notify_all();
    }

    // Waits until done() holds (under the observer's lock); false after kWaitLimit.
    template <typename Done> bool WaitFor(Done done) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kWaitLimit, [&] { return done(); });
    }
    std::size_t Frames() {
        std::lock_guard lock(m_mutex);
        return frames;
    }

    struct Failure {
        bool written;
        int error;
        std::string reason;
        std::size_t framesBefore;
    };
    std::size_t frames = 0;
    int lastState = -1;
    std::vector<std::int32_t> lastHistory;
    std::vector<AcquisitionRunEnd> ended;
    std::vector<Failure> failures;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

// The log lines, captured as the session log would get them (no time stamp).
class LogCapture {
public:
    LogCapture() {
        DbgOutputSetTimeType(0);
        DbgOutputSetTag(0, 0);
        DbgOutputSetIncludePIDTID(0);
        DbgOutputAddCallback(&LogCapture::Callback, this);
    }
    ~LogCapture() { DbgOutputDelCallback(&LogCapture::Callback, this); }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t at; (at = m_text.find('\n', from)) != std::string::npos; from = at + 1) {
            lines.push_back(m_text.substr(from, at - from));
        }
        return lines;
    }

    // How many times the log was handed text (a session log writes once per hand-over).
    std::size_t HandOvers() {
        std::lock_guard lock(m_mutex);
        return m_handOvers;
    }

private:
    static void Callback(void* context, int, const char* text, int length) {
        auto* self = static_cast<LogCapture*>(context);
        std::lock_guard lock(self->m_mutex);
        self->m_text.append(text, std::size_t(length));
        ++self->m_handOvers;
    }
    std::mutex m_mutex;
    std::string m_text;
    std::size_t m_handOvers = 0;
};

Bytes Frame(int state, int distance) {
    return zelk::sim::EncodeReport({std::uint8_t(state), std::uint16_t(distance)});
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class AcquisitionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.periodMs = 2;
        std::filesystem::permissions(ports.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        SetSerialPortRoots(ports / "sys", ports / "dev", ports.Path().string());
        sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        handle = ZELK_Interface_RadarDevice_Serial_Create();
        ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(
            handle, SerialPortNumberForPath(sim->PublishedPath()), 256000, 2, 1, 1, 150));
    }
    void TearDown() override {
        run.reset();
        ZELK_Interface_RadarDevice_Serial_Destroy(handle);
        sim.reset();
        SetSerialPortRoots("", "", "");
    }

    AcquisitionRunSettings Settings() const {
        AcquisitionRunSettings settings;
        settings.recordingFolder = data / "Log";
        settings.historyLength = 300;
        return settings;
    }
    // Starts a run that replays stream once, from the first byte.
    void StartReplay(const Bytes& stream, AcquisitionRunSettings settings) {
        sim->UseReplayBytes(stream, false);
        ASSERT_TRUE(run->Start(handle, settings));
        ASSERT_TRUE(run->IsReading());
    }

    TempDir ports;
    TempDir data;
    std::unique_ptr<zelk::sim::RadarSimulator> sim;
    ZELK_HANDLE handle = nullptr;
    RecordingObserver observer;
    LogCapture log;
    std::unique_ptr<CAcquisitionRun> run = std::make_unique<CAcquisitionRun>(&observer);
};

TEST_F(AcquisitionRunTest, RecordsEveryByteAndLogsOneLinePerFrame) {
    Bytes noise = {0x01, 0xAA, 0x55, 0x13, 0x00};
    Bytes brokenTail = {0xAA, 0xAA, 0x01, 0x10, 0x00, 0x5A, 0x5A};
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"clean frames", Join({Frame(1, 120), Frame(2, 300), Frame(0, 5), Frame(7, 65535)})},
        {"noise between frames, frames cut across reads",
         Join({noise, Frame(1, 256), noise, noise, Frame(2, 42), Bytes{0x00}, Frame(1, 800)})},
        {"broken tailers and a header inside a header",
         Join({brokenTail, Frame(1, 100), Bytes{0xAA, 0xAA, 0xAA, 0x01, 0x00, 0x01, 0x55, 0x55}, brokenTail,
               Frame(2, 7)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = log.Lines().size();
        const std::size_t framesBefore = observer.Frames();
        const auto expected = log_text::ExpectedLogMessages(c.stream);
        const auto expectedFrames = std::size_t(
            std::count_if(expected.begin(), expected.end(), [](const std::string& m) { return m[0] == 'S'; }));
        StartReplay(c.stream, Settings());
        ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= framesBefore + expectedFrames; }))
            << "waited for " << expectedFrames << " frames, got " << observer.Frames() - framesBefore;
        run->Stop();
        EXPECT_FALSE(run->IsReading());
        EXPECT_FALSE(run->IsRecording());
        ASSERT_FALSE(run->RecordingPath().empty());
        EXPECT_EQ(ReadBytes(run->RecordingPath()), c.stream);
        const auto lines = log.Lines();
        std::vector<std::string> logged(lines.begin() + std::ptrdiff_t(before), lines.end());
        EXPECT_EQ(logged, expected);
        EXPECT_TRUE(observer.failures.empty());
        EXPECT_TRUE(observer.ended.empty());
        // The line figures count this run only; every byte outside an accepted frame was skipped.
        const AcquisitionLineFigures figures = run->GetLineFigures();
        EXPECT_EQ(figures.bytesReceived, c.stream.size());
        EXPECT_EQ(figures.reportsAccepted, expectedFrames);
        EXPECT_EQ(figures.wrongTails, expected.size() - expectedFrames);
        EXPECT_EQ(figures.bytesSkipped, c.stream.size() - kReportFrameSize * expectedFrames);
        EXPECT_GT(figures.lastReportMs, 0);
    }
}

TEST_F(AcquisitionRunTest, EachRunGetsItsOwnRecordingAndTheHistoryFollowsTheFrames) {
    AcquisitionRunSettings settings = Settings();
    settings.historyLength = 3;
    std::vector<std::string> paths;
    for (int round = 0; round < 2; ++round) {
        const std::size_t framesBefore = observer.Frames();
        StartReplay(Join({Frame(1, 10), Frame(2, 20), Frame(1, 30 + round)}), settings);
        ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= framesBefore + 3; })) << "3 frames";
        run->Stop();
        paths.push_back(run->RecordingPath());
        EXPECT_EQ(run->History().Snapshot(), (std::vector<std::int32_t>{10, 20, 30 + round}));
        EXPECT_EQ(observer.lastHistory, run->History().Snapshot());
        EXPECT_EQ(run->GetDistance(), 30 + round);
    }
    ASSERT_NE(paths[0], paths[1]);
    EXPECT_EQ(ReadBytes(paths[0]).size(), 21u);
    EXPECT_EQ(ReadBytes(paths[1]).size(), 21u);
}

TEST_F(AcquisitionRunTest, WithoutRecordingOrLogLinesTheRunStillReports) {
    AcquisitionRunSettings settings = Settings();
    settings.recordingFolder.clear();
    settings.writeLogLines = false;
    const auto before = log.Lines().size();
    StartReplay(Join({Frame(1, 10), Bytes{0xAA, 0xAA, 0, 0, 0, 0, 0}, Frame(2, 20)}), settings);
    ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= 2; })) << "2 frames";
    run->Stop();
    EXPECT_TRUE(run->RecordingPath().empty());
    EXPECT_EQ(log.Lines().size(), before);
    EXPECT_FALSE(std::filesystem::exists(data / "Log"));
}

TEST_F(AcquisitionRunTest, AVanishingPortEndsTheRunWithItsReasonAndAWholeRecording) {
    sim->UseFixedFrames({{1, 150}, {2, 160}});
    ASSERT_TRUE(run->Start(handle, Settings()));
    ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= 5; })) << "5 frames before the unplug";
    sim->VanishPort();
    ASSERT_TRUE(observer.WaitFor([&] { return !observer.ended.empty(); })) << "the run to end by itself";
    EXPECT_EQ(observer.ended.size(), 1u);
    EXPECT_FALSE(observer.ended[0].reason.empty());
    EXPECT_TRUE(run->HasDeviceGone());
    EXPECT_FALSE(run->IsReading());
    EXPECT_FALSE(run->IsRecording()); // closed by the reader before it said so
    // Every byte that arrived is in the recording: a prefix of what was sent, frames whole.
    const Bytes recorded = ReadBytes(run->RecordingPath());
    const Bytes sent = sim->SentReportBytes();
    ASSERT_LE(recorded.size(), sent.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sent.begin()));
    EXPECT_GE(recorded.size(), 5u * 7u);
    EXPECT_EQ(recorded.size(), run->GetLineFigures().bytesReceived) << "held bytes were not written at the loss";
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Device lost: " + observer.ended[0].reason + "\r");
    EXPECT_EQ(observer.frames, std::size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.rfind("State=", 0) == 0;
              })));
    run->Stop(); // the owner's stop after the end is harmless
    EXPECT_EQ(observer.ended.size(), 1u);

    // A new run on a new port: a new recording, as a reconnect needs.
    sim = std::make_unique<zelk::sim::RadarSimulator>([&] {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.periodMs = 2;
        return config;
    }());
    ASSERT_TRUE(sim->Start());
    ZELK_HANDLE second = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(
        second, SerialPortNumberForPath(sim->PublishedPath()), 256000, 2, 1, 1, 150));
    const std::string firstPath = run->RecordingPath();
    const std::size_t framesBefore = observer.Frames();
    sim->UseReplayBytes(Frame(1, 99), false);
    ASSERT_TRUE(run->Start(second, Settings()));
    ASSERT_TRUE(observer.WaitFor([&] { return observer.frames > framesBefore; })) << "a frame on the new port";
    run->Stop();
    EXPECT_FALSE(run->HasDeviceGone());
    EXPECT_NE(run->RecordingPath(), firstPath);
    EXPECT_EQ(ReadBytes(run->RecordingPath()), Frame(1, 99));
    EXPECT_EQ(ReadBytes(firstPath), recorded);
    ZELK_Interface_RadarDevice_Serial_Destroy(second);
}

TEST_F(AcquisitionRunTest, StopWithASilentModuleReturnsAndTheReaderHasEnded) {
    // Without the start commands the module never reports: the reader waits in its 2-second read.
    run->Prepare(Settings());
    ASSERT_TRUE(run->Begin(handle));
    ASSERT_TRUE(run->IsReading());
    auto stopped = std::async(std::launch::async, [&] { run->Stop(); });
    ASSERT_EQ(stopped.wait_for(kWaitLimit), std::future_status::ready) << "Stop did not return";
    EXPECT_FALSE(run->IsReading());
    EXPECT_FALSE(run->IsRecording());
    EXPECT_TRUE(observer.ended.empty()); // a stop is not a lost device
    EXPECT_EQ(run->GetFrameCount(), 0u);
    // The cancel left nothing behind that breaks the next command exchange.
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, 150));
    EXPECT_TRUE(ZELK_Interface_RadarDevice_StopCmdMode(handle));
}

// The tool at 115200 on a module that reports at 256000: bytes arrive, but no report. The start
// commands are lost on the module's side, so it reports from power-on here.
TEST_F(AcquisitionRunTest, AtTheWrongRateTheFiguresCountBytesButNoReport) {
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(
        handle, SerialPortNumberForPath(sim->PublishedPath()), 115200, 2, 1, 1, 150));
    sim->UseFixedFrames({{1, 120}, {2, 300}});
    ASSERT_TRUE(run->Start(handle, Settings()));
    EXPECT_FALSE(sim->IsReporting()) << "the start command was understood at the wrong rate";
    sim->SetReporting(true);
    ASSERT_TRUE(sim->WaitForFrames(50, 10000)) << "50 reports sent";
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (run->GetLineFigures().bytesReceived < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    run->Stop();
    const AcquisitionLineFigures figures = run->GetLineFigures();
    ASSERT_GE(figures.bytesReceived, 100u) << "bytes of 50 reports at the wrong rate";
    EXPECT_EQ(figures.reportsAccepted, 0u);
    EXPECT_EQ(figures.lastReportMs, 0);
    EXPECT_EQ(observer.frames, 0u);
    EXPECT_GE(figures.bytesSkipped + kReportFrameSize - 1, figures.bytesReceived);
    // A new run starts its figures from zero. The module falls silent and the line is drained
    // first, so the new reader cannot have counted a byte before the figures are read.
    sim->SetReporting(false);
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 200)) << "the line drained";
    run->Prepare(Settings());
    ASSERT_TRUE(run->Begin(handle));
    EXPECT_EQ(run->GetLineFigures().bytesReceived, 0u);
    run->Stop();
}

// Recordings the file system refuses: a folder that cannot be made, and a file that stops
// growing (a file-size limit stands in for a full disk: writes fail the same way, with EFBIG).
TEST_F(AcquisitionRunTest, ARecordingThatCannotBeWrittenStopsOnceAndTheRunGoesOn) {
    {
        SCOPED_TRACE("folder cannot be made");
        std::ofstream(data / "file") << "x";
        AcquisitionRunSettings settings = Settings();
        settings.recordingFolder = data / "file/Log";
        StartReplay(Join({Frame(1, 10), Frame(2, 20)}), settings);
        ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= 2; })) << "2 frames";
        run->Stop();
        ASSERT_EQ(observer.failures.size(), 1u);
        EXPECT_FALSE(observer.failures[0].written);
        EXPECT_NE(observer.failures[0].error, 0);
        EXPECT_TRUE(run->RecordingPath().empty());
    }
    {
        SCOPED_TRACE("file stops growing");
        observer.failures.clear();
        constexpr rlim_t kLimit = 40;
        struct rlimit old = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = kLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Longer than a write-out's wait: the failure is told while reports still come.
        constexpr int kFrames = 200;
        Bytes stream;
        for (int i = 0; i < kFrames; ++i) {
            const Bytes frame = Frame(i % 3, 100 + i);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        const std::size_t framesBefore = observer.Frames();
        StartReplay(stream, Settings());
        const bool allFrames = observer.WaitFor([&] { return observer.frames >= framesBefore + kFrames; });
        run->Stop();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(allFrames) << "every frame after the recording failed";
        ASSERT_EQ(observer.failures.size(), 1u);
        EXPECT_TRUE(observer.failures[0].written);
        EXPECT_EQ(observer.failures[0].error, EFBIG);
        EXPECT_NE(observer.failures[0].reason.find(run->RecordingPath()), std::string::npos);
        EXPECT_LT(observer.failures[0].framesBefore, framesBefore + kFrames);
        // What reached the disk stays: the recording is the start of the stream, up to the limit.
        const Bytes recorded = ReadBytes(run->RecordingPath());
        EXPECT_GT(recorded.size(), 0u);
        EXPECT_LE(recorded.size(), kLimit);
        EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), stream.begin()));
    }
}

// The recording's bytes and the log's lines are written a few times a second, not once per report,
// and never wait long: a module that falls silent has every byte and line on disk while the run
// still goes, well before the reader's 2-second read would have ended on its own.
TEST_F(AcquisitionRunTest, HeldBytesAndLinesAreWrittenInFewWritesAndSoonAfterTheLineFallsSilent) {
    constexpr int kFrames = 200; // 2 ms apart: 0.4 s of reports, then silence
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = Frame(1 + i % 2, 100 + i);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const std::size_t handOversBefore = log.HandOvers();
    const std::size_t linesBefore = log.Lines().size();
    StartReplay(stream, Settings());
    ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= std::size_t(kFrames); })) << "every frame";
    const std::string path = run->RecordingPath();
    const auto logLines = [&] { return log.Lines().size() - linesBefore; };
    // The bound is a quarter of a second; the reader's own read would end after 2 s.
    const auto limit = std::chrono::steady_clock::now() + 1500ms;
    while ((ReadBytes(path).size() < stream.size() || logLines() < std::size_t(kFrames)) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(run->IsReading()) << "the run was meant to go on";
    EXPECT_EQ(ReadBytes(path), stream) << "held bytes still waited after the module fell silent";
    EXPECT_EQ(logLines(), std::size_t(kFrames)) << "held lines still waited after the module fell silent";
    run->Stop();
    // One write per report would be 200 hand-overs; a write-out every eighth of a second a handful.
    EXPECT_LE(log.HandOvers() - handOversBefore, 20u);
    EXPECT_EQ(ReadBytes(path), stream);
}

// A log of the run's own (a fleet module's): its observer holds a line per report, and the run
// writes them out with its held bytes, in few writes, soon after the module falls silent (also in
// a run that records nothing, where those lines are all it holds), and whole at the stop.
TEST_F(AcquisitionRunTest, LinesHeldBesideTheRunAreWrittenOutWithItsBytesAndSoonAfterTheLineFallsSilent) {
    // The held text and what was written out, as a log file beside the run would get it.
    class CHeldText final : public IHeldFileWriter {
    public:
        void Hold(const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_held += line;
        }
        void WriteOutHeld() override {
            std::lock_guard lock(m_mutex);
            if (!m_held.empty()) {
                m_written += m_held;
                m_held.clear();
                ++m_writes;
            }
        }
        std::size_t LinesWritten() {
            std::lock_guard lock(m_mutex);
            return std::size_t(std::count(m_written.begin(), m_written.end(), '\n'));
        }
        std::size_t Writes() {
            std::lock_guard lock(m_mutex);
            return m_writes;
        }

    private:
        std::mutex m_mutex;
        std::string m_held;
        std::string m_written;
        std::size_t m_writes = 0;
    };
    // Holds a line for every report it is told of, as a fleet module does.
    class CLineHolder final : public IAcquisitionObserver {
    public:
        explicit CLineHolder(CHeldText& text) : m_text(text) {}
        void OnFrameAccepted(std::uint8_t, std::uint16_t distance, std::span<const std::int32_t>) override {
            m_text.Hold("M_D=" + std::to_string(distance) + "\n");
            ++frames;
        }
        void OnRunEnded(const AcquisitionRunEnd&) override {}
        void OnRecordingFailed(bool, int, const std::string&) override {}
        std::atomic<int> frames{0};

    private:
        CHeldText& m_text;
    };

    constexpr int kFrames = 200; // 2 ms apart: 0.4 s of reports, then silence
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = Frame(1, 100 + i);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording ? "a run that records" : "a run that records nothing");
        CHeldText text;
        CLineHolder holder(text);
        CAcquisitionRun lineRun(&holder);
        AcquisitionRunSettings settings = Settings();
        settings.writeLogLines = false;
        settings.heldAlongside = &text;
        if (!recording) {
            settings.recordingFolder.clear();
        }
        sim->UseReplayBytes(stream, false);
        ASSERT_TRUE(lineRun.Start(handle, settings));
        const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
        while (holder.frames.load() < kFrames && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(holder.frames.load(), kFrames) << "every frame";
        // The bound is a quarter of a second; the reader's own read would end after 2 s.
        const auto silent = std::chrono::steady_clock::now() + 1500ms;
        while (text.LinesWritten() < std::size_t(kFrames) && std::chrono::steady_clock::now() < silent) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(lineRun.IsReading()) << "the run was meant to go on";
        EXPECT_EQ(text.LinesWritten(), std::size_t(kFrames)) << "held lines still waited after the module fell silent";
        // One write per report would be 200; a write-out every eighth of a second a handful.
        EXPECT_LE(text.Writes(), 20u);
        lineRun.Stop();
        EXPECT_EQ(text.LinesWritten(), std::size_t(kFrames));
    }
}

// A review of the recording being written (its index) sees every byte the run has received.
TEST_F(AcquisitionRunTest, AReviewOfTheRecordingBeingWrittenSeesEveryFrameSoFar) {
    sim->UseFixedFrames({{1, 150}, {2, 160}, {0, 0}});
    ASSERT_TRUE(run->Start(handle, Settings()));
    ASSERT_TRUE(observer.WaitFor([&] { return observer.frames >= 20; })) << "20 frames";
    for (int look = 0; look < 3; ++look) {
        const std::size_t seen = observer.Frames();
        CRecordingIndex index;
        std::string error;
        ASSERT_TRUE(index.Load(run->RecordingPath(), error)) << error;
        EXPECT_GE(index.FrameCount(), seen) << "look " << look;
        EXPECT_TRUE(run->IsReading());
    }
    run->Stop();
}

TEST(SessionLogFile, AFullDiskStopsTheLogAfterTheLastWholeLineAndKeepsTheReason) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    CSessionLogFile log;
    log.Adopt(full, "/dev/full");
    EXPECT_EQ(log.FailureErrno(), 0);
    DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, 5);
    EXPECT_EQ(log.FailureErrno(), ENOSPC);
    DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, 6); // not attempted: no torn line follows
    EXPECT_EQ(log.FailureErrno(), ENOSPC);
    log.Close();
    EXPECT_FALSE(log.IsOpen());

    TempDir folder;
    CSessionLogFile good;
    ASSERT_TRUE(good.Open(folder / "a.log"));
    DbgOutputSetTimeType(0);
    DbgOutputA(2, "State=%d, M_D=%03d\r\n", 2, 7);
    good.Close();
    EXPECT_EQ(ReadBytes(folder / "a.log"), (Bytes{'S', 't', 'a', 't', 'e', '=', '2', ',', ' ', 'M', '_', 'D', '=',
                                                  '0', '0', '7', '\r', '\n'}));
    EXPECT_EQ(good.FailureErrno(), 0);
}

TEST(SessionFiles, ANewRecordingNeverReplacesAnExistingFile) {
    TempDir folder;
    std::string first;
    std::string second;
    int error = 0;
    std::FILE* a = CreateNewSessionFile(folder.Path().string(), ".dat", first, error);
    ASSERT_NE(a, nullptr) << error;
    std::fputs("kept", a);
    std::fclose(a);
    std::FILE* b = CreateNewSessionFile(folder.Path().string(), ".dat", second, error);
    ASSERT_NE(b, nullptr) << error;
    std::fclose(b);
    EXPECT_NE(first, second);
    EXPECT_EQ(ReadBytes(first), (Bytes{'k', 'e', 'p', 't'}));
    EXPECT_NE(first.find("/Drelo7Pem4TOOL_"), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 4), ".dat");
}

} // namespace

namespace {

// Counts the session log's hand-overs and, at each frame the observer sees, the report lines
// logged so far.
struct BlockLogWatch final : IAcquisitionObserver {
    static void Callback(void* context, int, const char* text, int length) {
        auto* self = static_cast<BlockLogWatch*>(context);
        ++self->handOvers;
        self->text.append(text, std::size_t(length));
    }
    void OnFrameAccepted(std::uint8_t, std::uint16_t, std::span<const std::int32_t>) override {
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = text.find("State=", at)) != std::string::npos; ++at) {
            ++lines;
        }
        linesAtFrame.push_back(lines);
    }
    void OnRunEnded(const AcquisitionRunEnd&) override {}
    void OnRecordingFailed(bool, int, const std::string&) override {}

    int handOvers = 0;
    std::string text;
    std::vector<std::size_t> linesAtFrame;
};

} // namespace

// A block's lines reach the log in one hand-over (one write of the session log), in stream order,
// and each frame is logged before the observer is told of it.
TEST(AcquisitionRunBlock, LogsABlockInOneHandOverBeforeItsFramesAreShown) {
    DbgOutputSetTimeType(0);
    DbgOutputSetTag(0, 0);
    DbgOutputSetIncludePIDTID(0);
    BlockLogWatch watch;
    DbgOutputAddCallback(&BlockLogWatch::Callback, &watch);
    CAcquisitionRun run(&watch);
    AcquisitionRunSettings settings;
    settings.historyLength = 300;
    run.Prepare(settings); // no device, no recording: the test stands in for the reader
    const Bytes brokenTail = {0xAA, 0xAA, 0x01, 0x10, 0x00, 0x5A, 0x5A};
    const Bytes block = Join({Frame(1, 120), brokenTail, Frame(2, 7), Frame(0, 65535)});
    CBaseBuffer received;
    run.ProcessReceivedBlock(block.data(), int(block.size()), received);
    DbgOutputDelCallback(&BlockLogWatch::Callback, &watch);

    EXPECT_EQ(watch.handOvers, 1);
    EXPECT_EQ(watch.text, "State=1, M_D=120\r\nTailer TAG Invalid!\r\nState=2, M_D=007\r\nState=0, M_D=65535\r\n");
    EXPECT_EQ(watch.linesAtFrame, (std::vector<std::size_t>{3, 3, 3}));
    EXPECT_EQ(run.GetFrameCount(), 3u);
    EXPECT_EQ(run.GetDistance(), 65535);
}
