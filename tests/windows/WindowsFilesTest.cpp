// Files on Windows: UTF-8 paths inside the program, wide ones for Windows, so a user or folder
// name in Chinese works; the atomic save (MoveFileExW); the user's folders (%APPDATA%,
// %LOCALAPPDATA%) when the program's folder takes no files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/AtomicFile.h"
#include "common/Files.h"
#include "common/MappedFile.h"
#include "common/PathNames.h"
#include "common/Strings.h"
#include "common/System.h"
#include "common/UserFileFolders.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder whose own name is Chinese, as under a Chinese user name.
class ChineseFolder : public ::testing::Test {
protected:
    // Paths go through u8path because Windows would read a plain narrow string in its ANSI code
    // page and garble the Chinese name. A failed ASSERT here skips the test body, but TearDown
    // still runs.
    void SetUp() override {
        m_base = MakeUniqueTempFolder("zelk-files-");
        ASSERT_FALSE(m_base.empty());
        m_folder = m_base + "/用户张三";
        ASSERT_TRUE(fs::create_directory(fs::u8path(m_folder)));
    }
    void TearDown() override {
        // The override would otherwise outlast this test and point later ones at a deleted folder.
        SetProgramPathOverrideA(nullptr);
        std::error_code ignored;
        // One test leaves this file write-protected, which can stop Windows from deleting it. In
        // tests without the file the call fails, and the error is dropped.
        fs::permissions(fs::u8path(m_folder) / "appConfig.xml", fs::perms::owner_all, ignored);
        fs::remove_all(fs::u8path(m_base), ignored);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Counts direct entries only, which is enough to notice a temporary file left beside the saved
    // one.
    std::size_t EntriesIn(const std::string& folder) const {
        return std::size_t(std::distance(fs::directory_iterator(fs::u8path(folder)), fs::directory_iterator()));
    }

    std::string m_base;
    std::string m_folder;
};

// Windows folders come with backslashes while the tests join with "/", so both sides are brought
// to one form before comparing.
std::string Slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

} // namespace

TEST(WindowsText, WideTextIsUtf16WithSurrogatePairs) {
    const std::string text = "设备 ok 😀";
    const std::wstring wide = Utf8ToWide(text);
    ASSERT_EQ(wide.size(), 8u); // 设 备 ' ' o k ' ' and a surrogate pair
    // The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits 0x3D give D83D
    // and whose lower ten bits 0x200 give DE00.
    EXPECT_EQ(unsigned(wide[6]), 0xD83Du);
    EXPECT_EQ(unsigned(wide[7]), 0xDE00u);
    EXPECT_EQ(WideToUtf8(wide), text);
}

// A path typed on Windows holds '\' or '/' or both: a name is split off at the last of them, and a
// name joined to a folder takes the folder's own separator ('\' where it has none).
TEST(WindowsPaths, NamesSplitAtEitherSeparatorAndJoinWithTheFoldersOwn) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } joins[] = {
        {"Z:\\data\\W", "rec.dat", "Z:\\data\\W\\rec.dat"},
        {"Z:\\data\\W\\", "\\rec.dat", "Z:\\data\\W\\rec.dat"},
        {"C:/Users/张三/Log", "rec.dat", "C:/Users/张三/Log/rec.dat"},
        {"C:/Users\\张三", "Log", "C:/Users\\张三\\Log"},
        {"录音", "rec.dat", "录音\\rec.dat"},
        {"Z:\\", "rec.dat", "Z:\\rec.dat"},
        {"", "rec.dat", "rec.dat"},
    };
    for (const auto& c : joins) {
        char out[MAX_PATH];
        ASSERT_EQ(CombinePathNameA(out, c.folder, c.name), 1) << c.folder;
        EXPECT_STREQ(out, c.joined) << c.folder << " + " << c.name;
    }
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"Z:\\data\\rec ü.dat", "rec ü.dat"},
        {"Z:/data/rec.dat", "rec.dat"},
        {"Z:/data\\W/rec.dat", "rec.dat"},
        {"\\\\.\\COM5", "COM5"},
        {"rec.dat", "rec.dat"},
    };
    for (const auto& c : names) {
        EXPECT_EQ(PathFileName(c.path), c.name) << c.path;
    }
    // Through the wide form both ways, a name the ANSI code page cannot hold included.
    EXPECT_EQ(Utf8FromPath(PathFromUtf8("Z:\\录音 目录\\rec ü.dat").filename()), "rec ü.dat");
}

TEST_F(ChineseFolder, TheSaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    const std::string path = m_folder + "/appConfig.xml";
    // The first pass creates the file and the second replaces an existing one; the entry count
    // must be 1 after both.
    for (const std::string content : {"<AppConfig BaudRate=\"256000\"/>\n", "<AppConfig BaudRate=\"115200\"/>\n"}) {
        ASSERT_TRUE(ReplaceFileAtomically(path.c_str(), content.data(), content.size()));
        EXPECT_EQ(Read(path), content);
        EXPECT_EQ(EntriesIn(m_folder), 1u);
    }
    // Write-protected: left as it is.
    fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string other = "<AppConfig/>\n";
    EXPECT_FALSE(ReplaceFileAtomically(path.c_str(), other.data(), other.size()));
    EXPECT_EQ(Read(path), "<AppConfig BaudRate=\"115200\"/>\n");
    // A refused save must clean up as well: the count would be 2 if its temporary file stayed.
    EXPECT_EQ(EntriesIn(m_folder), 1u);
}

TEST_F(ChineseFolder, BackupsNeverOverwriteOneAnother) {
    const std::string path = m_folder + "/appConfig.xml";
    std::ofstream(fs::u8path(path), std::ios::binary) << "first";
    EXPECT_EQ(KeepBackupCopy(path.c_str()), path + ".bak");
    std::ofstream(fs::u8path(path), std::ios::binary) << "second";
    EXPECT_EQ(KeepBackupCopy(path.c_str()), path + ".bak.1");
    // The contents show that the second backup took a new name instead of moving or replacing the
    // first.
    EXPECT_EQ(Read(path + ".bak"), "first");
    EXPECT_EQ(Read(path + ".bak.1"), "second");
}

TEST_F(ChineseFolder, FilesOpenMapAndAreMadeNewUnderTheirUtf8Names) {
    const std::string path = m_folder + "/记录.dat";
    int error = -1;
    std::FILE* made = CreateNewFileUtf8(path, error);
    ASSERT_NE(made, nullptr) << error;
    std::fputs("abc", made);
    std::fclose(made);
    // Creating anew must refuse an existing file without truncating it; the "abc" read below
    // depends on that.
    EXPECT_EQ(CreateNewFileUtf8(path, error), nullptr);
    EXPECT_EQ(error, EEXIST);
    EXPECT_TRUE(PathExistsUtf8(path));
    // The mapping is a temporary that ends with this statement. Held any longer, it would keep
    // Windows from emptying the file when it is opened for writing next.
    EXPECT_EQ(CMappedFile(path).Text(), "abc");

    std::FILE* locked = OpenLockedForWriting(path);
    ASSERT_NE(locked, nullptr);
    // The first handle must still be open here, as it is what keeps the second writer out.
    EXPECT_EQ(OpenLockedForWriting(path), nullptr); // a second writer is kept out
    std::fclose(locked);
    EXPECT_EQ(Read(path), ""); // emptied once taken
}

TEST_F(ChineseFolder, FilesStayBesideAWritableProgramElseGoToTheUsersFolders) {
    SetProgramPathOverrideA(m_folder.c_str());
    UserFileLocations beside = CurrentUserFileLocations();
    EXPECT_TRUE(beside.configBesideProgram);
    EXPECT_EQ(beside.configFolder, m_folder);
    EXPECT_EQ(Slashes(beside.logFolder), m_folder + "/Log");

    // A system-wide installation never writes its own folder.
    std::ofstream(fs::u8path(m_folder) / "installed-system-wide") << "";
    // The folder is still writable, so the empty marker file alone moves both locations. They have
    // to be asked for again, because the earlier result describes the state before the marker.
    const UserFileLocations own = CurrentUserFileLocations();
    EXPECT_FALSE(own.configBesideProgram);
    EXPECT_FALSE(own.logBesideProgram);
    const char* appData = std::getenv("APPDATA");
    const char* localAppData = std::getenv("LOCALAPPDATA");
    // Fatal checks, since building a std::string from a null pointer is undefined.
    ASSERT_NE(appData, nullptr);
    ASSERT_NE(localAppData, nullptr);
    EXPECT_EQ(Slashes(own.configFolder), Slashes(appData) + "/zelk-drelo7-pem4-tool");
    EXPECT_EQ(Slashes(own.logFolder), Slashes(localAppData) + "/zelk-drelo7-pem4-tool/Log");
    // The user's own folders (the session files' private place) are these, wherever the program is.
    EXPECT_EQ(Slashes(UserOwnConfigFolder()), Slashes(own.configFolder));
    EXPECT_EQ(Slashes(UserOwnLogFolder()), Slashes(own.logFolder));
}

TEST_F(ChineseFolder, AppendedLinesStayWholeAndOnlyRegularFilesAreReadThrough) {
    const std::string path = m_folder + "/标记.marks.csv";
    std::string error;
    ASSERT_TRUE(AppendLockedUtf8(path, "header\n", "1\n", error)) << error;
    ASSERT_TRUE(AppendLockedUtf8(path, "header\n", "2\n", error)) << error;
    EXPECT_EQ(Read(path), "header\n1\n2\n"); // the header only into the empty file

    CRegularFileReader reader;
    std::string notRegular;
    ASSERT_TRUE(reader.Open(path, notRegular)) << notRegular;
    // 7 bytes of header and two lines of 2 bytes make 11. The first read takes them all, and the
    // next returns 0 for the end of the file.
    EXPECT_EQ(reader.Size(), 11u);
    char text[32] = {};
    EXPECT_EQ(reader.Read(text, sizeof text), 11);
    EXPECT_EQ(reader.Read(text, sizeof text), 0);
    EXPECT_FALSE(reader.Open(m_folder, notRegular));
    EXPECT_EQ(notRegular, "a folder");
    EXPECT_FALSE(reader.Open(m_folder + "/无.dat", notRegular));
    // A missing file is told apart from a wrong kind of file by the empty reason, with the cause
    // in errno. The "a folder" from the call before must therefore be cleared.
    EXPECT_EQ(notRegular, "");
    EXPECT_EQ(errno, ENOENT);
}

TEST(WindowsTime, TheOffsetOfUtcIsZero) {
    SetEnvironmentVariableUtf8("TZ", "UTC");
    // Makes the C runtime read TZ again; without it the conversion could go on with the zone
    // loaded earlier. The setting stays for the rest of the process.
    _tzset();
    std::tm local{};
    ASSERT_TRUE(LocalTimeOf(std::time_t(1777644187), local)); // 2026-05-01 14:03:07 UTC
    EXPECT_EQ(local.tm_hour, 14);
    EXPECT_EQ(UtcOffsetSecondsOf(local), 0);
}
