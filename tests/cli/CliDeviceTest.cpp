// zelk-radar's device commands against the simulated module: what the module ends up holding,
// what is printed, and the one-line error and exit status of every failure.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "CliFixture.h"
#include "cli/CliError.h"
#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "device/RadarProtocol.h"

namespace {

using zelk::sim::SimParams;
using zelk::test::CliOnSimulator;
using zelk::test::CliResult;
using zelk::test::Lines;
using zelk::test::RunCli;
namespace proto = zelk::proto;

// Differs from the defaults in several groups, so a value that is lost, reset or left unread shows
// up. It includes a negative number, and 0.8, which a float cannot hold exactly; fields not set
// here keep their defaults.
SimParams Unusual() {
    SimParams p;
    p.nMotionlessRangeMin = 12;
    p.nMotionRangeMax = 600;
    p.nOffTime = 40;
    p.nMotionlessIIR = 9;
    p.fMotionFarEndCoef = 7.5f;
    p.nMotionlessWindowRange = 12;
    p.fKalman3 = 0.8f;
    p.nDistanceCalibration = -4;
    return p;
}

// Compares the encoded words, so two sets are equal only if they look the same on the module's
// side; floats get no tolerance.
bool SameParams(const SimParams& a, const SimParams& b) {
    return zelk::sim::ToWords(a) == zelk::sim::ToWords(b);
}

// The failure line: one line on standard error naming the port.
void ExpectOneErrorLine(const CliResult& r, const std::string& port, const std::string& reason) {
    // The ASSERT below leaves only this helper, not the calling test, but it keeps lines[0] from
    // being read when there is no output. rfind with position 0 tests for a prefix. An empty port
    // is found in any text, which callers use to skip that check.
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("zelk-radar: ", 0), 0u) << r.err;
    EXPECT_NE(lines[0].find(port), std::string::npos) << r.err;
    EXPECT_NE(lines[0].find(reason), std::string::npos) << r.err;
}

// Keeps order and repeats, so comparing the result checks the sequence of writes and that no group
// went out twice.
std::vector<std::uint16_t> GroupIds(const std::vector<zelk::sim::GroupWrite>& writes) {
    std::vector<std::uint16_t> ids;
    for (const auto& w : writes) {
        ids.push_back(w.group);
    }
    return ids;
}

// The groups in the order in which a full write must send them. The tests of a refused or silent
// group rely on it to know what went out before.
const std::vector<std::uint16_t> kAllGroups = {103, 104, 105, 112, 113, 114};

// Other ports of the machine may be listed too, so the test looks for its own entry instead of
// comparing the whole output. The JSON form has one object per line, each parsed by itself.
TEST_F(CliOnSimulator, PortsListsTheModuleAndEveryFormOfItsNameReachesIt) {
    const CliResult text = RunCli({"ports"});
    ASSERT_EQ(text.code, 0) << text.err;
    const int number = SerialPortNumberForPath(port);
    const std::string com = "COM" + std::to_string(number);
    EXPECT_NE(text.out.find(com + " (" + port + ")\n"), std::string::npos) << text.out;

    const CliResult json = RunCli({"ports", "--json"});
    ASSERT_EQ(json.code, 0);
    bool found = false;
    for (const std::string& line : Lines(json.out)) {
        const auto row = nlohmann::json::parse(line);
        if (row["path"] == port) {
            found = true;
            // Compares the whole object, so a missing or an additional key fails as well.
            EXPECT_EQ(row, nlohmann::json({{"port", com}, {"path", port}, {"virtual", true}}));
        }
    }
    EXPECT_TRUE(found) << json.out;

    // A version text of its own proves that each form of the name reached this module.
    sim.SetVersion("Pem4 test 9.9");
    const std::string name = std::filesystem::path(port).filename().string();
    for (const std::string& form : {com, port, name, std::string("com") + std::to_string(number)}) {
        const CliResult info = RunCli({"info", form});
        EXPECT_EQ(info.code, 0) << form << ": " << info.err;
        EXPECT_EQ(info.out, "Pem4 test 9.9\n") << form;
        EXPECT_EQ(info.err, "");
    }
}

TEST_F(CliOnSimulator, ParamsGetPrintsWhatTheModuleHolds) {
    sim.SetParams(Unusual());
    const CliResult r = RunCli({"params", "get", port, "--format", "json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The ordered type keeps the keys as printed, so begin() is the first one written. The plain
    // json type would sort them by name and hide a wrong order.
    const auto object = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(object.size(), 18u);
    EXPECT_EQ(object["nOffTime"], 40);
    EXPECT_EQ(object["nDistanceCalibration"], -4);
    // The module holds 0.8f, which widens to about 0.8000000119 as a double. Reading back exactly
    // 0.8 means that the number is printed in its short form.
    EXPECT_EQ(object["fKalman3"].get<double>(), 0.8);
    EXPECT_EQ(object["fMotionFarEndCoef"].get<double>(), 7.5);
    EXPECT_EQ(object.begin().key(), "nMotionlessRangeMin");
}

// Three values are given, yet whole groups are written, so the others must first be read from the
// module or they would fall back to defaults. The spelling nmotionIIR checks that names match
// regardless of case.
TEST_F(CliOnSimulator, ParamsSetWritesAllSixGroupsInOrderAndKeepsWhatWasNotGiven) {
    sim.SetParams(Unusual());
    const CliResult r = RunCli({"params", "set", port, "nOffTime=25", "fKalman1=0.25", "nmotionIIR=4"});
    ASSERT_EQ(r.code, 0) << r.err;
    SimParams expected = Unusual();
    expected.nOffTime = 25;
    expected.fKalman1 = 0.25f;
    expected.nMotionIIR = 4;
    EXPECT_TRUE(SameParams(sim.GetParams(), expected));
    EXPECT_EQ(GroupIds(sim.ReceivedGroupWrites()), kAllGroups);
    EXPECT_FALSE(sim.InCommandMode());
    // The read-back is printed as arguments for another "params set".
    EXPECT_NE(r.out.find("\nnOffTime=25\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nfKalman1=0.250000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST_F(CliOnSimulator, AModulesValuesSavedAsAFileSetAnotherModule) {
    sim.SetParams(Unusual());
    zelk::test::TempFolder folder;
    for (const std::string format : {"xml", "json"}) {
        const CliResult saved = RunCli({"params", "get", port, "--format", format});
        ASSERT_EQ(saved.code, 0) << saved.err;
        const std::string file = folder.File("batch." + format);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the next command reads it.
        std::ofstream(file) << saved.out;

        // A new simulator for each format starts with the defaults, so nothing from the XML pass
        // can make the JSON pass succeed.
        zelk::sim::RadarSimulator other;
        std::string error;
        ASSERT_TRUE(other.Start(&error)) << error;
        const CliResult set = RunCli({"params", "set", other.PublishedPath(), file});
        EXPECT_EQ(set.code, 0) << format << ": " << set.err;
        EXPECT_TRUE(SameParams(other.GetParams(), Unusual())) << format;
        EXPECT_EQ(GroupIds(other.ReceivedGroupWrites()), kAllGroups);
        // Every value was in the file: nothing had to be read first.
        const auto commands = other.ReceivedCommands();
        // A set with only some of the values reads the module before writing; a complete file
        // makes that needless, which leaves the single read after the write.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), proto::CmdReadAll), 1) << "only the read-back";
    }
}

// The three values lie in different groups, so the write stops midway: the new nOffTime is in
// place, while nMotionIIR keeps its default 2 and fKalman1 its 0.5. The module's real state is
// printed although the command fails, and command mode is left all the same.
TEST_F(CliOnSimulator, ARefusedGroupIsNamedAndWhatTheModuleNowHoldsIsPrinted) {
    sim.RefuseGroup(105);
    const CliResult r =
        RunCli({"params", "set", port, "nOffTime=30", "nMotionIIR=5", "fKalman1=0.75", "--format", "json"});
    EXPECT_EQ(r.code, zelk::cli::kExitRefused);
    ExpectOneErrorLine(r, port, "refused group 105 (IIR filter coefficients)");
    EXPECT_NE(r.err.find("written before it: 103, 104"), std::string::npos) << r.err;
    // Groups 103 and 104 went out, 105 was refused, the rest never left.
    SimParams expected;
    expected.nOffTime = 30;
    EXPECT_TRUE(SameParams(sim.GetParams(), expected));
    const auto printed = nlohmann::json::parse(r.out);
    EXPECT_EQ(printed["nOffTime"], 30);
    EXPECT_EQ(printed["nMotionIIR"], 2);
    EXPECT_EQ(printed["fKalman1"].get<double>(), 0.5);
    EXPECT_FALSE(sim.InCommandMode());
}

// A restore is a write of all six groups with default values, in the same order as a set. 717 is
// the default that replaces the 600 from Unusual().
TEST_F(CliOnSimulator, RestoreWritesTheDefaults) {
    sim.SetParams(Unusual());
    const CliResult r = RunCli({"params", "restore", port});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(SameParams(sim.GetParams(), SimParams{}));
    EXPECT_EQ(GroupIds(sim.ReceivedGroupWrites()), kAllGroups);
    EXPECT_NE(r.out.find("nMotionRangeMax=717\n"), std::string::npos) << r.out;
}

TEST_F(CliOnSimulator, ARefusedRestoreIsNamed) {
    sim.SetParams(Unusual());
    // 103 is the first group to go out, so its refusal must leave every value of the module
    // untouched.
    sim.RefuseGroup(103);
    const CliResult r = RunCli({"params", "restore", port});
    EXPECT_EQ(r.code, zelk::cli::kExitRefused);
    ExpectOneErrorLine(r, port, "refused group 103 (ranges and hold time)");
    EXPECT_TRUE(SameParams(sim.GetParams(), Unusual()));
}

// One command that the module leaves unanswered, and the command line that runs into it. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores and must be
// unique.
struct SilentCase {
    const char* name;
    std::uint16_t silentCommand;
    std::vector<std::string> args; // after the port is put in
    const char* reason;
};

class SilentModule : public CliOnSimulator, public ::testing::WithParamInterface<SilentCase> {};

// The other commands are still answered, so the reason printed must name the very step that went
// silent. Each case fails before the first group write, which is why the module has to keep its
// values even for a set or a restore.
TEST_P(SilentModule, GivesNoAnswerAndWritesNothing) {
    const SilentCase& c = GetParam();
    sim.SetParams(Unusual());
    sim.SetReplyFault(c.silentCommand, zelk::sim::ReplyFault::Silent);
    std::vector<std::string> args = c.args;
    // The port follows the subcommand: {"info"} becomes info PORT, and {"params", "set",
    // "nOffTime=3"} becomes params set PORT nOffTime=3.
    args.insert(args.begin() + (args[0] == "params" ? 2 : 1), port);
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.code, zelk::cli::kExitDevice);
    ExpectOneErrorLine(r, port, c.reason);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(sim.ReceivedGroupWrites().empty());
    EXPECT_TRUE(SameParams(sim.GetParams(), Unusual()));
}

// Command mode is entered before the parameters are read, so a silent entry reports that step and
// not the read.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentModule,
    ::testing::Values(
        SilentCase{
            "version", proto::CmdReadVersion, {"info"}, "no answer from the module (firmware version)"},
        SilentCase{"read",
                   proto::CmdReadAll,
                   {"params", "get"},
                   "no answer from the module (reading the parameters)"},
        SilentCase{"read_before_a_partial_set",
                   proto::CmdReadAll,
                   {"params", "set", "nOffTime=3"},
                   "no answer from the module (reading the parameters)"},
        SilentCase{"command_mode", proto::CmdEnterCommandMode, {"params", "get"}, "(command mode)"},
        SilentCase{"command_mode_of_a_restore",
                   proto::CmdEnterCommandMode,
                   {"params", "restore"},
                   "(command mode); nothing was written"}),
    [](const auto& info) { return std::string(info.param.name); });

// Silence and refusal have different exit codes, as a missing answer does not tell whether the
// module took the group. The simulator does not record the group it ignored, and 114 is not tried
// after it, so the list ends at 112.
TEST_F(CliOnSimulator, AGroupWithoutAnswerIsNotCalledRefused) {
    sim.SetReplyFault(113, zelk::sim::ReplyFault::Silent);
    const CliResult r = RunCli({"params", "restore", port});
    EXPECT_EQ(r.code, zelk::cli::kExitDevice);
    ExpectOneErrorLine(r, port,
                       "no answer from the module (writing group 113 (alpha-beta filter coefficients))");
    EXPECT_EQ(GroupIds(sim.ReceivedGroupWrites()), (std::vector<std::uint16_t>{103, 104, 105, 112}));
}

// The simulator's port is gone, but its old path is still passed. Reading, writing and querying
// must each report that in the same way, with nothing on standard output.
TEST_F(CliOnSimulator, AVanishedPortIsNotPresent) {
    sim.VanishPort();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"info", port},
                                                 {"params", "get", port},
                                                 {"params", "set", port, "nOffTime=3"}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.code, zelk::cli::kExitDevice) << args[0];
        ExpectOneErrorLine(r, port, "not present");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliOnSimulator, ABusyPortIsNamedBusy) {
    // A second handle holds the port while the command runs. It is destroyed before the checks, so
    // a failing one cannot leave the port open for the next test.
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    ASSERT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPath(other, port.c_str(), 256000, 2, 1, 1, 150));
    const CliResult r = RunCli({"params", "get", port});
    ZELK_Interface_RadarDevice_Serial_Destroy(other);
    EXPECT_EQ(r.code, zelk::cli::kExitDevice);
    ExpectOneErrorLine(r, port, "busy (in use by another program)");
    // The open handle sends nothing, so an empty list shows that the command gave up before its
    // first byte.
    EXPECT_TRUE(sim.ReceivedCommands().empty());
}

// Everything is checked before the port is used: one bad value stops the command even when a good
// one stands beside it. Bad arguments end with the usage code, while files that are malformed or
// cannot be read end with the device code.
TEST_F(CliOnSimulator, BadArgumentsAndFilesSendNothing) {
    zelk::test::TempFolder folder;
    const std::string broken = folder.File("broken.xml");
    std::ofstream(broken) << "<AppConfig nOffTime=\"40\" fKalman1=\"0.5";
    const std::string infinite = folder.File("infinite.json");
    // Valid JSON, and 1e40 fits a double, but it exceeds the largest float of about 3.4e38 and
    // would turn into infinity in the parameter.
    std::ofstream(infinite) << "{\"fKalman2\": 1e40}";
    const struct {
        std::vector<std::string> args;
        int code;
        std::string subject;
    } cases[] = {
        {{"params", "set", port, "nOffTime=abc"}, zelk::cli::kExitUsage, "nOffTime=abc"},
        {{"params", "set", port, "nOffTime=3", "fKalman4=nan"}, zelk::cli::kExitUsage, "fKalman4=nan"},
        {{"params", "set", port, "nOffTime=3", "colour=blue"}, zelk::cli::kExitUsage, "colour"},
        {{"params", "set", port, broken}, zelk::cli::kExitDevice, broken + ": malformed file"},
        {{"params", "set", port, infinite}, zelk::cli::kExitDevice, infinite + ": malformed file"},
        {{"params", "set", port, folder.File("missing.xml")}, zelk::cli::kExitDevice, "cannot be read"},
        {{"params", "set", port}, zelk::cli::kExitUsage, "VALUES"},
        {{"params", "get", port, "--baud", "0"}, zelk::cli::kExitUsage, "--baud"},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        // No port is asked for, since these messages name the argument or the file at fault
        // instead.
        ExpectOneErrorLine(r, "", c.subject);
        EXPECT_EQ(r.out, "");
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(sim.ReceivedCommands().empty());
}

} // namespace
