// The simulator's scripted walk-in recorded through a link as the window records it, at two hold
// times: the figures follow the script (seen 0.5 s after the walk-in, let go after the hold time,
// reported 10 cm too far), and the two recordings side by side name the hold time as the
// parameter that differs.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "review/RecordingIndex.h"
#include "session/RadarConnection.h"
#include "tuning/RecordingFactsWriter.h"
#include "tuning/TruthMarks.h"

namespace {

using zelk::test::CliResult;
using zelk::test::Lines;
using zelk::test::RunCli;
using zelk::test::TempFolder;

// Counts the reports the link's run accepted, for a bounded wait on them.
class CReportCounter final : public IRadarConnectionObserver {
public:
    void OnLinkStateChanged(const LinkChange&) override {}
    void OnFrameAccepted(std::uint8_t, std::uint16_t, std::span<const std::int32_t>) override {
        std::lock_guard lock(m_mutex);
        ++m_reports;
        m_changed.notify_all();
    }
    bool WaitForReports(std::uint64_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_reports >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_reports = 0;
};

// Frames of one loop of the walk-in at 50 ms a report: 20 s and the hold time.
std::size_t LoopFrames(int offTime) {
    return std::size_t(zelk::sim::WalkInLoopSeconds(zelk::sim::HoldSecondsOf(offTime)) / 0.05 + 0.5);
}

// Records the walk-in with the module holding offTime; writes the marks a person following the
// script would have made, and returns the recording.
std::string RecordWalkIn(const TempFolder& folder, int offTime) {
    zelk::sim::RadarSimulator sim;
    std::string error;
    EXPECT_TRUE(sim.Start(&error)) << error;
    sim.UseWalkInScene();
    const CliResult set = RunCli({"params", "set", sim.PublishedPath(), "nOffTime=" + std::to_string(offTime)});
    EXPECT_EQ(set.code, 0) << set.err;
    // Reports as fast as the line takes them: the script's time is one period per report, so a
    // loop of 20 s goes by in a fraction of a second.
    sim.SetSaturate(true);

    CReportCounter counter;
    RadarConnectionSettings linkSettings;
    linkSettings.reconnect = false;
    linkSettings.writeLogLines = false;
    CRadarConnection link(&counter, linkSettings);
    link.CreateDevice();
    EXPECT_TRUE(link.OpenPath(sim.PublishedPath(), 256000));
    EXPECT_TRUE(link.ReadVersion());
    RecordingFacts facts;
    facts.toolVersion = "test";
    facts.baudRate = 256000;
    facts.reportPeriodMs = 50;
    RadarParam written;
    written.nOffTime = offTime;
    facts.parameters = {ParamRecordSource::Written, std::int64_t(1777644000000), written};
    std::vector<std::string> failures;
    AcquisitionRunSettings settings;
    settings.recordingFolder = folder.Path().string();
    settings.writeLogLines = false;
    settings.historyLength = 0;
    settings.recordingCreated =
        RecordingFactsWriter(facts, link, [&failures](const std::string& e) { failures.push_back(e); });
    EXPECT_TRUE(link.StartRun(settings));
    const std::size_t loop = LoopFrames(offTime);
    EXPECT_TRUE(counter.WaitForReports(2 * loop + 50, std::chrono::seconds(30)))
        << "waiting for two loops of the walk-in to be recorded";
    link.StopDetection();
    const std::string recording = link.RecordingPath();
    EXPECT_TRUE(failures.empty()) << failures.front();

    // Where the recording begins in the script: the simulator keeps every report it sent since
    // reporting (and the script) began.
    CRecordingIndex recorded;
    EXPECT_TRUE(recorded.Load(recording, error)) << error;
    CRecordingIndex sent;
    const std::vector<std::uint8_t> sentBytes = sim.SentReportBytes();
    sent.LoadBytes(sentBytes);
    std::size_t offset = 0;
    const auto matchesAt = [&](std::size_t at) {
        for (std::size_t i = 0; i < 2 * loop; ++i) {
            if (at + i >= sent.FrameCount() || i >= recorded.FrameCount() ||
                sent.StateAt(at + i) != recorded.StateAt(i) || sent.DistanceAt(at + i) != recorded.DistanceAt(i)) {
                return false;
            }
        }
        return true;
    };
    while (offset < 50 && !matchesAt(offset)) {
        ++offset;
    }
    EXPECT_LT(offset, 50u) << "the recording is not the simulator's reports";

    // Marks per loop: empty, present at 200 cm at 5 s, empty at 15 s.
    std::string marks = "frame,truth,distance_cm\n0,empty,\n";
    for (std::size_t start = 0; start < recorded.FrameCount() + offset; start += loop) {
        const auto mark = [&](std::size_t scriptFrame, const char* truth, const char* cm) {
            if (scriptFrame > offset && scriptFrame - offset < recorded.FrameCount()) {
                marks += std::to_string(scriptFrame - offset) + "," + truth + "," + cm + "\n";
            }
        };
        mark(start, "empty", "");
        mark(start + 100, "present", "200");
        mark(start + 300, "empty", "");
    }
    std::ofstream(MarksPathFor(recording)) << marks;
    return recording;
}

TEST(TuneWalkIn, HoldTimeShowsAsClearLatencyAndAsTheParameterThatDiffers) {
    TempFolder folder;
    const std::string shortHold = RecordWalkIn(folder, 20); // 1 s
    const std::string longHold = RecordWalkIn(folder, 60);  // 3 s
    ASSERT_FALSE(HasFailure());

    const CliResult json = RunCli({"tune", shortHold, longHold, "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    const std::vector<std::string> objects = Lines(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    const double holds[] = {1.0, 3.0};
    for (std::size_t r = 0; r < 2; ++r) {
        const nlohmann::json figures = nlohmann::json::parse(objects[r]);
        SCOPED_TRACE("hold " + std::to_string(holds[r]) + " s: " + objects[r]);
        EXPECT_DOUBLE_EQ(figures["period_s"].get<double>(), 0.05);
        // The recording ends anywhere in a loop: its last detection or clear may be cut off (no
        // report agreed before the end); every other one is the script's.
        const auto expectLatencies = [](const nlohmann::json& list, double seconds) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i].is_null()) {
                    EXPECT_EQ(i + 1, list.size()) << "only the last may be cut off";
                } else {
                    EXPECT_NEAR(list[i].get<double>(), seconds, 1e-9);
                }
            }
        };
        ASSERT_GE(figures["detect_latency_s"].size(), 2u);
        ASSERT_GE(figures["clear_latency_s"].size(), 2u);
        expectLatencies(figures["detect_latency_s"], 0.5);
        expectLatencies(figures["clear_latency_s"], holds[r]);
        EXPECT_EQ(figures["false_presence_events"], 0);
        EXPECT_EQ(figures["dropout_events"], 0);
        EXPECT_NEAR(figures["distance_error_cm"]["mean"].get<double>(), 10.0, 1e-9);
        EXPECT_NEAR(figures["distance_error_cm"]["p95_abs"].get<double>(), 10.0, 1e-9);
        EXPECT_EQ(figures["parameters"]["source"], "written");
    }

    const CliResult table = RunCli({"tune", shortHold, longHold});
    ASSERT_EQ(table.code, 0) << table.err;
    const std::vector<std::string> lines = Lines(table.out);
    ASSERT_GE(lines.size(), 3u) << table.out;
    EXPECT_EQ(lines[0].rfind("parameters that differ", 0), 0u) << table.out;
    EXPECT_EQ(lines[1].rfind("nOffTime ", 0), 0u) << table.out;
    EXPECT_TRUE(lines[2].empty()) << "only the hold time differs:\n" << table.out;
    const auto clearRow = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("clear latency", 0) == 0; });
    ASSERT_NE(clearRow, lines.end()) << table.out;
    EXPECT_NE(clearRow->find("1.000"), std::string::npos) << *clearRow;
    EXPECT_NE(clearRow->find("3.000"), std::string::npos) << *clearRow;
}

} // namespace
