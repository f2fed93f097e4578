// appConfig.xml as every bad file: start-up and a save run in a child process that is killed if it
// hangs (a FIFO waited for a writer, a deep file took seconds and half a gigabyte), and afterwards
// what was there is still there, of the same kind: nothing that is not a regular file is ever
// replaced or written, and nothing is written anywhere else instead. A file too large or too deep
// to read is kept byte for byte as .bak before the defaults are saved, and the log says why.
// Settings that are no values of their kind are named in the log and not taken. POSIX.
#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "BoundedRun.h"
#include "ConfigTestSupport.h"
#include "common/DbgOutput.h"

namespace {

namespace fs = std::filesystem;
using zelk::test::AnsweredAtOnce;
using zelk::test::BoundedResult;
using zelk::test::RunBounded;

std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

void CollectLogLine(void*, int, const char* text, int length) {
    LoggedLines().emplace_back(text, std::size_t(length));
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What is at path, not following a link: "FIFO", "socket", "folder", "character device",
// "link", "regular", "nothing".
std::string KindAt(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    return S_ISFIFO(info.st_mode)   ? "FIFO"
           : S_ISSOCK(info.st_mode) ? "socket"
           : S_ISDIR(info.st_mode)  ? "folder"
           : S_ISCHR(info.st_mode)  ? "character device"
           : S_ISLNK(info.st_mode)  ? "link"
           : S_ISREG(info.st_mode)  ? "regular"
                                    : "other";
}

class ConfigFileKinds : public ConfigFolderTest {
protected:
    // Start-up as the program runs it and a save, with the session log's lines, in a child
    // process: "<saved: 1 or 0>|<LastSaveRefusal>|<log lines>".
    BoundedResult StartUpAndSave() {
        return RunBounded([this] {
            LoggedLines().clear();
            DbgOutputAddCallback(CollectLogLine, nullptr);
            StartUp();
            const bool saved = SaveConfig(document, baudRate, param);
            std::string answer = std::string(saved ? "1|" : "0|") + document.LastSaveRefusal() + "|";
            for (const std::string& line : LoggedLines()) {
                answer += line;
            }
            return answer;
        });
    }
};

TEST_F(ConfigFileKinds, NothingButARegularFileIsEverReplacedOrWritten) {
    const std::string path = ConfigPath();
    const std::string elsewhere = Folder() + "/elsewhere";
    const struct {
        const char* what;
        std::function<bool()> make;
        const char* kind;    // what stays at path
        const char* refusal; // what the refusal says is there
    } cases[] = {
        {"a FIFO", [&] { return mkfifo(path.c_str(), 0644) == 0; }, "FIFO",
         " is a FIFO (named pipe), not a regular file"},
        {"a socket", [&] { return zelk::test::MakeUnixSocket(path); }, "socket",
         " is a socket, not a regular file"},
        {"a folder", [&] { return mkdir(path.c_str(), 0755) == 0; }, "folder",
         " is a folder, not a regular file"},
        {"a link to a FIFO",
         [&] {
             return mkfifo(elsewhere.c_str(), 0644) == 0 && symlink(elsewhere.c_str(), path.c_str()) == 0;
         },
         "link", " is a FIFO (named pipe), not a regular file"},
        {"a link to nothing", [&] { return symlink(elsewhere.c_str(), path.c_str()) == 0; }, "link",
         " is a symbolic link to a missing file"},
        // As root (the case): a device node of the test's own, a private /dev/zero.
        {"a character device", [&] { return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0; },
         "character device", " is a character device"},
        {"a link to a character device",
         [&] {
             return mknod(elsewhere.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                    symlink(elsewhere.c_str(), path.c_str()) == 0;
         },
         "link", " is a character device"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::remove_all(elsewhere, ignored);
        if (!c.make()) {
            std::printf("skipped: %s (%s)\n", c.what, std::strerror(errno));
            continue;
        }
        const std::vector<std::string> before = FolderEntries(Folder());
        const BoundedResult r = StartUpAndSave();
        EXPECT_TRUE(AnsweredAtOnce(r)) << c.what << ": " << r.Describe();
        EXPECT_EQ(KindAt(path), c.kind) << c.what << " was replaced";
        if (std::string(c.kind) == "link") {
            EXPECT_EQ(KindAt(elsewhere), std::string(c.what).find("nothing") != std::string::npos ? "nothing"
                                         : std::string(c.what).find("FIFO") != std::string::npos
                                             ? "FIFO"
                                             : "character device")
                << c.what << ": the link's target was replaced";
        }
        EXPECT_EQ(FolderEntries(Folder()), before) << c.what << ": something was written beside it";
        EXPECT_EQ(r.answer.rfind("0|" + path, 0), 0u) << c.what << ": " << r.answer;
        EXPECT_NE(r.answer.find(c.refusal), std::string::npos) << c.what << ": " << r.answer;
        // The session log says it once, and why.
        EXPECT_NE(r.answer.find("Settings not saved: " + path), std::string::npos)
            << c.what << ": " << r.answer;
    }
}

// A link to a regular file elsewhere: the file is replaced in its own folder, the link stays.
TEST_F(ConfigFileKinds, ALinkToARegularFileIsFollowedAndTheFileReplacedInItsOwnFolder) {
    const std::string other = Folder() + "/other";
    fs::create_directory(other);
    std::ofstream(other + "/settings.xml") << "<AppConfig nOffTime=\"40\"/>";
    fs::create_symlink(other + "/settings.xml", ConfigPath());
    const BoundedResult r = StartUpAndSave();
    EXPECT_TRUE(AnsweredAtOnce(r)) << r.Describe();
    EXPECT_EQ(r.answer.rfind("1||", 0), 0u) << r.answer;
    EXPECT_EQ(KindAt(ConfigPath()), "link");
    EXPECT_NE(ReadWholeFile(other + "/settings.xml").find("nOffTime=\"40\""), std::string::npos);
    EXPECT_NE(ReadWholeFile(other + "/settings.xml").find("BaudRate=\"256000\""), std::string::npos);
    EXPECT_EQ(FolderEntries(other), std::vector<std::string>{"settings.xml"});
}

TEST_F(ConfigFileKinds, AFileTooLargeOrTooDeepIsKeptByteForByteBeforeTheDefaultsAreSaved) {
    std::string large = "<AppConfig BaudRate=\"9600\"";
    large.append(2 * 1024 * 1024, ' ');
    large += " Language=\"ENG\"/>\n";
    const auto nested = [](int depth) {
        std::string text = "<AppConfig BaudRate=\"9600\" Language=\"ENG\">";
        for (int i = 0; i < depth; ++i) {
            text += "<a>";
        }
        for (int i = 0; i < depth; ++i) {
            text += "</a>";
        }
        return text + "</AppConfig>\n";
    };
    const struct {
        const char* what;
        std::string content;
        std::string why; // what the log line gives as the reason
    } cases[] = {
        {"a valid file of 2 MiB", large,
         "(too large: " + std::to_string(large.size()) + " bytes, over the limit of 1 MiB)"},
        {"20000 levels deep", nested(20000),
         "(elements nested more than 32 levels deep (a settings file needs 1))"},
        {"50000 levels deep", nested(50000), "(elements nested more than 32 levels deep"},
        {"33 levels deep", nested(32), "(elements nested more than 32 levels deep"},
        // What a parse error leaves would be written back: its depth counts too.
        {"40 levels deep, then cut off", nested(40).substr(0, 200),
         "(elements nested more than 32 levels deep"},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(ConfigPath() + ".bak", ignored);
        WriteConfig(c.content);
        const BoundedResult r = StartUpAndSave();
        EXPECT_TRUE(AnsweredAtOnce(r)) << c.what << ": " << r.Describe();
        EXPECT_EQ(r.answer.rfind("1||", 0), 0u) << c.what << ": " << r.answer;
        EXPECT_TRUE(ReadWholeFile(ConfigPath() + ".bak") == c.content)
            << c.what << ": no backup, or not the file";
        EXPECT_NE(r.answer.find(ConfigPath() + " could not be read " + c.why), std::string::npos)
            << c.what << ": " << r.answer.substr(0, 2000);
        EXPECT_NE(r.answer.find("its content is kept unchanged as " + ConfigPath() + ".bak"),
                  std::string::npos)
            << c.what;
        // The defaults, in the file's usual size.
        EXPECT_LT(ReadConfig().size(), 4096u) << c.what;
        EXPECT_NE(ReadConfig().find("BaudRate=\"256000\""), std::string::npos) << c.what;
    }
}

// A sparse file of 300 MiB (the size, above the 256 MiB the reader once gave up at): kept
// whole as .bak, still sparse, at once.
TEST_F(ConfigFileKinds, AHugeSparseFileIsKeptWholeAndSparseAsItsBackup) {
    const std::string tail = "<AppConfig Language=\"ENG\"/>\n";
    constexpr off_t kSize = off_t(300) << 20;
    ASSERT_TRUE(zelk::test::MakeSparseFile(ConfigPath(), kSize));
    {
        std::FILE* file = std::fopen(ConfigPath().c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fseek(file, long(kSize - off_t(tail.size())), SEEK_SET);
        std::fwrite(tail.data(), 1, tail.size(), file);
        std::fclose(file);
    }
    const BoundedResult r = StartUpAndSave();
    EXPECT_TRUE(AnsweredAtOnce(r)) << r.Describe();
    EXPECT_NE(r.answer.find("could not be read (too large: 314572800 bytes, over the limit of 1 MiB)"),
              std::string::npos)
        << r.answer;
    struct stat backup {};
    ASSERT_EQ(stat((ConfigPath() + ".bak").c_str(), &backup), 0) << "no backup";
    EXPECT_EQ(backup.st_size, kSize);
    EXPECT_LT(backup.st_blocks * 512, 1 << 20) << "the backup is not sparse";
    std::FILE* file = std::fopen((ConfigPath() + ".bak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fseek(file, long(kSize - off_t(tail.size())), SEEK_SET);
    std::string end(tail.size(), '\0');
    EXPECT_EQ(std::fread(end.data(), 1, end.size(), file), end.size());
    std::fclose(file);
    EXPECT_EQ(end, tail);
}

// A value of no use is not taken, so never written back, and the log names it.
TEST_F(ConfigFileKinds, SettingsThatAreNoValuesOfTheirKindAreNamedAndNotTaken) {
    WriteConfig("<AppConfig BaudRate=\"-5\" ReportTimeMS=\"0\" nOffTime=\"ten\" fKalman1=\"inf\"/>");
    LoggedLines().clear();
    DbgOutputAddCallback(CollectLogLine, nullptr);
    StartUp();
    DbgOutputDelCallback(CollectLogLine, nullptr);
    EXPECT_EQ(baudRate, kDefaultBaudRate);
    RadarParam defaults;
    SetDefaultRadarParam(defaults);
    EXPECT_EQ(param, defaults);
    std::string log;
    for (const std::string& line : LoggedLines()) {
        log += line;
    }
    for (const char* named : {
             "appConfig.xml: BaudRate=\"-5\" is not a baud rate (a whole number above 0); it is not taken",
             "appConfig.xml: ReportTimeMS=\"0\" is not a report period from 1 to 15000 ms; it is not taken",
             "appConfig.xml: nOffTime=\"ten\" is not a whole number of 32 bits; it is not taken",
             "appConfig.xml: fKalman1=\"inf\" is not a finite number; it is not taken",
         }) {
        EXPECT_NE(log.find(named), std::string::npos) << named << "\nin: " << log;
    }
    ASSERT_TRUE(SaveConfig(document, baudRate, param));
    EXPECT_NE(ReadConfig().find("BaudRate=\"256000\""), std::string::npos) << ReadConfig();
    EXPECT_EQ(ReadConfig().find("\"-5\""), std::string::npos) << ReadConfig();
}

} // namespace
