// Where appConfig.xml and Log/ go: beside the program while its folder takes them, else in the
// user's XDG folders.
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "common/Files.h"
#include "common/UserFileFolders.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Runs probe as an unprivileged user (root may write anywhere) and returns its result as bits.
int AsNobody(const std::function<int()>& probe) {
    // Without root there are no privileges to drop, so the probe runs in this process.
    if (geteuid() != 0) {
        return probe();
    }
    // Dropping root cannot be undone, so a child does it and the test process keeps its rights for
    // the remaining steps.
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {kNobody};
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The supplementary groups are replaced too, since root's could still grant
        // access.
        if (setgroups(1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            // 100 cannot be mistaken for a probe result, as Bits yields at most 15.
            _exit(100);
        }
        // _exit ends the child without running the exit handlers or flushing the stream buffers it
        // inherited from the test process. The exit status carries only eight bits, which is why
        // the probe's answer has to be a small number.
        _exit(probe());
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 100) << "could not drop privileges";
    return WEXITSTATUS(status);
}

// Packs the four answers into one number that fits an exit status. A writable folder holding a
// writable file and Log/, without the system-wide mark, gives 2 + 4 + 8 = 14.
int Bits(const ProgramFolderAccess& access) {
    return (access.systemWide ? 1 : 0) | (access.folderWritable ? 2 : 0) | (access.configWritable ? 4 : 0) |
           (access.logWritable ? 8 : 0);
}

const XdgBaseFolders kBase{"/home/u/.config", "/home/u/.local/share"};

struct ChoiceCase {
    const char* what;
    ProgramFolderAccess access;
    bool configBeside;
    bool logBeside;
};

// A system-wide installation overrides every write permission. Otherwise a writable folder keeps
// both places beside the program, and in a read-only folder the settings file and Log/ are decided
// separately, so one may stay while the other moves to the user's folders.
TEST(UserFileFolders, ChoiceFollowsWhatTheProgramFolderTakes) {
    const ChoiceCase cases[] = {
        {"writable folder (portable, a build)", {false, true, false, false}, true, true},
        {"read-only folder", {false, false, false, false}, false, false},
        {"read-only folder, writable appConfig.xml in it", {false, false, true, false}, true, false},
        {"read-only folder, writable Log/ in it", {false, false, false, true}, false, true},
        {"system-wide installation, even for root", {true, true, true, true}, false, false},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        const UserFileLocations at = ChooseUserFileLocations("/opt/tool", c.access, kBase);
        EXPECT_EQ(at.configBesideProgram, c.configBeside);
        EXPECT_EQ(at.logBesideProgram, c.logBeside);
        EXPECT_EQ(at.configFolder, c.configBeside ? "/opt/tool" : "/home/u/.config/zelk-drelo7-pem4-tool");
        EXPECT_EQ(at.logFolder,
                  c.logBeside ? "/opt/tool/Log" : "/home/u/.local/share/zelk-drelo7-pem4-tool/Log");
    }
    // A program folder that cannot be found leaves only the user's folders.
    const UserFileLocations unknown = ChooseUserFileLocations("", {false, true, true, true}, kBase);
    EXPECT_FALSE(unknown.configBesideProgram);
    EXPECT_EQ(unknown.logFolder, "/home/u/.local/share/zelk-drelo7-pem4-tool/Log");
}

// An unset, empty or relative variable falls back to the home folder, and a trailing slash on that
// folder is not doubled. When the home folder is empty or relative as well, the result is an empty
// string: "/cfg" with no data variable and no home gives "/cfg" and "".
TEST(UserFileFolders, XdgVariablesAreTakenOnlyWhenAbsolute) {
    struct Case {
        const char* config;
        const char* data;
        const char* home;
        const char* configHome;
        const char* dataHome;
    };
    const Case cases[] = {
        {nullptr, nullptr, "/home/u", "/home/u/.config", "/home/u/.local/share"},
        {"", "", "/home/u/", "/home/u/.config", "/home/u/.local/share"},
        {"/cfg", "/data", "/home/u", "/cfg", "/data"},
        {"relative/cfg", "./data", "/home/u", "/home/u/.config", "/home/u/.local/share"},
        {"/cfg", nullptr, "", "/cfg", ""},
        {nullptr, nullptr, "relative-home", "", ""},
    };
    for (const Case& c : cases) {
        // Building a std::string from a null pointer is undefined, so unset variables are named in
        // the trace instead.
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.data ? c.data : "(unset)") +
                     " " + c.home);
        const XdgBaseFolders base = XdgBaseFoldersFrom(c.config, c.data, c.home);
        EXPECT_EQ(base.configHome, c.configHome);
        EXPECT_EQ(base.dataHome, c.dataHome);
    }
}

TEST(UserFileFolders, ProbeSeesWhatAnUnprivilegedUserMayWrite) {
    TempDir program;
    // Mode 0755: other users may enter and list the folder but not create anything in it.
    fs::permissions(program.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    const std::string folder = program.Path().string();
    const auto probe = [&] { return Bits(ProbeProgramFolder(folder)); };

    EXPECT_EQ(AsNobody(probe), 0) << "a folder of root's, nothing in it";
    std::ofstream(program / "appConfig.xml") << "<AppConfig />\n";
    fs::create_directory(program / "Log");
    EXPECT_EQ(AsNobody(probe), 0) << "root's file and Log/, not writable for others";
    chmod((program / "appConfig.xml").c_str(), 0666);
    chmod((program / "Log").c_str(), 0777);
    // The file and Log/ count by their own modes while the folder itself still refuses new
    // entries, so bit 2 stays clear.
    EXPECT_EQ(AsNobody(probe), 4 | 8);
    chmod(folder.c_str(), 0777);
    EXPECT_EQ(AsNobody(probe), 2 | 4 | 8);
    // The marker only adds bit 1. The probe still reports the write permissions as they are, and
    // leaves it to ChooseUserFileLocations to rank the marker above them.
    std::ofstream(program / kSystemWideMarkerName) << "installed\n";
    EXPECT_EQ(AsNobody(probe), 1 | 2 | 4 | 8);
}

TEST(UserFileFolders, ConfigFolderIsCreatedPrivateOnFirstUse) {
    TempDir scratch;
    const std::string program = scratch / "program";
    fs::create_directory(program);
    // The scratch program folder is writable, so without the marker both places would be chosen
    // beside the program and the XDG variables set below would not matter.
    std::ofstream(program + "/" + kSystemWideMarkerName) << "installed\n";
    SetProgramPathOverrideA(program.c_str());
    const std::string configHome = scratch / "home/.config";
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    setenv("XDG_DATA_HOME", (scratch / "home/.local/share").c_str(), 1);

    // This call also creates the folder, so it has to come before the stat that checks the mode.
    EXPECT_EQ(UserConfigFolder(), configHome + "/zelk-drelo7-pem4-tool");
    struct stat info {};
    ASSERT_EQ(stat((configHome + "/zelk-drelo7-pem4-tool").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(UserLogFolder(), scratch / "home/.local/share/zelk-drelo7-pem4-tool/Log");
    EXPECT_FALSE(fs::exists(scratch / "home/.local/share")) << "the log folder is made with the first file";

    const std::vector<std::string> lines = DescribeUserFileLocations(CurrentUserFileLocations());
    ASSERT_EQ(lines.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so this tests a prefix and
    // leaves the rest of the line open.
    EXPECT_EQ(
        lines[0].rfind("Settings: " + configHome + "/zelk-drelo7-pem4-tool/appConfig.xml (the user's", 0), 0u)
        << lines[0];

    // The override and the variables hold for the whole process and would otherwise reach the
    // tests that run after this one.
    SetProgramPathOverrideA(nullptr);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
}

// The result is 0 or an errno value: a regular file in the middle of the path gives ENOTDIR, an
// empty path ENOENT.
TEST(UserFileFolders, CreatingFoldersReportsWhyItFailed) {
    TempDir scratch;
    EXPECT_EQ(CreateFolderWithParents(scratch / "a/b/c", 0700), 0);
    EXPECT_TRUE(fs::is_directory(scratch / "a/b/c"));
    EXPECT_EQ(CreateFolderWithParents(scratch / "a/b/c", 0700), 0) << "an existing folder is fine";
    std::ofstream(scratch / "file") << "x";
    EXPECT_EQ(CreateFolderWithParents(scratch / "file/sub", 0700), ENOTDIR);
    EXPECT_EQ(CreateFolderWithParents("", 0700), ENOENT);
}

} // namespace
