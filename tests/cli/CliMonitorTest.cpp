// monitor against simulated modules: two at once, each row from the right module, each port's
// recording holding exactly what was printed for it; a port that goes away mid-run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "CliFixture.h"
#include "cli/CliError.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "tuning/RecordingFacts.h"

namespace {

using zelk::test::CliResult;
using zelk::test::Lines;
using zelk::test::RunCli;

// A simulated module reporting one fixed frame every 20 ms.
struct Module {
    zelk::sim::RadarSimulator sim;
    std::string path; // published link (empty at the simulator once it vanished)
    std::string name; // COM<n> as rows show it

    explicit Module(zelk::sim::ReportFrame frame) {
        sim.UseFixedFrames({frame});
        sim.SetPeriodMs(20);
        std::string error;
        EXPECT_TRUE(sim.Start(&error)) << error;
        path = sim.PublishedPath();
        name = "COM" + std::to_string(SerialPortNumberForPath(path));
    }
};

TEST(CliMonitor, TwoModulesAtOnceEachRecordedAsTheToolRecords) {
    Module a({1, 111});
    Module b({2, 222});
    zelk::test::TempFolder folder;
    const CliResult r = RunCli({"monitor", a.sim.PublishedPath(), b.sim.PublishedPath(), "--duration", "1.5",
                                "--format", "jsonl", "--record", folder.Path().string()});
    ASSERT_EQ(r.code, 0) << r.err;

    std::map<std::string, int> rows;
    for (const std::string& line : Lines(r.out)) {
        const auto row = nlohmann::ordered_json::parse(line);
        const std::string port = row["port"];
        ASSERT_TRUE(port == a.name || port == b.name) << line;
        EXPECT_EQ(row["state"], port == a.name ? 1 : 2) << line;
        EXPECT_EQ(row["distance"], port == a.name ? 111 : 222) << line;
        EXPECT_EQ(row.begin().key(), "time");
        ++rows[port];
    }
    EXPECT_GE(rows[a.name], 5) << r.out;
    EXPECT_GE(rows[b.name], 5) << r.out;

    // The summary names each port's recording; decoding it gives the rows printed for that port.
    const auto summary = Lines(r.err);
    ASSERT_EQ(summary.size(), 2u) << r.err;
    for (const Module* m : {&a, &b}) {
        const std::string& line = m == &a ? summary[0] : summary[1];
        EXPECT_NE(line.find(m->sim.PublishedPath()), std::string::npos) << line;
        const std::size_t at = line.find("recorded in ");
        ASSERT_NE(at, std::string::npos) << line;
        const std::string recording = line.substr(at + 12);
        EXPECT_EQ(std::filesystem::path(recording).parent_path(), folder.Path());
        EXPECT_EQ(std::filesystem::path(recording).filename().string().rfind("Drelo7Pem4TOOL_", 0), 0u);
        const CliResult decoded = RunCli({"decode", recording});
        ASSERT_EQ(decoded.code, 0) << decoded.err;
        EXPECT_EQ(Lines(decoded.out).size(), std::size_t(rows[m->name]) + 1) << recording;
        EXPECT_NE(line.find(std::to_string(rows[m->name]) + " reports"), std::string::npos) << line;

        // Beside it, what it was made with: the port, the rate and the firmware the module named;
        // the parameters were neither read nor written.
        std::ifstream factsFile(RecordingFactsPathFor(recording));
        ASSERT_TRUE(factsFile) << RecordingFactsPathFor(recording);
        const auto facts = nlohmann::json::parse(factsFile);
        EXPECT_EQ(facts["port"]["path"], m->sim.PublishedPath());
        EXPECT_EQ(facts["port"]["label"], m->name + " (" + m->sim.PublishedPath() + ")");
        EXPECT_EQ(facts["baud_rate"], 256000);
        EXPECT_EQ(facts["firmware_version"], "Drelo7-Pem4 V1.0.3 (simulated)");
        EXPECT_EQ(facts["report_period_ms"], 50);
        EXPECT_TRUE(facts["usb"].is_null());
        EXPECT_EQ(facts["parameters"]["source"], "unknown");
        EXPECT_TRUE(facts["parameters"]["values"].is_null());
    }
}

// --read-params: the start reads the module's parameters inside its own command mode and the
// facts beside the recording hold them; without it the line carries exactly what it always did.
TEST(CliMonitor, ReadParamsPutsTheModulesParametersBesideTheRecording) {
    namespace proto = zelk::proto;
    using C = std::vector<std::uint16_t>;
    struct Case {
        bool readParams;
        C commands;
    };
    const Case cases[] = {
        {true, C{proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdReadAll, proto::CmdStartReport,
                 proto::CmdLeaveCommandMode, proto::CmdStopReport}},
        {false, C{proto::CmdReadVersion, proto::CmdEnterCommandMode, proto::CmdStartReport,
                  proto::CmdLeaveCommandMode, proto::CmdStopReport}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readParams ? "--read-params" : "without --read-params");
        Module a({1, 111});
        zelk::sim::SimParams held;
        held.nOffTime = 60;
        held.fKalman3 = 0.7f;
        a.sim.SetParams(held);
        zelk::test::TempFolder folder;
        std::vector<std::string> args = {"monitor", a.path, "--duration", "0.5", "--record", folder.Path().string()};
        if (c.readParams) {
            args.push_back("--read-params");
        }
        const CliResult r = RunCli(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(a.sim.ReceivedCommands(), c.commands);

        std::vector<std::filesystem::path> facts;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            if (entry.path().extension() == ".json") {
                facts.push_back(entry.path());
            }
        }
        ASSERT_EQ(facts.size(), 1u) << "one recording, one facts file";
        std::ifstream file(facts.front());
        const auto parameters = nlohmann::json::parse(file)["parameters"];
        if (c.readParams) {
            EXPECT_EQ(parameters["source"], "read");
            EXPECT_TRUE(parameters["time"].is_string());
            EXPECT_EQ(parameters["values"]["nOffTime"], 60);
            EXPECT_DOUBLE_EQ(parameters["values"]["fKalman3"].get<double>(), 0.7);
            EXPECT_EQ(parameters["values"]["nMotionRangeMax"], held.nMotionRangeMax);
        } else {
            EXPECT_EQ(parameters["source"], "unknown");
            EXPECT_TRUE(parameters["values"].is_null());
        }
    }
    // Nothing to put them beside without a recording.
    Module b({1, 111});
    const CliResult usage = RunCli({"monitor", b.path, "--duration", "0.5", "--read-params"});
    EXPECT_EQ(usage.code, zelk::cli::kExitUsage) << usage.err;
    EXPECT_TRUE(b.sim.ReceivedCommands().empty());
}

TEST(CliMonitor, APortThatGoesAwayEndsItsRunAndIsNamed) {
    Module a({1, 50});
    std::thread unplug([&] {
        if (a.sim.WaitForFrames(5, 10000)) {
            a.sim.VanishPort();
        }
    });
    // The duration only bounds a run that failed to notice.
    const CliResult r = RunCli({"monitor", a.path, "--duration", "20", "--format", "csv"});
    unplug.join();
    EXPECT_EQ(r.code, zelk::cli::kExitDevice);
    const auto lines = Lines(r.err);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("zelk-radar: " + a.name + " (" + a.path + "): not present any more", 0), 0u)
        << r.err;
    const auto rows = Lines(r.out);
    ASSERT_GE(rows.size(), 2u) << r.out;
    EXPECT_EQ(rows[0], "time,port,state,distance");
    EXPECT_NE(rows[1].find("," + a.name + ",1,50"), std::string::npos) << rows[1];
}

// The recording's disk fills during the run (the process may write files of 100 frames and 3
// bytes, RLIMIT_FSIZE): the write failure is said at once, and the summary says how many of the
// reports reached the recording, not that all were recorded.
TEST(CliMonitor, TheSummarySaysHowManyReportsReachedARecordingThatFailed) {
    Module a({1, 77});
    a.sim.SetPeriodMs(5);
    zelk::test::TempFolder folder;
    constexpr rlim_t kRoom = 100 * 7 + 3;
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous); // a write past the limit fails with EFBIG instead
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit unlimited = limit;
    limit.rlim_cur = kRoom;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const CliResult r = RunCli({"monitor", a.path, "--duration", "1.5", "--record", folder.Path().string()});
    setrlimit(RLIMIT_FSIZE, &unlimited);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(r.code, zelk::cli::kExitDevice) << r.err;
    const auto err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_NE(err[0].find("recording stopped: writing "), std::string::npos) << err[0];
    const std::size_t rows = Lines(r.out).size() - 1;
    ASSERT_GT(rows, 100u) << "the run was too short to fill the recording";
    const std::size_t at = err[1].find(" recorded in ");
    ASSERT_NE(at, std::string::npos) << err[1];
    const std::string recording = err[1].substr(at + 13);
    EXPECT_EQ(std::filesystem::file_size(recording), kRoom);
    EXPECT_EQ(err[1], a.name + " (" + a.path + "): " + std::to_string(rows) +
                          " reports, 100 of them recorded in " + recording);
    const CliResult decoded = RunCli({"decode", recording});
    EXPECT_EQ(Lines(decoded.out).size(), 101u) << "the header and the 100 frames";
}

TEST(CliMonitor, APortThatCannotBeOpenedStartsNothing) {
    Module a({1, 50});
    const CliResult r = RunCli({"monitor", a.sim.PublishedPath(), "COM9999", "--duration", "5"});
    EXPECT_EQ(r.code, zelk::cli::kExitDevice);
    EXPECT_EQ(r.err, "zelk-radar: COM9999: not present (\"zelk-radar ports\" lists the ports)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(a.sim.IsReporting());
}

} // namespace
