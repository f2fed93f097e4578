#pragma once
// The real main window in a throw-away program folder (Image/ copied in, Log/ written there), with
// the port list limited to an empty fake sysfs and the folder where an in-process simulated module
// publishes its pseudo-terminal.
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionLogText.h"
#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "controls/MessageBox.h"
#include "simulator/RadarSimulator.h"

class QPushButton;

namespace app_test {

// A temporary folder standing in for the program's folder; removed with everything in it.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    // Where the simulator publishes its port (private to this user, as the port list requires).
    std::string PortFolder() const { return Path("ports"); }

private:
    std::string m_root;
};

// Whole file as bytes / text; empty when it cannot be read.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
// The messages of the session log at path after its two opening lines, which name the folders of
// the settings and of the session files (checked to be there).
std::vector<std::string> ReportLogMessages(const std::string& path);
// Files of Log/ whose names end in extension.
std::vector<std::string> LogFiles(const TempProgramFolder& folder, const std::string& extension);

// Processes events until done() holds or timeoutMs passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

using log_text::ExpectedLogMessages;
using log_text::LogMessages;
using log_text::StripTimeStamp;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // appConfig.xml content before start-up; nullopt: no file.
    virtual std::optional<std::string> InitialConfig() const { return std::nullopt; }
    // Whether SetUp runs the configuration start-up itself (tests of start-up leave it to it).
    virtual bool LoadsConfigInSetUp() const { return true; }

    // Starts the simulated module (publishes its port in the test's port folder unless the config
    // names another) and makes it sim. A module started before stays alive, for its counts, until
    // the test ends.
    void StartSimulator(zelk::sim::SimulatorConfig config = {});
    // Builds, initialises and shows the main window.
    CZELK_Drelo7_Pem4ToolDlg& OpenWindow();
    // Closes the window with its close box (run stopped, configuration saved, files closed).
    void CloseWindow();

    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QString Text(int id) const;
    // Presses button id; what the press started on the line (a start's commands) is over when it
    // returns.
    void Click(int id);
    void TypeBaudRate(const QString& text);
    // Connects to the simulator's port (refreshing the list first); asserts success.
    void Connect();
    // Starts a run; asserts it runs.
    void StartRun();
    // Stops the module's reporting and waits until the recording holds every byte it sent and
    // every report has been shown.
    void DrainRecording();
    // DrainRecording, then presses Stop.
    void DrainAndStop();

    TempProgramFolder folder;
    zelk::sim::RadarSimulator* sim = nullptr;
    std::unique_ptr<CZELK_Drelo7_Pem4ToolDlg> window;
    std::unique_ptr<CMessageBoxRecorder> boxes;

private:
    std::unique_ptr<zelk::sim::RadarSimulator> m_sim;
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> m_earlierSims;
};

} // namespace app_test
