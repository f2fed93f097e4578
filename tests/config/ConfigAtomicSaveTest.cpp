// Saving replaces appConfig.xml only once the new content is safely written: a save that cannot
// complete leaves the old file as it was and says so.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfigTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs save as an unprivileged user (root writes into read-only folders regardless) and returns
// its result.
bool SaveWithoutPrivileges(const std::function<bool()>& save) {
    if (geteuid() != 0) {
        return save();
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        _exit(save() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(ConfigFolderTest, ReadOnlyFolderLeavesTheOldFileIntactAndReportsFailure) {
    const std::string old = Golden("roundtrip.xml");
    WriteConfig(old);
    StartUp();
    param.nOffTime = 99;
    fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    EXPECT_FALSE(SaveWithoutPrivileges([&] { return SaveConfig(document, baudRate, param); }));
    EXPECT_EQ(ReadConfig(), old);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});

    // The document keeps the new value; the next save that can write does.
    fs::permissions(Folder(), fs::perms::owner_all);
    EXPECT_TRUE(SaveConfig(document, baudRate, param));
    EXPECT_NE(ReadConfig().find("nOffTime=\"99\""), std::string::npos);
}

TEST_F(ConfigFolderTest, SaveKeepsThePermissionsAndLeavesNoTemporaryFile) {
    WriteConfig("<AppConfig/>");
    ASSERT_EQ(chmod(ConfigPath().c_str(), 0640), 0);
    StartUp();
    EXPECT_TRUE(SaveConfig(document, baudRate, param));
    struct stat info {};
    ASSERT_EQ(stat(ConfigPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});
    EXPECT_EQ(ReadConfig(), Golden("defaults.out.xml"));
}

TEST_F(ConfigFolderTest, SymbolicLinkIsWrittenThrough) {
    const std::string real = Folder() + "/settings.xml";
    std::ofstream(real) << "<AppConfig/>";
    fs::create_symlink(real, ConfigPath());
    StartUp();
    EXPECT_TRUE(SaveConfig(document, baudRate, param));
    EXPECT_TRUE(fs::is_symlink(ConfigPath()));
    EXPECT_EQ(ReadWholeFile(real), Golden("defaults.out.xml"));
}

TEST_F(ConfigFolderTest, MissingFolderFailsWithoutCreatingAnything) {
    XMLParser document;
    document.AddNode("AppConfig");
    EXPECT_FALSE(document.SaveFile((Folder() + "/missing/appConfig.xml").c_str()));
    EXPECT_TRUE(FolderEntries(Folder()).empty());
}

} // namespace
