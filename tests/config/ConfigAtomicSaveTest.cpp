// Saving replaces appConfig.xml only once the new content is safely written: a save that cannot
// complete leaves the old file as it was and says so.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfigTestSupport.h"
#include "common/DbgOutput.h"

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

// Runs save as an unprivileged user (root writes into read-only folders and files regardless) and
// returns its result. As root the save runs in a child process as "nobody", also member of
// extraGroup when that is not 0; as anyone else it runs as is.
bool SaveWithoutPrivileges(const std::function<bool()>& save, gid_t extraGroup = 0) {
    if (geteuid() != 0) {
        return save();
    }
    const pid_t child = fork();
    if (child == 0) {
        const gid_t groups[] = {kNobody, extraGroup};
        if (setgroups(extraGroup != 0 ? 2 : 1, groups) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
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

struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info;
}

// What the user may do decides what a save does. The folder and file modes below are what an
// unprivileged user meets; the saves run as one (see SaveWithoutPrivileges).
class ConfigPermissions : public ConfigFolderTest {
protected:
    void Prepare(const std::string& content, mode_t fileMode, mode_t folderMode, uid_t owner, gid_t group) {
        WriteConfig(content);
        StartUp();
        param.nOffTime = 99;
        ASSERT_EQ(chown(ConfigPath().c_str(), owner, group), 0);
        ASSERT_EQ(chmod(ConfigPath().c_str(), fileMode), 0);
        ASSERT_EQ(chmod(Folder().c_str(), folderMode), 0);
        before = StatOf(ConfigPath());
    }
    bool Save(gid_t extraGroup = 0) {
        return SaveWithoutPrivileges([&] { return SaveConfig(document, baudRate, param); }, extraGroup);
    }
    bool Saved() const { return ReadConfig().find("nOffTime=\"99\"") != std::string::npos; }

    struct stat before {};
};

TEST_F(ConfigPermissions, WriteProtectedFileIsLeftAsItIsEvenInAnOpenFolder) {
    const std::string old = Golden("roundtrip.xml");
    Prepare(old, 0444, 0777, kNobody, kNobody); // the saver's own file, protected by the saver
    EXPECT_FALSE(Save());
    EXPECT_EQ(ReadConfig(), old);
    const struct stat after = StatOf(ConfigPath());
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});
}

TEST_F(ConfigPermissions, WritableFileInAProtectedFolderIsRewrittenInPlace) {
    Prepare(Golden("roundtrip.xml"), 0666, 0555, 0, 0);
    EXPECT_TRUE(Save());
    EXPECT_TRUE(Saved());
    const struct stat after = StatOf(ConfigPath());
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself was rewritten";
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});
}

TEST_F(ConfigPermissions, ReplacedFileKeepsItsModeAndGroup) {
    constexpr gid_t kShared = 4321; // a group the saver belongs to, not its own
    Prepare(Golden("roundtrip.xml"), 0660, 0777, 0, kShared);
    EXPECT_TRUE(Save(kShared));
    EXPECT_TRUE(Saved());
    const struct stat after = StatOf(ConfigPath());
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(after.st_gid, kShared);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});
}

std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

void CollectLogLine(void*, int, const char* text, int length) {
    LoggedLines().emplace_back(text, std::size_t(length));
}

// A session log for the test's duration.
class ConfigBackup : public ConfigFolderTest {
protected:
    void SetUp() override {
        ConfigFolderTest::SetUp();
        LoggedLines().clear();
        DbgOutputAddCallback(CollectLogLine, nullptr);
    }
    void TearDown() override {
        DbgOutputDelCallback(CollectLogLine, nullptr);
        ConfigFolderTest::TearDown();
    }
    std::string Backup(const char* suffix) const { return ReadWholeFile(ConfigPath() + suffix); }
    int LinesNaming(const std::string& backup) const {
        return int(std::count_if(LoggedLines().begin(), LoggedLines().end(), [&](const std::string& line) {
            return line.find(backup + " and the file is written anew") != std::string::npos;
        }));
    }
};

// No settings of a file that does not parse are taken: start-up reads the defaults and writes the
// file anew at once, after keeping the old one.
TEST_F(ConfigBackup, FileThatDoesNotParseIsKeptByteForByteBeforeTheFirstSave) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"no element at all", std::string("\x01\xFFnot xml <<")},
        {"broken after the element", "<AppConfig Language=\"ENG\" BaudRate=\"9600\"/>\n<Other a=\"1\""},
        {"unclosed element", "<AppConfig Language=\"ENG\" BaudRate=\"9600\">"},
        {"cut short inside an attribute name", "<AppConfig BaudRate=\"115200\" nOffTime=\"40\" fM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(ConfigPath() + ".bak");
        LoggedLines().clear();
        WriteConfig(c.content);
        XMLParser fresh;
        LoadAppConfigDocument(fresh);
        EXPECT_TRUE(fs::exists(ConfigPath() + ".bak"));
        std::int32_t baud = kDefaultBaudRate;
        RadarParam p;
        LoadConfig(fresh, baud, p); // the session log is open from here on
        EXPECT_EQ(baud, kDefaultBaudRate) << "a setting of the broken file was taken";
        EXPECT_EQ(p, RadarParam{}) << "a setting of the broken file was taken";
        EXPECT_TRUE(SaveConfig(fresh, baud, p));
        EXPECT_EQ(Backup(".bak"), c.content);
        EXPECT_EQ(LinesNaming(ConfigPath() + ".bak"), 1);
        EXPECT_NE(ReadConfig(), c.content);
        EXPECT_EQ(ReadConfig().find("fM="), std::string::npos) << "the cut name was written back";
        // Later saves write over the new file only.
        EXPECT_TRUE(SaveConfig(fresh, baud, p));
        EXPECT_EQ(FolderEntries(Folder()), (std::vector<std::string>{"appConfig.xml", "appConfig.xml.bak"}));
        EXPECT_EQ(LinesNaming(ConfigPath() + ".bak"), 1);
    }
}

TEST_F(ConfigBackup, EarlierBackupsAreNeverOverwritten) {
    std::ofstream(ConfigPath() + ".bak") << "first";
    std::ofstream(ConfigPath() + ".bak.1") << "second";
    const std::string broken = "<AppConfig BaudRate=\"9600\"";
    WriteConfig(broken);
    StartUp();
    EXPECT_TRUE(SaveConfig(document, baudRate, param));
    EXPECT_EQ(Backup(".bak"), "first");
    EXPECT_EQ(Backup(".bak.1"), "second");
    EXPECT_EQ(Backup(".bak.2"), broken);
    EXPECT_EQ(LinesNaming(ConfigPath() + ".bak.2"), 1);
}

TEST_F(ConfigBackup, WithoutRoomForTheBackupTheFileIsNotOverwritten) {
    const std::string broken = "<AppConfig BaudRate=\"9600\"><";
    WriteConfig(broken);
    ASSERT_EQ(chmod(ConfigPath().c_str(), 0666), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0555), 0); // the file could be rewritten, a backup not made
    // Start-up writes the file at once (no settings survived the parse), then the first save.
    EXPECT_FALSE(SaveWithoutPrivileges([&] {
        StartUp();
        return SaveConfig(document, baudRate, param);
    }));
    EXPECT_EQ(ReadConfig(), broken);
    EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"appConfig.xml"});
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
