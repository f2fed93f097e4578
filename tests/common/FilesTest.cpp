/*
 * Checks the path, file and name-by-date helpers by running them on the live process and on
 * scratch folders, mostly as tables of inputs and expected results. The calls share one
 * convention: 1 for success and 0 for refusal, with an output that does not fit left as an empty
 * string. Reading a file differs, since it gives the byte count or -1 and hands out a buffer that
 * goes back through ReleaseFileData. The program path override outlives the call that sets it, so
 * it has to be cleared before the real folder can be seen again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Shape.h"
#include "TempDir.h"
#include "common/Files.h"
#include "common/PathNames.h"
#include "common/Strings.h"

TEST(Paths, ProgramFolderIsWhereTheProgramLies) {
    char folder[MAX_PATH];
    ASSERT_EQ(GetProgramPathA(getpid(), folder), 1);
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::string(folder), self.parent_path().string());
    // Process id 0 stands for the calling process, so it must give the same folder as getpid().
    ASSERT_EQ(GetProgramPathA(0, folder), 1);
    EXPECT_EQ(std::string(folder), self.parent_path().string());
    char tiny[4];
    // A folder longer than the buffer is refused as a whole; a path cut to three characters could
    // name some other folder.
    EXPECT_EQ(GetProgramPathA(0, tiny, sizeof(tiny)), 0);
    EXPECT_STREQ(tiny, "");

    // The override replaces the looked-up folder and loses its trailing slash on the way. Passing
    // nullptr below restores the lookup; without that, later calls in this process would still get
    // /opt/radar.
    SetProgramPathOverrideA("/opt/radar/");
    ASSERT_EQ(GetProgramPathA(0, folder), 1);
    EXPECT_STREQ(folder, "/opt/radar");
    SetProgramPathOverrideA(nullptr);
    ASSERT_EQ(GetProgramPathA(0, folder), 1);
    EXPECT_EQ(std::string(folder), self.parent_path().string());
}

TEST(Paths, CombineJoinsWithOneSlash) {
    const struct {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {"/opt/tool", "appConfig.xml", "/opt/tool/appConfig.xml"},
        {"/opt/tool/", "Log", "/opt/tool/Log"},
        {"/opt/tool//", "/Log", "/opt/tool/Log"},
        {"/", "Image", "/Image"},
        {"", "Log", "Log"},
        {"/opt/tool", "", "/opt/tool"},
        // A backslash is a character of a name on Linux, never a separator.
        {"/data/a\\b", "rec.dat", "/data/a\\b/rec.dat"},
        {"/data\\", "\\rec.dat", "/data\\/\\rec.dat"},
    };
    for (const auto& c : cases) {
        char out[MAX_PATH];
        // Slashes on both sides of the joint collapse into one, so "/opt/tool//" and "/Log" give
        // "/opt/tool/Log". An empty folder or name adds no slash at all.
        ASSERT_EQ(CombinePathNameA(out, c.folder, c.name), 1) << c.folder;
        EXPECT_STREQ(out, c.expected) << c.folder << " + " << c.name;
    }
    // The result may land in the buffer of the name or of the folder.
    char buffer[MAX_PATH] = "appConfig.xml";
    // Here the output is also the name, so writing the folder first would destroy "appConfig.xml"
    // before it is read.
    ASSERT_EQ(CombinePathNameA(buffer, "/opt/tool", buffer), 1);
    EXPECT_STREQ(buffer, "/opt/tool/appConfig.xml");
    char folder[MAX_PATH] = "/opt/tool";
    ASSERT_EQ(CombinePathNameA(folder, folder, "Log"), 1);
    EXPECT_STREQ(folder, "/opt/tool/Log");
    char small[8];
    // "/opt/tool/Log" needs 14 bytes with its terminator, and only 8 are offered.
    EXPECT_EQ(CombinePathNameA(small, "/opt/tool", "Log", sizeof(small)), 0);
    EXPECT_STREQ(small, "");
    // A null folder is an error, unlike the empty folder above, which yields the bare name.
    EXPECT_EQ(CombinePathNameA(small, nullptr, "Log", sizeof(small)), 0);
}

TEST(Paths, TheNameIsWhatFollowsTheLastSlash) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/Log/rec.dat", "rec.dat"},
        {"rec.dat", "rec.dat"},
        {"/data/Log/", ""},
        {"/data/a\\rec.dat", "a\\rec.dat"},
        {"Z:\\data\\rec.dat", "Z:\\data\\rec.dat"},
    };
    for (const auto& c : cases) {
        // A path ending in a slash has an empty name, and a drive-style path without any slash is
        // one whole name.
        EXPECT_EQ(PathFileName(c.path), c.name) << c.path;
    }
}

TEST(Files, CreateReadAndProbe) {
    TempDir scratch;
    const std::string nested = scratch / "Log/2024/deep";
    EXPECT_EQ(RecursiveCreateDirectoryA(nested.c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_EQ(RecursiveCreateDirectoryA(nested.c_str()), 1); // already there
    const std::string file = scratch / "appConfig.xml";
    // The explicit length keeps the embedded zero byte, where a plain C string would end. The 36
    // bytes are 30 of markup, the zero, 4 of "tail" and the literal's own terminator.
    const std::string content("<AppConfig BaudRate=\"256000\"/>\0tail", 36);
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_EQ(RecursiveCreateDirectoryA(file.c_str()), 0); // a file stands in the way

    std::uint8_t* data = nullptr;
    ASSERT_EQ(ReadFileDataA(file.c_str(), &data), std::int64_t(content.size()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), content.size()), content);
    EXPECT_EQ(data[content.size()], 0); // terminated for text parsers
    ReleaseFileData(data);

    const std::string empty = scratch / "empty";
    std::ofstream(empty).flush();
    // An empty file is a success: length 0 with a real buffer that still has to be released.
    // Failure is told apart by -1 and a null pointer.
    ASSERT_EQ(ReadFileDataA(empty.c_str(), &data), 0);
    ASSERT_NE(data, nullptr);
    ReleaseFileData(data);

    for (const std::string& bad : {scratch / "missing.xml", scratch.Path().string()}) {
        // The pointer starts as non-null junk, so the null check below proves that a failed read
        // resets it.
        data = reinterpret_cast<std::uint8_t*>(&data);
        EXPECT_EQ(ReadFileDataA(bad.c_str(), &data), -1) << bad;
        EXPECT_EQ(data, nullptr);
    }
    ReleaseFileData(nullptr);

    EXPECT_EQ(IsFileExistA(file.c_str()), 1);
    EXPECT_EQ(IsFileExistW(Utf8ToWide(file).c_str()), 1);
    EXPECT_EQ(IsFileExistA(scratch.Path().c_str()), 0); // a folder is no file
    EXPECT_EQ(IsFileExistW(Utf8ToWide(scratch / "missing").c_str()), 0);
    EXPECT_EQ(IsFileExistW(nullptr), 0);

    wchar_t version[260];
    // The file is the XML text written above and carries no version of its own, yet the call
    // succeeds with the expected version. A missing file gives 0 and clears the text.
    ASSERT_EQ(GetFileVersionW(Utf8ToWide(file).c_str(), version, 260), 1);
    EXPECT_EQ(WideToUtf8(version), ZELK_EXPECTED_VERSION);
    EXPECT_EQ(GetFileVersionW(Utf8ToWide(scratch / "missing").c_str(), version, 260), 0);
    EXPECT_STREQ(version, L"");
}

TEST(Files, ExtensionOfTheLastComponent) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"Image/HumanNobody.png", "png"},
        {"/tmp/anim.GIF", "GIF"},
        {"archive.tar.gz", "gz"},
        {"/opt/v1.2/README", ""},
        {"name.", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char narrow[260];
        // Having no extension still counts as success, with an empty result. The dot in
        // "/opt/v1.2/README" belongs to a folder and is ignored, while "archive.tar.gz" yields
        // just what follows its last dot.
        ASSERT_EQ(GetFileExtNameA(c.path, narrow, 260), 1) << c.path;
        EXPECT_STREQ(narrow, c.expected) << c.path;
        wchar_t wide[260];
        ASSERT_EQ(GetFileExtNameW(Utf8ToWide(c.path).c_str(), wide, 260), 1) << c.path;
        EXPECT_EQ(WideToUtf8(wide), c.expected) << c.path;
    }
    char out[260];
    EXPECT_EQ(GetFileExtNameA(nullptr, out, 260), 0);
}

TEST(FileNameByDate, StampLayoutAndExtensionDot) {
    const struct {
        const char* extension;
        const char* prefix;
        const char* suffix;
        const char* shape;
    } cases[] = {
        {".log", "Drelo7Pem4TOOL_", "", "Drelo7Pem4TOOL_########_######_###.log"},
        {".dat", "Drelo7Pem4TOOL_", "", "Drelo7Pem4TOOL_########_######_###.dat"},
        {"jpg", "Temp_", "", "Temp_########_######_###.jpg"},
        {"", "", "_end", "########_######_###_end"},
    };
    for (const auto& c : cases) {
        char narrow[MAX_PATH];
        // A missing dot is added ("jpg" ends as ".jpg"), a given one is not doubled, and an empty
        // extension gets none.
        ASSERT_EQ(GetFileNameByDateA(narrow, c.extension, c.prefix, c.suffix, 0, 1, 0), 1);
        EXPECT_TRUE(MatchesShape(narrow, c.shape)) << narrow;
        wchar_t wide[MAX_PATH];
        ASSERT_EQ(GetFileNameByDateW(wide, Utf8ToWide(c.extension).c_str(), Utf8ToWide(c.prefix).c_str(),
                                     Utf8ToWide(c.suffix).c_str()),
                  1);
        EXPECT_TRUE(MatchesShape(WideToUtf8(wide), c.shape)) << WideToUtf8(wide);
    }
    char small[10];
    // The prefix alone has 15 characters, so 10 bytes cannot hold the name.
    EXPECT_EQ(GetFileNameByDateA(small, ".log", "Drelo7Pem4TOOL_", "", 0, 1, 0, sizeof(small)), 0);
    EXPECT_STREQ(small, "");
}

// Recording files are created by truncation: a repeated name would wipe an earlier recording.
TEST(FileNameByDate, NeverRepeatsWithinAProcess) {
    // Narrow and wide names go into one set, so a name given out by one variant and repeated by
    // the other fails as well.
    std::set<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        char name[MAX_PATH];
        ASSERT_EQ(GetFileNameByDateA(name, ".dat", "Drelo7Pem4TOOL_", "", 0, 1, 0), 1);
        EXPECT_TRUE(names.insert(name).second) << "repeated " << name;
        wchar_t wide[MAX_PATH];
        ASSERT_EQ(GetFileNameByDateW(wide, L".dat", L"Drelo7Pem4TOOL_", L""), 1);
        EXPECT_TRUE(names.insert(WideToUtf8(wide)).second) << "repeated " << WideToUtf8(wide);
    }
}
