// A fleet of simulated modules, each sending a fixed distance of its own: every module shows and
// records its own reports into its own folder, with a session log the review times the frames by;
// a module unplugged and back records into a new file while the others go on; a mark for all
// lands in each module's marks file within its recording; one wake stands for any number of
// changes until they are taken.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "fleet/Fleet.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "simulator/RadarSimulator.h"
#include "tuning/RecordingFacts.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kWaitLimit = 20s;
constexpr int kPeriodMs = 5;

// The fleet's wakes, counted; a test waits on them for what the modules show.
class CWakes {
public:
    void Wake() {
        std::lock_guard lock(m_lock);
        ++m_count;
        m_woken.notify_all();
    }
    int Count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    // Waits, for at most kWaitLimit, until done() holds, looking again at every wake and at least
    // every 100 ms (a wake already taken by the test itself does not come again).
    bool WaitFor(CFleet& fleet, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kWaitLimit;
        std::unique_lock lock(m_lock);
        while (true) {
            lock.unlock();
            fleet.TakeChanges();
            const bool met = done();
            lock.lock();
            if (met) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            m_woken.wait_for(lock, 100ms);
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_woken;
    int m_count = 0;
};

class FleetTest : public ::testing::Test {
protected:
    std::unique_ptr<zelk::sim::RadarSimulator> StartModule(const std::string& name, zelk::sim::ReportFrame frame) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports.Path().string();
        config.linkName = name;
        config.periodMs = kPeriodMs;
        auto sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        sim->UseFixedFrames({frame});
        std::string error;
        EXPECT_TRUE(sim->Start(&error)) << error;
        return sim;
    }
    FleetSettings Settings() {
        FleetSettings settings;
        settings.folder = data / "Fleet";
        settings.reportPeriodMs = kPeriodMs;
        settings.toolVersion = "test";
        settings.idleWatchMs = 50;
        settings.lookIntervalMs = 100;
        return settings;
    }
    std::unique_ptr<CFleet> MakeFleet() {
        return std::make_unique<CFleet>(Settings(), [this] { wakes.Wake(); });
    }
    void AddAll(CFleet& fleet) {
        for (const auto& sim : sims) {
            std::string error;
            ASSERT_NE(fleet.Add(sim->PublishedPath(), error), nullptr) << error;
        }
    }
    // Every module runs and shows its own distance, with recorded frames.
    bool AllShowTheirDistance(CFleet& fleet, std::uint64_t frames = 1) {
        for (std::size_t i = 0; i < fleet.Count(); ++i) {
            const FleetModuleView view = fleet.At(i).View();
            if (view.link != LinkState::Running || view.distance != kFrames[i].distance ||
                view.state != kFrames[i].state || view.recordedFrames < frames) {
                return false;
            }
        }
        return true;
    }

    // Every module connected, its run stopped.
    static bool AllStopped(CFleet& fleet) {
        for (std::size_t i = 0; i < fleet.Count(); ++i) {
            if (fleet.At(i).View().link != LinkState::Connected) {
                return false;
            }
        }
        return true;
    }

    // Three modules, started together (Start connects each first), until each shows its own
    // distance with frames recorded.
    std::unique_ptr<CFleet> RunThreeModules(std::uint64_t frames) {
        for (std::size_t i = 0; i < kFrames.size(); ++i) {
            sims.push_back(StartModule("fleet-" + std::string(1, char('a' + i)), kFrames[i]));
        }
        auto fleet = MakeFleet();
        AddAll(*fleet);
        fleet->StartAll();
        EXPECT_TRUE(wakes.WaitFor(*fleet, [&] { return AllShowTheirDistance(*fleet, frames); }))
            << "each module's distance in its view";
        return fleet;
    }

    const std::vector<zelk::sim::ReportFrame> kFrames = {{1, 111}, {2, 222}, {1, 333}};
    TempDir ports;
    TempDir data;
    CWakes wakes;
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> sims;
};

TEST_F(FleetTest, ThreeModulesEachShowAndRecordTheirOwnDistanceInFoldersOfTheirOwn) {
    auto fleet = RunThreeModules(20);
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> recordings;
    for (std::size_t i = 0; i < fleet->Count(); ++i) {
        const FleetModuleView view = fleet->At(i).View();
        EXPECT_EQ(view.firmware, "Drelo7-Pem4 V1.0.3 (simulated)");
        EXPECT_EQ(view.label.find(view.path) != std::string::npos, true) << view.label;
        EXPECT_FALSE(view.history.empty());
        EXPECT_EQ(view.history.back(), kFrames[i].distance);
        recordings.push_back(view.recording);
    }
    fleet->StopAll();
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return AllStopped(*fleet); })) << "every run stopped";

    for (std::size_t i = 0; i < fleet->Count(); ++i) {
        const CFleetModule& module = fleet->At(i);
        const std::string& recording = recordings[i];
        EXPECT_EQ(std::filesystem::path(recording).parent_path(), std::filesystem::path(module.Folder()));
        CRecordingIndex index;
        std::string error;
        ASSERT_TRUE(index.Load(recording, error)) << error;
        ASSERT_GE(index.FrameCount(), 20u) << recording;
        for (std::size_t frame = 0; frame < index.FrameCount(); ++frame) {
            ASSERT_EQ(index.DistanceAt(frame), kFrames[i].distance) << recording << " frame " << frame;
            ASSERT_EQ(index.StateAt(frame), kFrames[i].state) << recording << " frame " << frame;
        }
        // The review finds the module's own log beside the recording and times every frame by it.
        const CFrameTimes times = CFrameTimes::ForRecording(recording, index, kPeriodMs);
        EXPECT_TRUE(times.FromLogLines()) << recording;
        EXPECT_EQ(times.LogPath(), module.LogPath());
        std::ifstream facts(RecordingFactsPathFor(recording));
        const std::string text{std::istreambuf_iterator<char>(facts), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find("\"baud_rate\":256000"), std::string::npos) << text;
        EXPECT_NE(text.find(module.Path()), std::string::npos) << text;
    }
}

TEST_F(FleetTest, AModuleUnpluggedAndBackRecordsIntoANewFileWhileTheOthersGoOn) {
    auto fleet = RunThreeModules(5);
    ASSERT_FALSE(HasFailure());
    const std::string before = fleet->At(1).View().recording;
    const std::string pathB = sims[1]->PublishedPath();
    sims[1]->VanishPort();
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return fleet->At(1).View().link == LinkState::WaitingForDevice; }))
        << "the unplugged module waits for its port";

    // The others go on, in the recordings they had, while the lost one waits.
    const std::uint64_t framesA = fleet->At(0).View().recordedFrames;
    const std::uint64_t framesC = fleet->At(2).View().recordedFrames;
    const std::string recordingA = fleet->At(0).View().recording;
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] {
        return fleet->At(0).View().recordedFrames >= framesA + 40 && fleet->At(2).View().recordedFrames >= framesC + 40;
    })) << "the others' reports while one is lost";
    EXPECT_EQ(fleet->At(1).View().link, LinkState::WaitingForDevice);
    EXPECT_EQ(fleet->At(0).View().recording, recordingA);

    // Plugged in again under the same name.
    zelk::sim::SimulatorConfig config;
    config.folder = ports.Path().string();
    config.linkName = std::filesystem::path(pathB).filename().string();
    config.periodMs = kPeriodMs;
    sims[1] = std::make_unique<zelk::sim::RadarSimulator>(config);
    sims[1]->UseFixedFrames({kFrames[1]});
    std::string error;
    ASSERT_TRUE(sims[1]->Start(&error)) << error;
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] {
        const FleetModuleView view = fleet->At(1).View();
        return view.link == LinkState::Running && !view.recording.empty() && view.recording != before &&
               view.recordedFrames >= 5;
    })) << "the module that came back records into a new file";
    EXPECT_EQ(fleet->At(0).View().recording, recordingA);
    EXPECT_TRUE(AllShowTheirDistance(*fleet));
    const std::string log = [&] {
        std::ifstream file(fleet->At(1).LogPath(), std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }();
    EXPECT_NE(log.find("] Device lost: "), std::string::npos) << log.substr(0, 400);
    EXPECT_NE(log.find("] Device back on " + pathB + ": a new run starts with a new recording"), std::string::npos);
}

TEST_F(FleetTest, AMarkForAllLandsInEachModulesMarksFileWithinItsRecording) {
    auto fleet = RunThreeModules(5);
    ASSERT_FALSE(HasFailure());
    const std::vector<FleetMarkOutcome> empty = fleet->MarkAll(Truth::Empty, std::nullopt);
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return AllShowTheirDistance(*fleet, empty[0].mark.frame + 10); }));
    const std::vector<FleetMarkOutcome> present = fleet->MarkAll(Truth::Present, 150);
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] {
        for (std::size_t i = 0; i < fleet->Count(); ++i) {
            if (fleet->At(i).View().recordedFrames < present[i].mark.frame + 10) {
                return false;
            }
        }
        return true;
    })) << "reports after the marks";
    // The figures of every module side by side, from its own recording and marks.
    const std::vector<FleetFigures> figures = fleet->FiguresOfAll();
    fleet->StopAll();
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return AllStopped(*fleet); })) << "every run stopped";
    ASSERT_EQ(figures.size(), 3u);
    for (std::size_t i = 0; i < fleet->Count(); ++i) {
        SCOPED_TRACE(fleet->At(i).Path());
        ASSERT_TRUE(empty[i].written) << empty[i].error;
        ASSERT_TRUE(present[i].written) << present[i].error;
        EXPECT_EQ(empty[i].recording, present[i].recording);
        const MarksFileResult marks = ReadMarksFile(MarksPathFor(present[i].recording));
        ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
        ASSERT_EQ(marks.marks, (std::vector<TruthMark>{empty[i].mark, present[i].mark}));
        EXPECT_EQ(marks.marks[1].distanceCm, 150);
        CRecordingIndex index;
        std::string error;
        ASSERT_TRUE(index.Load(present[i].recording, error)) << error;
        EXPECT_LT(marks.marks[1].frame, index.FrameCount());
        EXPECT_LT(marks.marks[0].frame, marks.marks[1].frame);
        EXPECT_EQ(figures[i].recording, present[i].recording);
        EXPECT_TRUE(figures[i].note.empty()) << figures[i].note;
        EXPECT_FALSE(figures[i].rows.empty());
    }
    // Each log holds its report lines and the marks in the order they came, and the marks' lines lie
    // among the reports. A line is stamped before it is handed to the log, so a mark and a report
    // that come in the same moment may be written a few ms out of time order; a mark written
    // before the report lines held before it would go back by up to a write-out's worth (125 ms).
    for (std::size_t i = 0; i < fleet->Count(); ++i) {
        std::ifstream file(fleet->At(i).LogPath(), std::ios::binary);
        std::string line;
        std::int64_t last = 0;
        int marksSeen = 0;
        std::size_t reportsAfterMarks = 0;
        while (std::getline(file, line)) {
            const std::optional<std::int64_t> time = ParseLogLineTime(line);
            ASSERT_TRUE(time.has_value()) << line;
            EXPECT_GE(*time, last - 50) << fleet->At(i).LogPath() << ": " << line;
            last = *time;
            marksSeen += line.find("] Mark: frame ") != std::string::npos ? 1 : 0;
            reportsAfterMarks += marksSeen == 2 && line.find("] State=") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(marksSeen, 2) << fleet->At(i).LogPath();
        EXPECT_GE(reportsAfterMarks, 10u) << "the reports after the last mark follow its line";
    }
    // Module b reports a target all the time: its empty stretch holds a false presence.
    bool falsePresence = false;
    for (const auto& [label, value] : figures[1].rows) {
        if (label.find("false presence") != std::string::npos) {
            falsePresence = value.rfind("0 ", 0) != 0 && value != "0";
        }
    }
    EXPECT_TRUE(falsePresence);
}

TEST_F(FleetTest, OneWakeStandsForEveryChangeUntilTheyAreTaken) {
    sims.push_back(StartModule("fleet-a", kFrames[0]));
    sims.push_back(StartModule("fleet-b", kFrames[1]));
    auto fleet = MakeFleet();
    AddAll(*fleet);
    fleet->StartAll();
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return AllShowTheirDistance(*fleet, 5); })) << "both modules run";
    fleet->TakeChanges();
    const int woken = wakes.Count();
    const std::uint64_t frames = fleet->At(0).View().recordedFrames;
    // Reports come from both lines; nobody takes the changes meanwhile.
    ASSERT_TRUE(sims[0]->WaitForFrames(sims[0]->FramesSent() + 50, 20000)) << "fifty more reports of module a";
    EXPECT_GT(fleet->At(0).View().recordedFrames, frames) << "reports recorded meanwhile";
    EXPECT_EQ(wakes.Count(), woken + 1) << "one wake for every change since the last take";
    EXPECT_TRUE(fleet->TakeChanges());
    ASSERT_TRUE(wakes.WaitFor(*fleet, [&] { return wakes.Count() >= woken + 2; })) << "the next change wakes again";
    fleet->StopAll();
}

} // namespace
