// Two live sessions in one process, each on a simulated module of its own: every report reaches the
// session's sinks once, as one value naming its recording and its index there (from 0 in each
// recording, a second run included), and the facts beside each recording name the line's rate.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "live/LiveSession.h"
#include "session/ReportFrameParser.h"
#include "simulator/RadarSimulator.h"
#include "tuning/RecordingFacts.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWaitLimit = 15s;

struct SeenReport {
    std::string recording;
    std::uint64_t frame;
    std::int64_t unixMs;
    std::uint16_t distance;
};

// What a sink was told, on the link's owner thread; read by the test under the lock.
class CReportLog final : public ILiveSessionSink {
public:
    void OnReport(const LiveReport& report, std::span<const std::int32_t>) override {
        std::lock_guard lock(m_lock);
        m_reports.push_back({report.recording, report.frame, report.unixMs, report.distance});
        m_told.notify_all();
    }
    bool WaitForReports(std::size_t count) {
        std::unique_lock lock(m_lock);
        return m_told.wait_for(lock, kWaitLimit, [&] { return m_reports.size() >= count; });
    }
    std::vector<SeenReport> Reports() {
        std::lock_guard lock(m_lock);
        return m_reports;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_told;
    std::vector<SeenReport> m_reports;
};

class LiveSessionTest : public ::testing::Test {
protected:
    std::unique_ptr<zelk::sim::RadarSimulator> StartModule(const std::string& name) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.linkName = name;
        config.periodMs = 5;
        auto sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::string error;
        EXPECT_TRUE(sim->Start(&error)) << error;
        return sim;
    }
    AcquisitionRunSettings Settings(CLiveSession& session) {
        LiveRecordingFacts facts;
        facts.toolVersion = "test";
        facts.reportPeriodMs = 5;
        return session.RunSettings(data / "Log", false, 0, facts, [](const std::string&) {});
    }

    TempDir ports;
    TempDir data;
};

TEST_F(LiveSessionTest, TwoSessionsTellEachReportOnceWithItsRecordingAndItsIndexThere) {
    const auto simA = StartModule("live-a");
    const auto simB = StartModule("live-b");
    CReportLog logA, logB, second;
    CLiveSession a, b;
    a.AddSink(logA);
    a.AddSink(second); // two sinks of one session hear the same values
    b.AddSink(logB);
    ASSERT_TRUE(a.Link().OpenPath(simA->PublishedPath(), 256000));
    ASSERT_TRUE(b.Link().OpenPath(simB->PublishedPath(), 256000));

    // Two runs of a, one of b, side by side.
    ASSERT_TRUE(a.Link().StartRun(Settings(a)));
    ASSERT_TRUE(b.Link().StartRun(Settings(b)));
    ASSERT_TRUE(logA.WaitForReports(20)) << "reports of a's first run";
    ASSERT_TRUE(logB.WaitForReports(20)) << "reports of b's run";
    EXPECT_FALSE(a.Position().recording.empty());
    a.Link().StopDetection();
    EXPECT_TRUE(a.Position().recording.empty()) << "a position without a run";
    const std::size_t firstRun = logA.Reports().size();
    ASSERT_TRUE(a.Link().StartRun(Settings(a)));
    ASSERT_TRUE(logA.WaitForReports(firstRun + 20)) << "reports of a's second run";
    a.Link().StopDetection();
    b.Link().StopDetection();

    const std::vector<SeenReport> reportsA = logA.Reports();
    ASSERT_EQ(second.Reports().size(), reportsA.size());
    std::vector<std::string> recordings;
    for (std::size_t i = 0; i < reportsA.size(); ++i) {
        const SeenReport& report = reportsA[i];
        ASSERT_FALSE(report.recording.empty()) << "report " << i;
        if (recordings.empty() || recordings.back() != report.recording) {
            recordings.push_back(report.recording);
            EXPECT_EQ(report.frame, 0u) << "the first report of " << report.recording;
        } else {
            EXPECT_EQ(report.frame, reportsA[i - 1].frame + 1) << "report " << i;
            EXPECT_GE(report.unixMs, reportsA[i - 1].unixMs);
        }
        EXPECT_EQ(second.Reports()[i].frame, report.frame);
    }
    ASSERT_EQ(recordings.size(), 2u) << "a's two runs";
    for (const SeenReport& report : logB.Reports()) {
        EXPECT_NE(report.recording, recordings[0]);
        EXPECT_NE(report.recording, recordings[1]);
    }
    // Every report named is in its recording, at its index.
    for (const std::string& recording : recordings) {
        std::ifstream file(recording, std::ios::binary | std::ios::ate);
        const auto frames = std::uint64_t(file.tellg()) / std::uint64_t(kReportFrameSize);
        for (const SeenReport& report : reportsA) {
            if (report.recording == recording) {
                EXPECT_LT(report.frame, frames) << recording;
            }
        }
    }
}

TEST_F(LiveSessionTest, TheFactsBesideARecordingNameTheLinesRate) {
    zelk::sim::SimulatorConfig config;
    config.folder = ports.Path().string();
    config.linkName = "live-115200";
    config.baudRate = 115200;
    config.periodMs = 5;
    zelk::sim::RadarSimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    CReportLog log;
    CLiveSession session;
    session.AddSink(log);
    ASSERT_TRUE(session.Link().OpenPath(sim.PublishedPath(), 115200));
    ASSERT_TRUE(session.Link().StartRun(Settings(session)));
    ASSERT_TRUE(log.WaitForReports(3)) << "reports at 115200";
    const std::string recording = log.Reports().front().recording;
    session.Link().StopDetection();
    std::ifstream facts(RecordingFactsPathFor(recording));
    const std::string text{std::istreambuf_iterator<char>(facts), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\"baud_rate\":115200"), std::string::npos) << text;
}

} // namespace
