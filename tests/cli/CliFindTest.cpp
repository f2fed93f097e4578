// find against simulated modules at their own line rates: the rate, firmware and reporting of
// each, a busy port named with its reason, ports where nothing answers, and every port left with
// the settings it had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <termios.h>
#include <unistd.h>

#include "CliFixture.h"
#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "device/RadarProtocol.h"

namespace {

using zelk::test::CliResult;
using zelk::test::Lines;
using zelk::test::RunCli;

// A simulated module at a line rate of its own.
struct Module {
    // Started by the constructor and reached directly by the tests, which set faults on it and
    // read back the commands it received.
    zelk::sim::RadarSimulator sim;
    std::string path;
    std::string label; // as find names it

    // Starts a simulator that sends one fixed frame, state 1 at distance 150, every 20 ms while
    // reporting. A failed start is checked with EXPECT because gtest's ASSERT macros return from
    // the function, which a constructor does not allow. The path is read only after Start.
    Module(int baudRate, const std::string& version, bool reporting) : sim(Config(baudRate, version)) {
        sim.UseFixedFrames({{1, 150}});
        sim.SetPeriodMs(20);
        std::string error;
        EXPECT_TRUE(sim.Start(&error)) << error;
        sim.SetReporting(reporting);
        path = sim.PublishedPath();
        // Must match the tool's own port naming character for character, since the text tests
        // compare whole lines built from it.
        label = "COM" + std::to_string(SerialPortNumberForPath(path)) + " (" + path + ")";
    }
    // Static because it runs in the initializer list, before sim exists.
    static zelk::sim::SimulatorConfig Config(int baudRate, const std::string& version) {
        zelk::sim::SimulatorConfig config;
        config.baudRate = baudRate;
        config.version = version;
        return config;
    }
};

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> rows;
    for (const std::string& line : Lines(text)) {
        // Each line has to be a complete JSON value: parse throws on anything else, so stray text
        // on standard output fails the test.
        rows.push_back(nlohmann::json::parse(line));
    }
    return rows;
}

// The settings a program left on a terminal, as find must leave them.
struct TerminalState {
    termios tio{};
    // Compares field by field, not as raw memory, which could differ in padding. c_cc covers VMIN
    // and VTIME, so a changed read wait counts as a difference too.
    bool operator==(const TerminalState& o) const {
        return tio.c_iflag == o.tio.c_iflag && tio.c_oflag == o.tio.c_oflag && tio.c_cflag == o.tio.c_cflag &&
               tio.c_lflag == o.tio.c_lflag && std::equal(tio.c_cc, tio.c_cc + NCCS, o.tio.c_cc) &&
               cfgetospeed(&tio) == cfgetospeed(&o.tio);
    }
};

TerminalState ReadTerminal(const std::string& path) {
    TerminalState state;
    // O_NOCTTY keeps the port from becoming the test's controlling terminal, and O_NONBLOCK keeps
    // the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(tcgetattr(fd, &state.tio), 0);
    ::close(fd);
    return state;
}

TEST(CliFind, NamesTheRateAndFirmwareOfEachModuleAndSkipsABusyPort) {
    Module fast(256000, "Drelo7-Pem4 V1.0.3", true);
    Module slow(115200, "Drelo7-Pem4 V0.9", false);
    Module held(256000, "held", true);
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPath(other, held.path.c_str(), 256000, 2, 1, 1, 150));
    // Drops whatever opening the port sent, so that a command seen later can only come from find.
    held.sim.ClearReceived();

    const CliResult r = RunCli({"find", fast.path, slow.path, held.path, "--json"});
    // Released before the checks, because a failing ASSERT below leaves the test at once and would
    // skip it.
    ZELK_Interface_RadarDevice_Serial_Destroy(other);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto rows = JsonLines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;

    EXPECT_EQ(rows[0]["path"], fast.path);
    EXPECT_EQ(rows[0]["found"], true);
    EXPECT_EQ(rows[0]["baud"], 256000);
    EXPECT_EQ(rows[0]["firmware"], "Drelo7-Pem4 V1.0.3");
    EXPECT_EQ(rows[0]["reporting"], true);

    EXPECT_EQ(rows[1]["baud"], 115200);
    EXPECT_EQ(rows[1]["firmware"], "Drelo7-Pem4 V0.9");
    EXPECT_EQ(rows[1]["reporting"], false);

    EXPECT_EQ(rows[2]["found"], false);
    // The key must be present with a null value; rows is const, so operator[] cannot add a missing
    // one.
    EXPECT_EQ(rows[2]["baud"], nullptr);
    EXPECT_EQ(rows[2]["problem"], "busy");
    EXPECT_NE(rows[2]["detail"].get<std::string>().find("in use by another program"), std::string::npos);

    // Nothing but the version request reached the modules; the busy one heard nothing at all.
    for (const Module* m : {&fast, &slow}) {
        const auto commands = m->sim.ReceivedCommands();
        // Without this check the loop below would also pass for a module that was never asked.
        EXPECT_FALSE(commands.empty());
        for (const std::uint16_t command : commands) {
            EXPECT_EQ(command, zelk::proto::CmdReadVersion);
        }
    }
    EXPECT_TRUE(held.sim.ReceivedCommands().empty());
    EXPECT_TRUE(slow.sim.InCommandMode() == false && slow.sim.IsReporting() == false);
}

TEST(CliFind, TheTextLineSaysWhatWasFoundAndThePortKeepsItsSettings) {
    Module module(256000, "V7", true);
    // Another program's settings: a common rate and a read that waits for 3 bytes.
    {
        const int fd = ::open(module.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        // Differs from the module's 256000, so a port left at the rate find used would show up in
        // the comparison.
        cfsetspeed(&tio, B57600);
        tio.c_cc[VMIN] = 3;
        tio.c_cc[VTIME] = 7;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
        ::close(fd);
    }
    // Read back from the terminal instead of reusing tio, because tcsetattr may succeed without
    // applying every requested value.
    const TerminalState before = ReadTerminal(module.path);

    const CliResult r = RunCli({"find", module.path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, module.label + ": 256000 baud, firmware \"V7\", reporting\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadTerminal(module.path) == before) << "the port's settings were not put back";
}

TEST(CliFind, WhereNothingAnswersItSaysWhetherAnyByteCame) {
    Module silent(256000, "unheard", false);
    silent.sim.SetReplyFault(zelk::proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    Module elsewhere(256000, "V1", true);

    // Neither rate is the modules' 256000. The silent one sends nothing at all, while the
    // reporting one delivers bytes that do not decode at these rates, which gives the two
    // different endings checked below.
    const CliResult r = RunCli({"find", silent.path, elsewhere.path, "--baud", "9600,57600"});
    EXPECT_EQ(r.code, 2) << r.out;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], silent.label + ": nothing answers at 9600, 57600 baud (no byte at any rate)");
    // How many bytes arrive depends on timing, so only the text around the count is compared.
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(lines[1].rfind(elsewhere.label + ": nothing answers at 9600, 57600 baud (", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" bytes but no report frame or version"), std::string::npos) << lines[1];
}

TEST(CliFind, AModuleAtItsRateAnswersTheInfoCommandOnlyThere) {
    Module module(256000, "V256", false);
    const CliResult wrong = RunCli({"info", module.path, "--baud", "115200"});
    EXPECT_EQ(wrong.code, 2);
    EXPECT_NE(wrong.err.find("no answer from the module"), std::string::npos) << wrong.err;
    // Run without --baud, so the default rate has to reach a module at 256000.
    const CliResult right = RunCli({"info", module.path});
    EXPECT_EQ(right.code, 0) << right.err;
    EXPECT_EQ(right.out, "V256\n");
}

} // namespace
