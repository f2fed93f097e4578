// The probe that looks for the module's line rate, against simulated modules at rates of their
// own: what one rate gives on an open line (the module's own rate, another rate, a stop asked
// before), and a whole port probed in the common order. The simulator's command log is the
// witness of what went out: the version request only, never command mode.
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>

#include "../common/TempDir.h"
#include "device/RadarDevice.h"
#include "device/RadarProtocol.h"
#include "session/PortProbe.h"
#include "session/RadarConnection.h"
#include "simulator/RadarSimulator.h"

namespace {

namespace proto = zelk::proto;

struct DeviceDeleter {
    void operator()(void* handle) const { ZELK_Interface_RadarDevice_Serial_Destroy(handle); }
};
using Device = std::unique_ptr<void, DeviceDeleter>;

class PortProbeTest : public ::testing::Test {
protected:
    // A module at baudRate, reporting every 20 ms when reporting, published in the test's folder.
    zelk::sim::RadarSimulator& StartModule(int baudRate, const std::string& version, bool reporting) {
        zelk::sim::SimulatorConfig config;
        config.baudRate = baudRate;
        config.version = version;
        config.periodMs = 20;
        config.reportAtStart = reporting;
        config.folder = ports.Path().string();
        sim = std::make_unique<zelk::sim::RadarSimulator>(config);
        std::string error;
        EXPECT_TRUE(sim->Start(&error)) << error;
        return *sim;
    }
    Device OpenAt(int baudRate) {
        Device device(ZELK_Interface_RadarDevice_Serial_Create());
        EXPECT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPath(device.get(), sim->PublishedPath().c_str(), baudRate,
                                                                 kLinkParityNone, kLinkStopBits, kLinkFlushInput,
                                                                 kLinkReplyTimeoutMs));
        return device;
    }
    void ExpectOnlyVersionRequests() {
        for (const std::uint16_t command : sim->ReceivedCommands()) {
            EXPECT_EQ(command, proto::CmdReadVersion);
        }
        EXPECT_FALSE(sim->InCommandMode());
    }

    TempDir ports;
    std::unique_ptr<zelk::sim::RadarSimulator> sim;
};

TEST_F(PortProbeTest, OneRateOnAnOpenLineHearsTheModuleOnlyAtItsOwnRate) {
    StartModule(115200, "V115", true);
    ASSERT_TRUE(sim->WaitForFrames(3, 5000)) << "the module reporting";
    const struct {
        int lineRate;
        bool answers;
    } cases[] = {{115200, true}, {256000, false}, {57600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineRate);
        const Device device = OpenAt(c.lineRate);
        const RateProbeFinding finding = ProbeOpenLine(device.get());
        EXPECT_EQ(finding.Answered(), c.answers);
        EXPECT_EQ(finding.versionAnswered, c.answers);
        EXPECT_EQ(finding.firmware, c.answers ? "V115" : "");
        EXPECT_EQ(finding.frames > 0, c.answers);
        // A reporting module puts bytes on the line whatever the rate: at another one they form no report.
        EXPECT_GT(finding.bytes, 0u);
    }
    ExpectOnlyVersionRequests();
}

TEST_F(PortProbeTest, AStopAskedBeforeEndsTheListeningAndAsksNothing) {
    StartModule(256000, "V256", false);
    const Device device = OpenAt(256000);
    std::stop_source stop;
    stop.request_stop();
    const RateProbeFinding finding = ProbeOpenLine(device.get(), stop.get_token());
    EXPECT_FALSE(finding.Answered());
    EXPECT_TRUE(sim->ReceivedCommands().empty()) << "a stopped probe sent a command";
    // The same line answers when nobody stops the probe.
    EXPECT_TRUE(ProbeOpenLine(device.get()).versionAnswered);
}

TEST_F(PortProbeTest, AWholePortIsTriedInTheCommonOrderUntilTheModuleAnswers) {
    StartModule(57600, "V57", false);
    const PortProbeResult result = ProbePort(sim->PublishedPath(), kProbeRates);
    EXPECT_EQ(result.problem, ProbeProblem::None) << result.detail;
    EXPECT_EQ(result.baudRate, 57600);
    EXPECT_TRUE(result.versionAnswered);
    EXPECT_EQ(result.firmware, "V57");
    EXPECT_FALSE(result.reporting);
    EXPECT_TRUE(result.settingsRestored);
    // 256000 and 115200 came first; the module understood only the requests at its own rate.
    EXPECT_EQ(sim->ReceivedCommands(), (std::vector<std::uint16_t>{proto::CmdReadVersion}));
    ExpectOnlyVersionRequests();

    const PortProbeResult missing = ProbePort(ports / "no-such-port", kProbeRates);
    EXPECT_EQ(missing.problem, ProbeProblem::NotPresent);
    EXPECT_EQ(missing.baudRate, 0);
}

} // namespace
