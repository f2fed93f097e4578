// Who may read the session logs and recordings (a time-stamped history of whether someone was in
// a room): in the user's own data folder only the user, whatever the umask; beside the program
// what the folder's owner chose for the folder, and never more.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "common/Files.h"
#include "common/UserFileFolders.h"
#include "session/SessionFiles.h"

namespace fs = std::filesystem;

namespace {

unsigned ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 07777u;
}

class SessionFileModes : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldUmask = umask(022);
        setenv("XDG_CONFIG_HOME", (m_scratch / "home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_scratch / "home/.local/share").c_str(), 1);
    }
    void TearDown() override {
        umask(m_oldUmask);
        SetProgramPathOverrideA(nullptr);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    // A program folder of the given mode; system-wide ones carry the package's marker.
    std::string Program(unsigned mode, bool systemWide) {
        const std::string program = m_scratch / "program";
        fs::create_directory(program);
        if (systemWide) {
            std::ofstream(program + "/" + kSystemWideMarkerName) << "installed\n";
        }
        chmod(program.c_str(), mode);
        SetProgramPathOverrideA(program.c_str());
        return program;
    }
    // A recording and a session log made as a run and a session make them.
    std::pair<std::string, std::string> MakeFiles() {
        std::string recording;
        int error = 0;
        std::FILE* stream = CreateNewSessionFile(SessionLogFolder(), ".dat", recording, error);
        EXPECT_NE(stream, nullptr) << error;
        if (stream) {
            std::fclose(stream);
        }
        CSessionLogFile log;
        EXPECT_TRUE(log.Open(MakeSessionFilePath(".log")));
        return {recording, log.Path()};
    }

    TempDir m_scratch;
    mode_t m_oldUmask = 0;
};

TEST_F(SessionFileModes, TheUsersOwnLogFolderAndItsFilesAreTheUsersAlone) {
    Program(0755, true);
    const auto [recording, log] = MakeFiles();
    const std::string data = m_scratch / "home/.local/share";
    EXPECT_EQ(SessionLogFolder(), data + "/zelk-drelo7-pem4-tool/Log");
    EXPECT_EQ(ModeOf(data + "/zelk-drelo7-pem4-tool"), 0700u);
    EXPECT_EQ(ModeOf(data + "/zelk-drelo7-pem4-tool/Log"), 0700u);
    EXPECT_EQ(ModeOf(recording), 0600u) << recording;
    EXPECT_EQ(ModeOf(log), 0600u) << log;

    // A Log folder an older version left open: the new files are still the user's alone, and the
    // folder stays as the user has it.
    chmod((data + "/zelk-drelo7-pem4-tool/Log").c_str(), 0755);
    const auto [recording2, log2] = MakeFiles();
    EXPECT_EQ(ModeOf(recording2), 0600u);
    EXPECT_EQ(ModeOf(log2), 0600u);
    EXPECT_EQ(ModeOf(data + "/zelk-drelo7-pem4-tool/Log"), 0755u);
}

TEST_F(SessionFileModes, BesideTheProgramTheFolderOwnersChoiceHoldsAndIsNeverWidened) {
    struct Case {
        unsigned programMode;
        mode_t umaskBits;
        unsigned logMode;
        unsigned fileMode;
    };
    const Case cases[] = {
        {0755, 022, 0755, 0644}, // an ordinary portable folder: as before
        {0750, 022, 0750, 0640}, // shared with a group only
        {0700, 022, 0700, 0600}, // private folder, private files
        {0777, 077, 0700, 0600}, // an open folder, a strict umask: the umask holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programMode);
        fs::remove_all(m_scratch / "program");
        const std::string program = Program(c.programMode, false);
        umask(c.umaskBits);
        const auto [recording, log] = MakeFiles();
        EXPECT_EQ(SessionLogFolder(), program + "/Log");
        EXPECT_EQ(ModeOf(program + "/Log"), c.logMode);
        EXPECT_EQ(ModeOf(recording), c.fileMode) << recording;
        EXPECT_EQ(ModeOf(log), c.fileMode) << log;
    }
}

} // namespace
