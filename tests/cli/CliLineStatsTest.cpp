// monitor --stats: each port's line figures while the monitor runs and at the end, telling a
// wrong rate (bytes but no report) from a silent module (no byte) and a good link.
#include <gtest/gtest.h>

#include <sstream>

#include "CliFixture.h"
#include "cli/MonitorCommand.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"

namespace {

using zelk::test::Lines;

struct StatsCase {
    const char* name;
    int toolRate;           // the module speaks 256000
    bool reportAtPowerOn;   // a module at another rate never hears the start command
    bool startIsLost;       // the module ignores the start command
    const char* expectHint; // in every figures line; "" for none
};

class MonitorStats : public zelk::test::CliOnSimulator, public ::testing::WithParamInterface<StatsCase> {};

TEST_P(MonitorStats, PrintsTheFiguresWhileRunningAndAtTheEnd) {
    const StatsCase& c = GetParam();
    sim.UseFixedFrames({{1, 150}});
    sim.SetPeriodMs(20);
    sim.SetReporting(c.reportAtPowerOn);
    if (c.startIsLost) {
        sim.SetReplyFault(zelk::proto::CmdStartReport, zelk::sim::ReplyFault::Silent);
    }
    zelk::cli::MonitorOptions options;
    options.ports = {port};
    options.baudRate = c.toolRate;
    options.durationSeconds = 2.0;
    options.stats = true;
    options.statsSeconds = 0.5;
    std::ostringstream out;
    std::ostringstream err;
    zelk::cli::CommandContext context{out, err};
    ASSERT_EQ(zelk::cli::RunMonitor(context, options), 0) << err.str();

    const std::string label = "COM" + std::to_string(SerialPortNumberForPath(port)) + " (" + port + ")";
    std::vector<std::string> figures;
    for (const std::string& line : Lines(err.str())) {
        if (line.find(" bytes skipped") != std::string::npos) {
            figures.push_back(line);
        }
    }
    // A line every half second over the run's two seconds, then the last one at the end.
    ASSERT_GE(figures.size(), 3u) << err.str();
    for (const std::string& line : figures) {
        EXPECT_EQ(line.rfind(label + ": ", 0), 0u) << line;
        if (c.expectHint[0] != '\0') {
            EXPECT_NE(line.find(c.expectHint), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find('(', label.size()), std::string::npos) << line;
        }
    }
    std::istringstream last(figures.back().substr(label.size() + 2));
    std::uint64_t bytes = 0;
    std::uint64_t reports = 0;
    std::string word;
    last >> bytes >> word >> reports;
    const std::size_t rows = Lines(out.str()).size() - 1;
    EXPECT_EQ(reports, rows) << figures.back();
    if (c.toolRate == 256000 && !c.startIsLost) {
        EXPECT_GE(reports, 10u) << figures.back();
        EXPECT_EQ(bytes, reports * 7) << figures.back();
    } else if (c.startIsLost) {
        EXPECT_EQ(bytes, 0u) << figures.back();
    } else {
        EXPECT_GT(bytes, 0u) << figures.back();
        EXPECT_EQ(reports, 0u) << figures.back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, MonitorStats,
    ::testing::Values(StatsCase{"GoodLink", 256000, false, false, ""},
                      StatsCase{"WrongRate", 115200, true, false, "(bytes but no report at 115200 baud"},
                      StatsCase{"SilentModule", 256000, false, true, "(no byte: is the module powered"}),
    [](const ::testing::TestParamInfo<StatsCase>& info) { return info.param.name; });

} // namespace
