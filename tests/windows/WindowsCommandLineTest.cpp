// zelk-radar's commands on Windows, in-process: a Unix-style path is a path, not a Windows-style
// option; paths typed with '\' and names in Chinese reach their files and come back as typed; the
// MQTT options of a build without MQTT are refused in plain words; COM ports answer to the names
// Windows gives them, listed or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "cli/CliError.h"
#include "cli/PortList.h"
#include "common/PathNames.h"
#include "common/System.h"
#include "common/UserFileFolders.h"
#include "session/SessionFiles.h"

namespace {

using zelk::test::CliResult;
using zelk::test::Lines;
using zelk::test::RunCli;

std::string Backslashes(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Three report frames: state 1 at 120 cm, 2 at 80 cm, 0.
const std::string kRecording("\xAA\xAA\x01\x78\x00\x55\x55"
                             "\xAA\xAA\x02\x50\x00\x55\x55"
                             "\xAA\xAA\x00\x00\x00\x55\x55",
                             21);
const std::string kRows = "frame,state,distance\n1,1,120\n2,2,80\n3,0,0\n";

// A scratch folder inside the working folder (a drive of its own under Wine, so that a path
// without the drive letter names it too), typed the Windows way, removed afterwards.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string here = Utf8FromPath(std::filesystem::current_path());
        m_base = Backslashes(MakeUniqueTempFolder("zelk-cli-", here));
        ASSERT_FALSE(m_base.empty());
        ASSERT_EQ(m_base[1], ':') << m_base;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(PathFromUtf8(m_base), ignored);
    }
    void Write(const std::string& path, const std::string& bytes) {
        int error = 0;
        std::FILE* file = CreateNewFileUtf8(path, error);
        ASSERT_NE(file, nullptr) << path << ": " << error;
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    std::string m_base; // "Z:\...\zelk-cli-<n>"
};

TEST_F(ScratchFolder, AUnixStylePathIsAPathNotAnOption) {
    Write(m_base + "\\rec.dat", kRecording);
    // "/work/.../rec.dat": the working folder's drive without its letter.
    std::string unixStyle = m_base.substr(2) + "\\rec.dat";
    for (char& c : unixStyle) {
        c = c == '\\' ? '/' : c;
    }
    const CliResult read = RunCli({"decode", unixStyle});
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out, kRows);
    EXPECT_EQ(read.err, unixStyle + ": 3 frames, 0 bytes skipped, 0 wrong tails\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"decode", "/no/such/rec.dat"},
         "zelk-radar: /no/such/rec.dat: cannot be read (No such file or directory)\n"},
        {{"tune", "/no/such/rec.dat", "/x"}, "zelk-radar: /no/such/rec.dat: cannot be read"},
        {{"params", "set", "COM99", "/no/such/tuned.xml"}, "zelk-radar: /no/such/tuned.xml: cannot be read"},
    };
    for (const Case& c : cases) {
        const CliResult run = RunCli(c.args);
        EXPECT_EQ(run.code, 2) << c.args[1] << ": " << run.err;
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
}

TEST_F(ScratchFolder, NamesInChineseAndBackslashesReachTheFilesAndComeBackAsTyped) {
    const std::string folder = m_base + "\\录音 目录";
    ASSERT_EQ(CreateFolderWithParents(folder, 0700), 0);
    const std::string recording = folder + "\\rec ü.dat";
    Write(recording, kRecording);
    Write(m_base + "\\a.dat", kRecording);
    // The marks beside the recording, found by its own name: "rec ü.marks.csv".
    Write(folder + "\\rec ü.marks.csv", "frame,truth,distance_cm\n0,present,120\n2,empty,\n");

    const CliResult decoded = RunCli({"decode", recording});
    EXPECT_EQ(decoded.code, 0) << decoded.err;
    EXPECT_EQ(decoded.out, kRows);
    EXPECT_EQ(decoded.err, recording + ": 3 frames, 0 bytes skipped, 0 wrong tails\n");

    // Side by side, each column headed by its file's name alone.
    const CliResult tuned = RunCli({"tune", recording, m_base + "\\a.dat"});
    EXPECT_EQ(tuned.code, 0) << tuned.err;
    std::vector<std::string> heads;
    for (const std::string& line : Lines(tuned.out)) {
        if (line.rfind("figure ", 0) == 0 || line.rfind("marks ", 0) == 0) {
            std::istringstream words(line);
            std::string word;
            std::string row;
            while (words >> word) {
                row += (row.empty() ? "" : "|") + word;
            }
            heads.push_back(row);
        }
    }
    EXPECT_EQ(heads, (std::vector<std::string>{"figure|rec|ü.dat|a.dat", "marks|2|0"})) << tuned.out;
    EXPECT_NE(tuned.err.find("no marks (" + m_base + "\\a.marks.csv does not exist)"), std::string::npos)
        << tuned.err;

    // A recording's name joins the folder as it was typed, and the folder is made.
    const std::string made = MakeSessionFilePathIn(folder + "\\新", ".dat");
    EXPECT_EQ(made.rfind(folder + "\\新\\Drelo7Pem4TOOL_", 0), 0u) << made;
    EXPECT_TRUE(PathExistsUtf8(folder + "\\新"));
}

TEST(WindowsCommandLine, TheMqttOptionsAreRefusedInPlainWords) {
    struct Case {
        std::vector<std::string> options;
        std::string named;
    };
    const Case cases[] = {
        {{"--mqtt", "mqtt://localhost"}, "--mqtt"},
        // Alone, without --mqtt: the refusal, not "needs --mqtt".
        {{"--mqtt-prefix", "home"}, "--mqtt-prefix"},
        {{"--mqtt-rate", "3", "--ha-remove", "--mqtt", "mqtts://broker"}, "--mqtt, --ha-remove, --mqtt-rate"},
        {{"--ha-discovery"}, "--ha-discovery"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"monitor", "COM99"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliResult run = RunCli(args);
        EXPECT_EQ(run.code, 1) << c.named;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "zelk-radar: this build has no MQTT (" + c.named +
                      "): libmosquitto, the MQTT client library, is not available for Windows here\n");
    }
    const CliResult help = RunCli({"monitor", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("MQTT (not in this build)"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--mqtt-allow-writes"), std::string::npos) << help.out;
}

TEST(WindowsCommandLine, AComPortTheListDoesNotShowIsTriedAsWindowsNamesIt) {
    const CliResult found = RunCli({"find", "COM42", "--baud", "115200"});
    EXPECT_EQ(found.code, 2);
    EXPECT_EQ(found.out, "COM42 (\\\\.\\COM42): not present (unplugged, closed, or the simulator stopped)\n");
    EXPECT_EQ(found.err, "");
    for (const char* name : {"COM42", "com42", "\\\\.\\COM42", "\\\\.\\com042"}) {
        const zelk::cli::PortChoice port = zelk::cli::ResolvePort(name);
        EXPECT_EQ(port.path, "\\\\.\\COM42") << name;
        EXPECT_EQ(port.name, "COM42") << name;
        EXPECT_EQ(port.label, "COM42 (\\\\.\\COM42)") << name;
    }
    for (const char* name : {"\\\\.\\COM", "\\\\.\\COMx", "COM0", "\\\\.\\COM0", "ttyS9"}) {
        EXPECT_THROW(zelk::cli::ResolvePort(name), zelk::cli::CliError) << name;
    }
}

// The stage of scripts/test maps ZELK_TEST_COM_PORT to the simulated module.
TEST(WindowsCommandLine, AListedPortAnswersToEveryFormOfItsName) {
    const char* port = std::getenv("ZELK_TEST_COM_PORT");
    if (port == nullptr || port[0] == '\0') {
        GTEST_SKIP()
            << "ZELK_TEST_COM_PORT names no COM port with the simulated module (scripts/test sets it)";
    }
    const std::string number = std::string(port).substr(3);
    const std::string path = "\\\\.\\COM" + number;
    for (const std::string& name : {"COM" + number, "com" + number, path, "\\\\.\\com" + number}) {
        const zelk::cli::PortChoice choice = zelk::cli::ResolvePort(name);
        EXPECT_EQ(choice.path, path) << name;
        EXPECT_EQ(choice.label, "COM" + number + " (" + path + ")") << name;
    }
}

} // namespace
