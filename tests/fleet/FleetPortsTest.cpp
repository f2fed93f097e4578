// The file of the fleet's ports, and the names and log lines a fleet's modules write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "../common/TempDir.h"
#include "common/System.h"
#include "fleet/Fleet.h"
#include "fleet/FleetPorts.h"
#include "review/FrameTimes.h"

namespace {

// Binary mode leaves line ends as they are in the file, so comparisons are byte for byte on
// Windows too.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteText(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the caller reads it.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(FleetPorts, KeepTheirOrderAndReadBackAsSaved) {
    TempDir dir;
    const std::string path = FleetPortsPathBeside(dir / "appConfig.xml");
    EXPECT_EQ(std::filesystem::path(path).filename(), "fleetPorts.txt");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir.Path());
    EXPECT_EQ(FleetPortsPathBeside(""), "");
    EXPECT_EQ(ReadFleetPorts(path).status, FleetPortsFile::Status::Missing);

    // Ports with a rate of their own and ports that take BaudRate's.
    const std::vector<FleetPort> ports = {
        {"/dev/ttyUSB2", 0}, {"/dev/ttyUSB0", 115200}, {"/dev/serial/by-id/usb-Radar Port-if00", 0}, {"COM7", 9600}};
    std::string error;
    ASSERT_TRUE(SaveFleetPorts(path, ports, error)) << error;
    const std::string text = ReadText(path);
    // A port with rate 0 is written as its bare path, the other with baud= after it. The newline
    // at the front of the searched text ties the match to the start of a line.
    EXPECT_NE(text.find("\n/dev/ttyUSB2\n/dev/ttyUSB0 baud=115200\n"), std::string::npos) << text;
    const FleetPortsFile read = ReadFleetPorts(path);
    ASSERT_EQ(read.status, FleetPortsFile::Status::Read) << read.error;
    EXPECT_EQ(read.ports, ports);
    EXPECT_EQ(KeptBaudRate(read.ports, "COM7"), 9600);
    // 0 is the answer both for a port kept without a rate and, on the next line, for a port that
    // is not in the list.
    EXPECT_EQ(KeptBaudRate(read.ports, "/dev/ttyUSB2"), 0);
    EXPECT_EQ(KeptBaudRate(read.ports, "/dev/ttyACM0"), 0);

    // A port that cannot be kept leaves the file as it was.
    const std::string before = ReadText(path);
    // In turn: an empty path, a line break inside a path, the same port twice even with another
    // rate, a path that would read back as a comment, one whose end would read back as a rate, and
    // a negative rate.
    for (const std::vector<FleetPort>& bad : std::vector<std::vector<FleetPort>>{
             {{"/dev/ttyUSB0"}, {""}},
             {{"/dev/tty\nUSB0"}},
             {{"/dev/ttyUSB0"}, {"/dev/ttyUSB0", 9600}},
             {{"#/dev/ttyUSB0"}},
             {{"/dev/ttyUSB0 baud=9600"}},
             {{"/dev/ttyUSB0", -1}}}) {
        EXPECT_FALSE(SaveFleetPorts(path, bad, error)) << bad.front().path;
        EXPECT_FALSE(error.empty());
        // Compared after each refusal, so a save that emptied the file before checking the ports
        // would be caught.
        EXPECT_EQ(ReadText(path), before);
    }
}

// A path as the libraries take it: UTF-8 bytes.
std::string Utf8(const std::filesystem::path& path) {
    // u8string returns char8_t characters here, which do not convert to std::string, so the bytes
    // are copied one by one.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Beside appConfig.xml wherever it is: in a folder with a name in Chinese, and on Windows in a
// folder of backslashes; the ports are kept as they were written, Windows port names too.
TEST(FleetPorts, TheFileBesideTheSettingsKeepsTheFolderAsItIsWritten) {
    // Only the last part of the path changes. The separators before it stay as given, even when
    // backslashes and a slash are mixed, and a bare file name gives a bare file name.
    const std::pair<std::string, std::string> beside[] = {
        {"/home/user/.config/zelk-drelo7-pem4-tool/appConfig.xml", "/home/user/.config/zelk-drelo7-pem4-tool/fleetPorts.txt"},
        {"appConfig.xml", "fleetPorts.txt"},
        {"/opt/工具/appConfig.xml", "/opt/工具/fleetPorts.txt"},
#ifdef _WIN32
        {"C:\\Users\\王芳\\AppData\\Roaming\\zelk-drelo7-pem4-tool\\appConfig.xml",
         "C:\\Users\\王芳\\AppData\\Roaming\\zelk-drelo7-pem4-tool\\fleetPorts.txt"},
        {"D:\\Tools\\zelk/appConfig.xml", "D:\\Tools\\zelk/fleetPorts.txt"},
#endif
    };
    for (const auto& [config, ports] : beside) {
        EXPECT_EQ(FleetPortsPathBeside(config), ports) << config;
    }
    TempDir dir;
    // u8path takes the bytes as UTF-8, whereas a path made from a plain char string on Windows
    // would go through the system's code page.
    const std::filesystem::path folder = dir.Path() / std::filesystem::u8path("多模块 设置");
    std::filesystem::create_directory(folder);
    const std::string path = FleetPortsPathBeside(Utf8(folder) + "/appConfig.xml");
    const std::vector<FleetPort> ports = {{"\\\\.\\COM40", 115200}, {"COM3"}, {"/dev/ttyUSB0"}};
    std::string error;
    ASSERT_TRUE(SaveFleetPorts(path, ports, error)) << error;
    // Looked up through the filesystem path and not the string given to SaveFleetPorts, so a file
    // written under a wrongly decoded name would be missed here.
    EXPECT_TRUE(std::filesystem::exists(folder / "fleetPorts.txt")) << "written in the folder named in Chinese";
    const FleetPortsFile read = ReadFleetPorts(path);
    ASSERT_EQ(read.status, FleetPortsFile::Status::Read) << read.error;
    EXPECT_EQ(read.ports, ports);
    // A module's folder goes inside the fleet's, named by its port.
    FleetSettings settings;
    settings.folder = Utf8(folder / "Fleet");
    CFleet fleet(settings, {});
    for (const FleetPort& port : ports) {
        ASSERT_NE(fleet.Add(port.path, error, port.baudRate), nullptr) << error;
    }
    // KeptPorts gives back 0 for a port without a rate of its own, while BaudRate below gives the
    // rate in effect. Saving the effective rate instead would tie such a port to today's setting.
    EXPECT_EQ(fleet.KeptPorts(), ports);
    EXPECT_EQ(fleet.At(0).BaudRate(), 115200);
    EXPECT_EQ(fleet.At(1).BaudRate(), settings.baudRate) << "BaudRate's";
    EXPECT_EQ(fleet.At(0).Folder(), settings.folder + "/COM40");
    EXPECT_EQ(fleet.At(1).Folder(), settings.folder + "/COM3");
    EXPECT_EQ(fleet.At(2).Folder(), settings.folder + "/ttyUSB0");
}

TEST(FleetPorts, AFileWithABadLineGivesNoPortsAndSaysWhere) {
    TempDir dir;
    const std::string path = dir / "fleetPorts.txt";
    struct Case {
        const char* text;
        FleetPortsFile::Status status;
        std::vector<FleetPort> ports;
        // Only the beginning of the expected message. An empty one matches any text, so the cases
        // that read well check the status and the ports alone.
        const char* error;
    };
    // A malformed file gives no ports at all, even when the lines before the bad one are good. For
    // a port named twice, the line reported is the second one. A rate of 0 is refused in the file
    // although FleetPort uses 0 for "none": that is written by leaving baud= out.
    const Case cases[] = {
        // The file as it was before rates were kept.
        {"# comment\r\n/dev/ttyUSB1\r\n\r\n/dev/ttyUSB0", FleetPortsFile::Status::Read, {{"/dev/ttyUSB1"}, {"/dev/ttyUSB0"}}, ""},
        {"", FleetPortsFile::Status::Read, {}, ""},
        {"/dev/ttyUSB0\n/dev/ttyUSB1\n/dev/ttyUSB0\n", FleetPortsFile::Status::Malformed, {}, "line 3: "},
        {"/dev/ttyUSB0\n/dev/tty\x01USB1\n", FleetPortsFile::Status::Malformed, {}, "line 2: "},
        {" /dev/ttyUSB0\n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
        // Rates: after the path and spaces; a line without one takes BaudRate's.
        {"/dev/ttyUSB0 baud=115200\r\n/dev/ttyUSB1\n/dev/serial/by-id/usb-Radar Port-if00   baud=9600\n",
         FleetPortsFile::Status::Read,
         {{"/dev/ttyUSB0", 115200}, {"/dev/ttyUSB1", 0}, {"/dev/serial/by-id/usb-Radar Port-if00", 9600}}, ""},
        {"/dev/ttyUSB0\n/dev/ttyUSB1 baud=fast\n", FleetPortsFile::Status::Malformed, {}, "line 2: the rate \"fast\""},
        {"/dev/ttyUSB1 baud=0\n", FleetPortsFile::Status::Malformed, {}, "line 1: the rate \"0\""},
        {"/dev/ttyUSB1 baud=-9600\n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
        {"/dev/ttyUSB1 baud=\n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
        {"/dev/ttyUSB1 baud=9600 \n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
        {" baud=9600\n", FleetPortsFile::Status::Malformed, {}, "line 1: "},
        {"/dev/ttyUSB1 baud=9600\n/dev/ttyUSB1 baud=115200\n", FleetPortsFile::Status::Malformed, {}, "line 2: "},
    };
    for (const Case& c : cases) {
        WriteText(path, c.text);
        const FleetPortsFile read = ReadFleetPorts(path);
        EXPECT_EQ(read.status, c.status) << c.text;
        EXPECT_EQ(read.ports, c.ports) << c.text;
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << read.error;
    }
    std::filesystem::create_directory(dir / "folder");
    // A folder in the file's place counts as unreadable, not as missing: only a missing file means
    // that no ports have been saved yet.
    EXPECT_EQ(ReadFleetPorts(dir / "folder").status, FleetPortsFile::Status::Unreadable);
#ifndef _WIN32
    // A FIFO in its place is refused at once: its open would wait for a writer that never comes.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FleetPortsFile read = ReadFleetPorts(fifo);
    EXPECT_EQ(read.status, FleetPortsFile::Status::Unreadable);
    EXPECT_NE(read.error.find("FIFO"), std::string::npos) << read.error;
#endif
}

TEST(FleetNames, AModulesFolderIsNamedByItsPortAndItsLogLinesReadBackAsTheReviewReadsThem) {
    // The name is what follows the last slash or backslash, with the space and the colon turned
    // into underscores. Where nothing follows, as for "/" or an empty path, it is "port".
    const std::pair<const char*, const char*> names[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-Radar Port:1", "usb-Radar_Port_1"},
        {"/tmp/ports/fleet-a", "fleet-a"},
        {"/", "port"},
        {"", "port"},
        {"\\\\.\\COM40", "COM40"},
        {"C:\\ports\\COM3", "COM3"},
    };
    for (const auto& [path, folder] : names) {
        EXPECT_EQ(FleetFolderName(path), folder) << path;
    }
    // In UTC these are the start of 2026, an instant ending in 999 ms, the leap day of 2000, and
    // the last millisecond of 28 February 2100, a year without a leap day.
    for (const std::int64_t unixMs : {std::int64_t(1767225600000), std::int64_t(1780000000999),
                                      std::int64_t(951782400123), std::int64_t(4107542399999)}) {
        // The session log's clock: the local wall clock counted as if it were UTC.
        std::tm local{};
        ASSERT_TRUE(LocalTimeOf(std::time_t(unixMs / 1000), local));
        const std::int64_t localMs = FleetLocalClockMs(unixMs);
        // The offset is in seconds and the clock in milliseconds: one hour ahead of UTC, 3600 *
        // 1000 = 3600000 is added.
        EXPECT_EQ(localMs, unixMs + std::int64_t(UtcOffsetSecondsOf(local)) * 1000);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(unixMs % 1000));
        const std::string line = FleetLogLine(localMs, "State=1, M_D=120");
        EXPECT_EQ(line.substr(1, 23), stamp) << "the local date and time";
        // One character, 23 of date and time and two more come before the text at 26; with the
        // closing \r\n a line has at least 28. The check also keeps substr(26) from throwing on a
        // short line.
        ASSERT_GE(line.size(), 28u);
        EXPECT_EQ(line.substr(26), "State=1, M_D=120\r\n") << line;
        EXPECT_EQ(ParseLogLineTime(line), localMs) << line;
        EXPECT_EQ(line.substr(1, 23), FormatWallClock(localMs));
    }
    EXPECT_EQ(FleetStateName(0), "nobody");
    EXPECT_EQ(FleetStateName(2), "motionless");
    // A number without a name of its own still gives a readable text with the number in it.
    EXPECT_EQ(FleetStateName(7), "state 7");
}

// The report lines' clock looks the local offset up once a minute: it still follows a change of
// daylight saving time to the minute, and a clock set back.
TEST(FleetNames, TheReportLinesClockFollowsADaylightSavingChangeAndAClockSetBack) {
    const char* kept = std::getenv("TZ");
    // Copied now, because changing the environment may invalidate what getenv returned; afterwards
    // kept only tells whether TZ was set at all.
    const std::string before = kept != nullptr ? kept : "";
#ifndef _WIN32
    // Central European time, summer time from the last Sunday of March, 02:00 local (01:00 UTC).
    SetEnvironmentVariableUtf8("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
#endif
    const std::int64_t change = 1774746000000; // 2026-03-29 01:00:00 UTC
    std::vector<std::int64_t> instants;
    // From 130 s before the change to 130 s after it, so several minutes begin on the way. The odd
    // step of 7001 ms makes the instants fall at different points within their minutes.
    for (std::int64_t ms = change - 130000; ms <= change + 130000; ms += 7001) {
        instants.push_back(ms);
    }
    instants.push_back(change - 1);  // set back across the change
    instants.push_back(change + 59999);
    instants.push_back(change - std::int64_t(3600000) * 24 * 30); // a month back
    // One clock goes through all the instants in this order, since an offset kept from an earlier
    // call is what could make a later answer wrong. A new clock for each instant would prove
    // nothing.
    CFleetLogClock clock;
    for (const std::int64_t unixMs : instants) {
        EXPECT_EQ(clock.LocalMs(unixMs), FleetLocalClockMs(unixMs)) << unixMs;
    }
#ifndef _WIN32
    // Two seconds pass, yet the local clock moves 3602000 ms, the extra hour being the jump from
    // 02:00 to 03:00.
    EXPECT_EQ(FleetLocalClockMs(change + 1000) - FleetLocalClockMs(change - 1000), 2000 + 3600000)
        << "an hour ahead at the change";
    // A TZ that was not set goes back as a null pointer and not as an empty string, because the C
    // library treats an empty TZ differently from an unset one. The tzset after it makes the
    // restored zone count for the tests that follow in this process.
    SetEnvironmentVariableUtf8("TZ", kept != nullptr ? before.c_str() : nullptr);
    tzset();
#endif
}

TEST(FleetNames, APortIsInTheFleetOnce) {
    CFleet fleet({}, {});
    std::string error;
    // Neither path exists, and Add still takes them: a port can join the fleet before its device
    // is there.
    ASSERT_NE(fleet.Add("/nonexistent/zelk-a", error), nullptr) << error;
    ASSERT_NE(fleet.Add("/nonexistent/zelk-b", error), nullptr) << error;
    EXPECT_EQ(fleet.Add("/nonexistent/zelk-a", error), nullptr);
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    EXPECT_EQ(fleet.Add("", error), nullptr);
    // Moves the module at index 1 to index 0, so a, b becomes b, a.
    fleet.Move(1, 0);
    EXPECT_EQ(fleet.Ports(), (std::vector<std::string>{"/nonexistent/zelk-b", "/nonexistent/zelk-a"}));
    EXPECT_TRUE(fleet.Remove("/nonexistent/zelk-b"));
    EXPECT_FALSE(fleet.Remove("/nonexistent/zelk-b"));
    EXPECT_EQ(fleet.Ports(), std::vector<std::string>{"/nonexistent/zelk-a"});
    // Nothing records: a mark has no run to go to.
    const std::vector<FleetMarkOutcome> marks = fleet.MarkAll(Truth::Empty, std::nullopt);
    // One outcome for each module still in the fleet, so a mark that could not be written is
    // reported with its reason and not left out.
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_FALSE(marks[0].written);
    EXPECT_FALSE(marks[0].error.empty());
}

} // namespace
