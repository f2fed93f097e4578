// The search for the module's line rate on the line a link holds, against the simulated module
// at a rate of its own: the rate found while the link runs at another and the line put back at
// the link's rate, no search during a run or without a port, and a search and a parameter
// exchange never cutting each other short: whichever comes second waits for the first to end. The
// simulator's command log is the witness of what went out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../common/TempDir.h"
#include "device/RadarProtocol.h"
#include "session/RadarConnection.h"
#include "simulator/RadarSimulator.h"

namespace {

using namespace std::chrono_literals;
namespace proto = zelk::proto;

// Every wait of these tests ends after this long with a message naming what it waited for.
constexpr auto kWaitLimit = 15s;

class RateSearchTest : public ::testing::Test {
protected:
    void TearDown() override {
        link.reset();
        sim.reset();
    }
    zelk::sim::RadarSimulator& StartModule(int baudRate, const std::string& version) {
        zelk::sim::SimulatorConfig config;
        config.baudRate = baudRate;
        config.version = version;
        config.periodMs = 20;
        config.folder = ports.Path().string();
        sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::string error;
        EXPECT_TRUE(sim->Start(&error)) << error;
        return *sim;
    }
    // Opens the module's port at lineRate; true when the module answered the version there.
    bool Connect(int lineRate) {
        link->CreateDevice();
        EXPECT_TRUE(link->OpenPath(sim->PublishedPath(), lineRate));
        return link->ReadVersion();
    }
    AcquisitionRunSettings RunSettings() const {
        AcquisitionRunSettings settings;
        settings.recordingFolder = data / "Log";
        settings.writeLogLines = false;
        return settings;
    }

    TempDir ports;
    TempDir data;
    std::unique_ptr<zelk::sim::RadarSimulator> sim;
    std::unique_ptr<CRadarConnection> link = std::make_unique<CRadarConnection>();
};

TEST_F(RateSearchTest, FindsTheModulesRateWhileTheLinkHoldsTheLineAtAnotherAndPutsTheLineBack) {
    const struct {
        int moduleRate;
        int lineRate;
        std::vector<int> tried;
    } cases[] = {
        {256000, 115200, {256000}},
        {57600, 256000, {256000, 115200, 57600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moduleRate);
        StartModule(c.moduleRate, "V" + std::to_string(c.moduleRate));
        ASSERT_FALSE(Connect(c.lineRate)) << "the module answered at another rate than its own";
        sim->ClearReceived();

        const RateSearchResult result = link->FindModuleRate();
        EXPECT_EQ(result.outcome, RateSearchOutcome::Found);
        EXPECT_EQ(result.baudRate, c.moduleRate);
        EXPECT_EQ(result.lineRate, c.lineRate);
        EXPECT_TRUE(result.versionAnswered);
        EXPECT_EQ(result.firmware, "V" + std::to_string(c.moduleRate));
        EXPECT_EQ(result.ratesTried, c.tried);
        EXPECT_EQ(sim->ReceivedCommands(), (std::vector<std::uint16_t>{proto::CmdReadVersion}));
        EXPECT_FALSE(sim->InCommandMode());

        // The link is as it was: connected at its own rate, which the module still does not understand.
        EXPECT_EQ(link->State(), LinkState::Connected);
        EXPECT_EQ(link->BaudRate(), c.lineRate);
        EXPECT_EQ(link->FirmwareVersion(), "Unknown");
        EXPECT_FALSE(link->ReadVersion()) << "the line was left at the module's rate";
        link->Close();
    }
}

TEST_F(RateSearchTest, NoSearchDuringARunOrWithoutAPort) {
    StartModule(256000, "V1");
    EXPECT_EQ(link->FindModuleRate().outcome, RateSearchOutcome::NotIdle) << "before any open";
    ASSERT_TRUE(Connect(256000));
    ASSERT_TRUE(link->StartRun(RunSettings()));
    ASSERT_TRUE(sim->WaitForFrames(3, int(std::chrono::milliseconds(kWaitLimit).count()))) << "the run's reports";
    sim->ClearReceived();
    const std::uint64_t bytesBefore = link->Run().GetLineFigures().bytesReceived;

    const RateSearchResult result = link->FindModuleRate();
    EXPECT_EQ(result.outcome, RateSearchOutcome::NotIdle);
    EXPECT_TRUE(result.ratesTried.empty());
    EXPECT_TRUE(sim->ReceivedCommands().empty()) << "a search sent a command during a run";
    EXPECT_EQ(link->State(), LinkState::Running);
    const std::uint64_t framesBefore = sim->FramesSent();
    ASSERT_TRUE(sim->WaitForFrames(framesBefore + 3, int(std::chrono::milliseconds(kWaitLimit).count())));
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (link->Run().GetLineFigures().bytesReceived <= bytesBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_GT(link->Run().GetLineFigures().bytesReceived, bytesBefore) << "the run read on after the refusal";

    link->StopDetection();
    link->Close();
    EXPECT_EQ(link->FindModuleRate().outcome, RateSearchOutcome::NotIdle) << "after the close";
}

// Waits until pred holds or kWaitLimit has passed; pred's last answer.
template <class Pred>
bool WaitUntil(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

const std::vector<std::uint16_t> kExchangeCommands{proto::CmdEnterCommandMode, proto::CmdReadAll,
                                                   proto::CmdLeaveCommandMode};

TEST_F(RateSearchTest, AnExchangeAskedDuringASearchWaitsForItsEndAndTheSearchTriesEveryRate) {
    StartModule(115200, "V115");
    ASSERT_TRUE(Connect(115200));
    // The module hears the search's first rate but does not answer it: the search goes on to the
    // next rate, and the test sees it on the line.
    sim->SetReplyFault(proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    sim->ClearReceived();
    auto search = std::async(std::launch::async, [this] { return link->FindModuleRate({115200, 57600, 9600}); });
    ASSERT_TRUE(sim->WaitForCommands(1, int(std::chrono::milliseconds(kWaitLimit).count())))
        << "the search's version request at the first rate";

    // The parameter window's read, while the search goes: it waits for the whole search and finds
    // the line at the link's own rate.
    {
        const std::unique_ptr<CLineExchange> exchange = link->BeginExchange();
        ASSERT_NE(exchange, nullptr);
        EXPECT_EQ(exchange->StartCmdMode(2, 150), 1);
        EXPECT_EQ(exchange->SendCommand(proto::CmdReadAll, nullptr, 0, nullptr, nullptr, 2000), 0);
        EXPECT_EQ(exchange->StopCmdMode(), 1);
    }
    ASSERT_EQ(search.wait_for(kWaitLimit), std::future_status::ready) << "the search's end";
    const RateSearchResult result = search.get();
    EXPECT_EQ(result.outcome, RateSearchOutcome::NothingAnswers);
    EXPECT_EQ(result.ratesTried, (std::vector<int>{115200, 57600, 9600})) << "the search was cut short";

    // The search's requests, then the exchange's commands, and nothing after.
    const std::vector<std::uint16_t> commands = sim->ReceivedCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_TRUE(std::equal(kExchangeCommands.begin(), kExchangeCommands.end(), commands.end() - 3))
        << "the exchange's commands are not the last, together";
    for (std::size_t i = 0; i + 3 < commands.size(); ++i) {
        EXPECT_EQ(commands[i], proto::CmdReadVersion) << "at " << i;
    }
    EXPECT_FALSE(sim->InCommandMode());
    EXPECT_EQ(link->State(), LinkState::Connected);
    EXPECT_EQ(link->BaudRate(), 115200);
}

TEST_F(RateSearchTest, ASearchAskedDuringAnExchangeWaitsForItsEndAndTheModuleLeavesCommandMode) {
    StartModule(115200, "V115");
    ASSERT_TRUE(Connect(115200));
    sim->ClearReceived();
    std::future<RateSearchResult> search;
    {
        const std::unique_ptr<CLineExchange> exchange = link->BeginExchange();
        ASSERT_NE(exchange, nullptr);
        EXPECT_EQ(exchange->StartCmdMode(2, 150), 1);
        ASSERT_TRUE(sim->InCommandMode());
        // The menu's "Find the module's rate" while the parameter sequence is in command mode.
        search = std::async(std::launch::async, [this] { return link->FindModuleRate({115200, 57600}); });
        ASSERT_TRUE(WaitUntil([&] { return link->WaitingJobs() >= 1; })) << "the search posted to the link";
        EXPECT_EQ(exchange->SendCommand(proto::CmdReadAll, nullptr, 0, nullptr, nullptr, 2000), 0);
        EXPECT_EQ(exchange->StopCmdMode(), 1);
    }
    ASSERT_EQ(search.wait_for(kWaitLimit), std::future_status::ready) << "the search's end";
    const RateSearchResult result = search.get();
    EXPECT_EQ(result.outcome, RateSearchOutcome::Found);
    EXPECT_EQ(result.baudRate, 115200);

    // The exchange's commands whole, then the search's version request.
    const std::vector<std::uint16_t> commands = sim->ReceivedCommands();
    ASSERT_GE(commands.size(), 4u);
    EXPECT_TRUE(std::equal(kExchangeCommands.begin(), kExchangeCommands.end(), commands.begin()))
        << "the search cut the exchange short";
    EXPECT_EQ(commands[3], proto::CmdReadVersion);
    EXPECT_FALSE(sim->InCommandMode()) << "the module was left in command mode";
}

} // namespace
