// The file of the fleet's ports, and the names and log lines a fleet's modules write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/TempDir.h"
#include "fleet/Fleet.h"
#include "fleet/FleetPorts.h"
#include "review/FrameTimes.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FleetPorts, KeepTheirOrderAndReadBackAsSaved) {
    TempDir dir;
    const std::string path = FleetPortsPathBeside(dir / "appConfig.xml");
    EXPECT_EQ(std::filesystem::path(path).filename(), "fleetPorts.txt");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.Path());
    EXPECT_EQ(FleetPortsPathBeside(""), "");
    EXPECT_EQ(ReadFleetPorts(path).status, FleetPortsFile::Status::Missing);

    const std::vector<std::string> ports = {"/dev/ttyUSB2", "/dev/ttyUSB0", "/dev/serial/by-id/usb-Radar Port-if00"};
    std::string error;
    ASSERT_TRUE(SaveFleetPorts(path, ports, error)) << error;
    const FleetPortsFile read = ReadFleetPorts(path);
    ASSERT_EQ(read.status, FleetPortsFile::Status::Read) << read.error;
    EXPECT_EQ(read.ports, ports);

    // A port that cannot be kept leaves the file as it was.
    const std::string before = ReadText(path);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"/dev/ttyUSB0", ""}, {"/dev/tty\nUSB0"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"#/dev/ttyUSB0"}}) {
        EXPECT_FALSE(SaveFleetPorts(path, bad, error)) << bad.front();
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadText(path), before);
    }
}

TEST(FleetPorts, AFileWithABadLineGivesNoPortsAndSaysWhere) {
    TempDir dir;
    const std::string path = dir / "fleetPorts.txt";
    struct Case {
        const char* text;
        FleetPortsFile::Status status;
        std::vector<std::string> ports;
        const char* error;
    };
    const Case cases[] = {
        {"# comment\r\n/dev/ttyUSB1\r\n\r\n/dev/ttyUSB0", FleetPortsFile::Status::Read, {"/dev/ttyUSB1", "/dev/ttyUSB0"}, ""},
        {"", FleetPortsFile::Status::Read, {}, ""},
        {"/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB0\n", FleetPortsFile::Status::Malformed, {}, "line 3: "},
        {"/dev/ttyUSB0\n/dev/tty\x01USB1\n", FleetPortsFile::Status::Malformed, {}, "line 2: "},
        {" /dev/ttyUSB0\n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
    };
    for (const Case& c : cases) {
        WriteText(path, c.text);
        const FleetPortsFile read = ReadFleetPorts(path);
        EXPECT_EQ(read.status, c.status) << c.text;
        EXPECT_EQ(read.ports, c.ports) << c.text;
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << read.error;
    }
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(ReadFleetPorts(dir / "folder").status, FleetPortsFile::Status::Unreadable);
}

TEST(FleetNames, AModulesFolderIsNamedByItsPortAndItsLogLinesReadBackAsTheReviewReadsThem) {
    const std::pair<const char*, const char*> names[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-Radar Port:1", "usb-Radar_Port_1"},
        {"/tmp/ports/fleet-a", "fleet-a"},
        {"/", "port"},
        {"", "port"},
    };
    for (const auto& [path, folder] : names) {
        EXPECT_EQ(FleetFolderName(path), folder) << path;
    }
    for (const std::int64_t unixMs : {std::int64_t(1767225600000), std::int64_t(1780000000999)}) {
        // The session log's clock: the local wall clock counted as if it were UTC.
        std::time_t seconds = std::time_t(unixMs / 1000);
        std::tm local{};
        localtime_r(&seconds, &local);
        const std::int64_t localMs = FleetLocalClockMs(unixMs);
        EXPECT_EQ(localMs, std::int64_t(timegm(&local)) * 1000 + unixMs % 1000);
        const std::string line = FleetLogLine(localMs, "State=1, M_D=120");
        ASSERT_GE(line.size(), 28u);
        EXPECT_EQ(line.substr(26), "State=1, M_D=120\r\n") << line;
        EXPECT_EQ(ParseLogLineTime(line), localMs) << line;
        EXPECT_EQ(line.substr(1, 23), FormatWallClock(localMs));
    }
    EXPECT_EQ(FleetStateName(0), "nobody");
    EXPECT_EQ(FleetStateName(2), "motionless");
    EXPECT_EQ(FleetStateName(7), "state 7");
}

TEST(FleetNames, APortIsInTheFleetOnce) {
    CFleet fleet({}, {});
    std::string error;
    ASSERT_NE(fleet.Add("/nonexistent/zelk-a", error), nullptr) << error;
    ASSERT_NE(fleet.Add("/nonexistent/zelk-b", error), nullptr) << error;
    EXPECT_EQ(fleet.Add("/nonexistent/zelk-a", error), nullptr);
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    EXPECT_EQ(fleet.Add("", error), nullptr);
    fleet.Move(1, 0);
    EXPECT_EQ(fleet.Ports(), (std::vector<std::string>{"/nonexistent/zelk-b", "/nonexistent/zelk-a"}));
    EXPECT_TRUE(fleet.Remove("/nonexistent/zelk-b"));
    EXPECT_FALSE(fleet.Remove("/nonexistent/zelk-b"));
    EXPECT_EQ(fleet.Ports(), std::vector<std::string>{"/nonexistent/zelk-a"});
    // Nothing records: a mark has no run to go to.
    const std::vector<FleetMarkOutcome> marks = fleet.MarkAll(Truth::Empty, std::nullopt);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FALSE(marks[0].written);
    EXPECT_FALSE(marks[0].error.empty());
}

} // namespace
