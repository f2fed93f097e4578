// The files a user writes: the session log says where they go, and a folder that takes none of
// them is said in the window while the run goes on.
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "MainWindowFixture.h"
#include "common/Strings.h"
#include "config/AppConfig.h"
#include "controls/ColorStatic.h"

using namespace app_test;

namespace {

namespace fs = std::filesystem;

bool HasBoxStartingWith(const CMessageBoxRecorder& boxes, const std::wstring& start) {
    for (const MessageBoxRecord& record : boxes.Records()) {
        if (record.text.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(MainWindowTest, TheSessionLogOpensWithTheFoldersItUses) {
    OpenWindow();
    CloseWindow();
    const std::vector<std::string> lines = LogMessages(ReadText(LogFiles(folder, ".log").at(0)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Settings: " + folder.Path("appConfig.xml") + " (beside the program)\r");
    EXPECT_EQ(lines[1], "Session logs and recordings: " + folder.Path("Log") + " (beside the program)\r");
}

// Log is a file: no session log and no recording can be made in it.
class NoLogFolderTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::ofstream(folder.Path("Log")) << "not a folder\n";
    }
};

TEST_F(NoLogFolderTest, ARunWithoutRecordingOrLogSaysSoAtItsStartAndGoesOn) {
    zelk::sim::SimulatorConfig config;
    config.periodMs = 10;
    StartSimulator(config);
    OpenWindow();
    EXPECT_TRUE(window->GetLogFilePath().empty());
    Connect();
    StartRun();
    const std::wstring logFolder = Utf8ToWide(folder.Path("Log"));
    ASSERT_TRUE(WaitUntil([&] {
        return HasBoxStartingWith(*boxes,
                                  L"数据记录已停止：cannot create a recording in " + logFolder + L": ") &&
               HasBoxStartingWith(*boxes,
                                  L"数据记录已停止：cannot create a session log in " + logFolder + L": ");
    })) << "the two messages at the start of the run";
    for (const MessageBoxRecord& record : boxes->Records()) {
        EXPECT_NE(record.text.find(L"Not a directory"), std::wstring::npos) << WideToUtf8(record.text);
    }
    // The run goes on: the display follows the module.
    sim->UseFixedFrames({{1, 321}});
    EXPECT_TRUE(WaitUntil([&] { return window->GetDistanceLabel()->GetWindowText() == L"321"; }))
        << "reports shown after the messages";
    EXPECT_EQ(Button(IDC_START_STOP)->text(), QStringLiteral("停止"));
    Click(IDC_START_STOP);
    EXPECT_FALSE(window->IsRunning());
}

// appConfig.xml is a folder: the close cannot save the settings.
class UnsavableSettingsTest : public MainWindowTest {
protected:
    void SetUp() override {
        fs::create_directory(folder.Path("appConfig.xml"));
        MainWindowTest::SetUp();
    }
};

TEST_F(UnsavableSettingsTest, TheCloseSaysTheSettingsWereNotSaved) {
    OpenWindow();
    EXPECT_TRUE(boxes->Records().empty()) << "start-up says nothing";
    CloseWindow();
    ASSERT_EQ(boxes->Records().size(), 1u);
    EXPECT_EQ(boxes->Records()[0].text, L"设置未保存：" + Utf8ToWide(folder.Path("appConfig.xml")) +
                                            L" is a folder, not a regular file; nothing is written there");
    EXPECT_EQ(boxes->Records()[0].kind, MessageBoxKind::Error);
}

// appConfig.xml is a FIFO: start-up neither waits for a writer (the window once never came) nor
// replaces it with a file, the session log says why the defaults are used, and the close says
// why the settings were not saved. A watchdog writes the FIFO's other end should start-up wait,
// so a failure here never hangs the test.
class FifoSettingsTest : public MainWindowTest {
protected:
    void SetUp() override {
        const std::string fifo = folder.Path("appConfig.xml");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> started{false};
        std::thread watchdog([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!started.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (!started.load()) {
                waitedForAWriter = true;
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                }
            }
        });
        MainWindowTest::SetUp();
        started = true;
        watchdog.join();
    }
    bool waitedForAWriter = false;
};

TEST_F(FifoSettingsTest, StartUpDoesNotWaitAndNothingReplacesTheFifo) {
    EXPECT_FALSE(waitedForAWriter) << "start-up waited for a writer of the FIFO";
    OpenWindow();
    EXPECT_TRUE(boxes->Records().empty()) << "start-up says nothing";
    CloseWindow();
    struct stat info {};
    ASSERT_EQ(lstat(folder.Path("appConfig.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
    ASSERT_EQ(boxes->Records().size(), 1u);
    EXPECT_EQ(boxes->Records()[0].text,
              L"设置未保存：" + Utf8ToWide(folder.Path("appConfig.xml")) +
                  L" is a FIFO (named pipe), not a regular file; nothing is written there");
    const std::string log = ReadText(LogFiles(folder, ".log").at(0));
    EXPECT_NE(
        log.find(folder.Path("appConfig.xml") +
                 " is a FIFO (named pipe), not a regular file: the settings are not read from it, and the "
                 "defaults are used"),
        std::string::npos)
        << log;
}

} // namespace
