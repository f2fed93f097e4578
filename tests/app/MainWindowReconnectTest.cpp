// The window after a device lost during a run: it waits for the module's port to come back (the
// same path, or the same USB adapter under another path), reopens it and records on in a new file;
// Disconnect gives the wait up. The modules are simulators on real pseudo-terminals: one vanishes,
// a new one takes its place.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeUsbSerial.h"
#include "MainWindowFixture.h"
#include "controls/ColorStatic.h"
#include "device/RadarProtocol.h"
#include "resources/StringTable.h"
#include "session/ReportFrameParser.h"

using namespace app_test;
using zelk::sim::ReportFrame;
namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkName = "zelk-radar-replug";
// The reconnection looks about once a second; a few looks are allowed for a busy machine.
constexpr int kReconnectWaitMs = 8000;

class ReconnectTest : public MainWindowTest {
protected:
    static zelk::sim::SimulatorConfig Module(const std::string& version, const std::string& folder = {}) {
        zelk::sim::SimulatorConfig config;
        config.periodMs = 10;
        config.linkName = kLinkName;
        config.version = version;
        config.folder = folder;
        return config;
    }

    // A run of at least frames reports whose recording holds all of them, then the unplug; returns
    // the run's recording, which must stay exactly what the first module sent.
    std::vector<std::uint8_t> RunThenUnplug(std::uint64_t frames) {
        StartRun();
        EXPECT_TRUE(sim->WaitForFrames(frames, 3000)) << "the first module's reports";
        DrainRecording();
        const std::vector<std::uint8_t> sent = sim->SentReportBytes();
        EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sent) << "recorded before the unplug";
        sim->VanishPort();
        EXPECT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::WaitingForDevice; }))
            << "the window to notice the unplug and wait";
        return sent;
    }

    // A module "first" connected, running and unplugged; realMessage: the loss shows a real box
    // instead of going to the test's recorder.
    void LoseTheModule(bool realMessage) {
        StartSimulator(Module("first"));
        OpenWindow();
        Connect();
        if (realMessage) {
            boxes.reset();
        }
        RunThenUnplug(3);
    }

    // Waits for the new run on the returned module to record its first report.
    bool WaitForNewRun(const std::string& oldRecording) {
        return WaitUntil(
            [&] {
                return window->GetShownLinkState() == LinkState::Running && window->GetDataFilePath() != oldRecording &&
                       ReadBytes(window->GetDataFilePath()).size() >= std::size_t(kReportFrameSize);
            },
            kReconnectWaitMs);
    }

    // Log messages (time stamps cut) from the first one starting with prefix on.
    std::vector<std::string> MessagesFrom(const std::string& prefix) {
        const std::vector<std::string> all = ReportLogMessages(window->GetLogFilePath());
        const auto at = std::find_if(all.begin(), all.end(),
                                     [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
        return std::vector<std::string>(at, all.end());
    }
};

TEST_F(ReconnectTest, TheSamePortBackReopensItAndRecordsOnInANewFile) {
    StartSimulator(Module("Drelo7-Pem4 V1.0.3 (first)"));
    sim->UseFixedFrames({{1, 321}});
    OpenWindow();
    Connect();
    const QString port = qobject_cast<QComboBox*>(Control(IDC_PORT_LIST))->currentText();
    const std::string lostPath = window->GetPortPath();
    const std::vector<std::uint8_t> firstSent = RunThenUnplug(5);
    ASSERT_FALSE(HasFailure());
    const std::string firstRecording = window->GetDataFilePath();
    const std::uint64_t framesBefore = window->GetRun().GetFrameCount();

    // A new module publishes the same name a moment later.
    const auto returned = std::chrono::steady_clock::now();
    StartSimulator(Module("Drelo7-Pem4 V2.0.0 (replugged)"));
    sim->UseFixedFrames({{2, 222}});
    ASSERT_TRUE(WaitUntil([&] { return window->GetRun().GetFrameCount() > framesBefore; }, kReconnectWaitMs))
        << "the first report of the module that came back";
    const auto firstReport = std::chrono::steady_clock::now();
    RecordProperty(
        "reconnect_to_first_report_ms",
        int(std::chrono::duration_cast<std::chrono::milliseconds>(firstReport - returned).count()));
    ASSERT_TRUE(WaitForNewRun(firstRecording)) << "the new run's recording";

    EXPECT_FALSE(window->IsWaitingForDevice());
    EXPECT_EQ(window->GetPortPath(), lostPath);
    EXPECT_EQ(qobject_cast<QComboBox*>(Control(IDC_PORT_LIST))->currentText(), port);
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Drelo7-Pem4 V2.0.0 (replugged)");
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_EQ(Text(IDC_START_STOP), "停止");
    EXPECT_FALSE(Button(IDC_CONNECT)->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return window->GetDistanceLabel()->GetWindowText() == L"222"; }))
        << "the new module's report on the display";
    DrainAndStop();

    // Two recordings: the old one exactly what the first module sent, the new one what the second
    // sent; neither appended to the other.
    EXPECT_EQ(LogFiles(folder, ".dat"),
              (std::vector<std::string>{firstRecording, window->GetDataFilePath()}));
    EXPECT_EQ(ReadBytes(firstRecording), firstSent);
    EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sim->SentReportBytes());

    // The log: the first run's reports, the loss, the line saying the module is back, then the new
    // run's reports.
    const std::vector<std::string> fromLoss = MessagesFrom("Device lost: ");
    ASSERT_GE(fromLoss.size(), 3u);
    EXPECT_EQ(fromLoss[1], "Device back on " + lostPath + ": a new run starts with a new recording\r");
    const std::vector<std::string> newRun(fromLoss.begin() + 2, fromLoss.end());
    EXPECT_EQ(newRun, ExpectedLogMessages(sim->SentReportBytes()));
    const std::vector<std::string> all = ReportLogMessages(window->GetLogFilePath());
    const std::vector<std::string> firstRun(all.begin(), all.end() - std::ptrdiff_t(fromLoss.size()));
    EXPECT_EQ(firstRun, ExpectedLogMessages(firstSent));

    // The message about the loss was not waited for, and now says the module is back.
    ASSERT_EQ(boxes->Records().size(), 2u);
    EXPECT_TRUE(boxes->Records()[0].modeless);
    EXPECT_TRUE(boxes->Records()[1].textChanged);
    const std::wstring& text = boxes->Records()[1].text;
    EXPECT_EQ(text.rfind(boxes->Records()[0].text, 0), 0u) << "the loss is still named";
    EXPECT_EQ(text.substr(boxes->Records()[0].text.size()),
              L"\n设备已在 " + port.toStdWString() + L" 上重新连接，新的运行记录到新文件。")
        << "a run was under way: a new one records";
}

// The resumed run's first reports may arrive before the window hears that the module is back:
// the chart keeps them.
TEST_F(ReconnectTest, TheChartKeepsTheReportsTheResumedRunHadBeforeTheWindowHeardOfIt) {
    LoseTheModule(false);
    ASSERT_FALSE(HasFailure());
    const std::uint64_t framesBefore = window->GetRun().GetFrameCount();
    StartSimulator(Module("second"));
    sim->UseFixedFrames({{2, 222}});
    // No event is handled here, as when the UI thread is busy: the link resumes the run alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReconnectWaitMs);
    while (window->GetRun().GetFrameCount() < framesBefore + 3 && std::chrono::steady_clock::now() < deadline) {
        sim->WaitForFrames(sim->FramesSent() + 1, 50);
    }
    ASSERT_GE(window->GetRun().GetFrameCount(), framesBefore + 3) << "three reports of the resumed run";
    ASSERT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::Running; })) << "the window to show the resumed run";
    DrainRecording();

    const std::uint64_t resumed = window->GetRun().GetFrameCount() - framesBefore;
    const std::vector<std::int32_t> history = window->GetDistanceHistory().Snapshot();
    EXPECT_EQ(std::uint64_t(std::count(history.begin(), history.end(), 222)),
              std::min<std::uint64_t>(resumed, history.size()))
        << "every report of the resumed run on the chart";
    DrainAndStop();
}

// Without the test's hook the loss shows a real box: the window does not wait for it, and the
// box, still open, takes the news that the module is back.
TEST_F(ReconnectTest, TheRealMessageStaysOpenWhileTheModuleComesBack) {
    LoseTheModule(true);
    ASSERT_FALSE(HasFailure());
    CModelessMessageBox* lost = window->GetDeviceLostBox();
    ASSERT_NE(lost, nullptr);
    ASSERT_TRUE(lost->IsOpen());
    const std::wstring lostText = lost->Text();
    const std::string firstRecording = window->GetDataFilePath();

    StartSimulator(Module("second"));
    ASSERT_TRUE(WaitForNewRun(firstRecording)) << "the new run behind the open message";
    ASSERT_TRUE(lost->IsOpen());
    auto* shown = window->findChild<QMessageBox*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text().toStdWString(), lost->Text());
    EXPECT_EQ(lost->Text().rfind(lostText + L"\n", 0), 0u);
    EXPECT_GT(lost->Text().size(), lostText.size() + 1);
    DrainAndStop();
}

TEST_F(ReconnectTest, DisconnectWhileWaitingGivesTheDeviceUpAndEndsLikeAnyDisconnect) {
    StartSimulator(Module("first"));
    sim->UseFixedFrames({{1, 321}});
    OpenWindow();
    Connect();
    RunThenUnplug(3);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(window->GetDistanceLabel()->GetWindowText(), L"321") << "the last distance stays while waiting";
    const std::size_t recordings = LogFiles(folder, ".dat").size();

    TypeBaudRate(QStringLiteral("115200"));
    Click(IDC_CONNECT);
    EXPECT_FALSE(window->IsWaitingForDevice());
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    // The common tail of every disconnect: the baud rate read back and stored, the display reset.
    EXPECT_EQ(window->GetBaudRate(), 115200);
    EXPECT_EQ(window->GetDistanceLabel()->GetWindowText(), L"0");
    window->WaitForSettingsSaved();
    EXPECT_NE(ReadText(folder.Path("appConfig.xml")).find("115200"), std::string::npos);

    // The module returns, but nobody looks for it any more.
    StartSimulator(Module("second"));
    const std::uint64_t watched = window->GetLink().WatchCount();
    ASSERT_TRUE(WaitUntil([&] { return window->GetLink().WatchCount() >= watched + 8; }))
        << "eight ticks of the link's watch with the port back";
    EXPECT_FALSE(window->GetLink().IsConnected());
    EXPECT_TRUE(sim->ReceivedCommands().empty());
    EXPECT_FALSE(window->IsRunning());
    EXPECT_EQ(LogFiles(folder, ".dat").size(), recordings);
    EXPECT_EQ(boxes->Records().size(), 1u) << "the message is not touched";

    // Connect works as ever, at the module's own rate.
    TypeBaudRate(QStringLiteral("256000"));
    Connect();
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:second");
}

// The wait in English, and a window closed while it waits: no look after the close, no message
// left behind.
TEST_F(ReconnectTest, InEnglishTheWaitIsNamedAndClosingTheWindowEndsIt) {
    SetUiLanguageId(kLangIdEnglishUS);
    LoseTheModule(true);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Text(IDC_FIRMWARE), "Waiting for the device to come back…");
    EXPECT_EQ(Text(IDC_CONNECT), "Disconnect");
    ASSERT_NE(window->findChild<QMessageBox*>(), nullptr);

    CloseWindow();
    EXPECT_FALSE(window->IsWaitingForDevice());
    EXPECT_EQ(window->GetDeviceLostBox(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QMessageBox*>(), nullptr);
    StartSimulator(Module("second"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->IsRunning());
    EXPECT_FALSE(window->GetLink().HasDevice()) << "the device object freed";
    EXPECT_TRUE(sim->ReceivedCommands().empty());
}

// A USB adapter plugged back may get another device node; its vendor, product and serial number
// tell it apart from the other ports.
TEST_F(ReconnectTest, TheSameAdapterUnderAnotherPathIsReopened) {
    const SerialPortIdentity adapter{"1a86", "7523", "A9F3K2"};
    const fs::path sys = folder.Path("sys");
    const fs::path devices = folder.Path("devices");
    const auto plug = [&](const std::string& tty, const std::string& usbPort) {
        fake_sysfs::AddUsbTty(sys, devices, tty, usbPort, adapter);
        fs::create_symlink(sim->PtyPath(), folder.Path("dev") + "/" + tty);
    };
    // The modules publish out of the port list's sight: only the fake adapters' nodes lead to them.
    // First another adapter of the same make, which must not be taken for it.
    StartSimulator(Module("other", folder.Path("hidden-other")));
    fake_sysfs::AddUsbTty(sys, devices, "ttyUSB5", "1-5", {"1a86", "7523", "ZZ0001"});
    fs::create_symlink(sim->PtyPath(), folder.Path("dev") + "/ttyUSB5");
    StartSimulator(Module("first", folder.Path("hidden1")));
    plug("ttyUSB0", "1-2");

    OpenWindow();
    Click(IDC_REFRESH);
    auto* list = qobject_cast<QComboBox*>(Control(IDC_PORT_LIST));
    const int index = list->findText(QStringLiteral("ttyUSB0"), Qt::MatchContains);
    ASSERT_GE(index, 0);
    list->setCurrentIndex(index);
    Click(IDC_CONNECT);
    ASSERT_EQ(window->GetPortPath(), folder.Path("dev") + "/ttyUSB0");
    const std::vector<std::uint8_t> firstSent = RunThenUnplug(3);
    ASSERT_FALSE(HasFailure());
    const std::string firstRecording = window->GetDataFilePath();
    fake_sysfs::RemoveUsbTty(sys, devices, "ttyUSB0", "1-2");
    fs::remove(folder.Path("dev") + "/ttyUSB0");

    StartSimulator(Module("replugged", folder.Path("hidden2")));
    plug("ttyUSB1", "1-3");
    ASSERT_TRUE(WaitForNewRun(firstRecording)) << "the run on the adapter's new node";
    EXPECT_EQ(window->GetPortPath(), folder.Path("dev") + "/ttyUSB1");
    EXPECT_NE(list->currentText().indexOf(QStringLiteral("/ttyUSB1)")), -1)
        << list->currentText().toStdString();
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:replugged");
    DrainAndStop();
    EXPECT_EQ(ReadBytes(firstRecording), firstSent);
    EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sim->SentReportBytes());
}

// Press refresh during the run, then unplug: the list's selection has gone back to the first port,
// but the message names the port the link was opened on.
TEST_F(ReconnectTest, TheLostMessageNamesTheOpenedPortAfterARefreshDuringTheRun) {
    zelk::sim::SimulatorConfig other = Module("other");
    other.linkName = "zelk-radar-aaa-other"; // listed before the module under test
    StartSimulator(other);
    StartSimulator(Module("first"));
    OpenWindow();
    Click(IDC_REFRESH);
    auto* list = qobject_cast<QComboBox*>(Control(IDC_PORT_LIST));
    const int index = list->findText(QString::fromStdString(kLinkName), Qt::MatchContains);
    ASSERT_GT(index, 0) << "the module under test is not the list's first port";
    list->setCurrentIndex(index);
    const QString opened = list->currentText();
    Click(IDC_CONNECT);
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(3, 3000));
    Click(IDC_REFRESH);
    const QString firstInList = list->currentText();
    ASSERT_NE(firstInList, opened);

    sim->VanishPort();
    ASSERT_TRUE(WaitUntil([&] { return !boxes->Records().empty(); })) << "the message about the loss";
    const std::wstring text = boxes->Records()[0].text;
    EXPECT_NE(text.find(L"设备 " + opened.toStdWString() + L" 已断开"), std::wstring::npos)
        << QString::fromStdWString(text).toStdString();
    EXPECT_EQ(text.find(firstInList.toStdWString()), std::wstring::npos);
}

// Connected and idle, the module is unplugged: the window says so without a press of any button,
// waits, and the returned module is connected again (version read anew), not running.
TEST_F(ReconnectTest, AnIdleUnplugIsShownAndTheReturnedModuleIsConnectedNotRunning) {
    StartSimulator(Module("first"));
    OpenWindow();
    Connect();
    const QString port = qobject_cast<QComboBox*>(Control(IDC_PORT_LIST))->currentText();
    const std::size_t recordings = LogFiles(folder, ".dat").size();

    const auto unplugged = std::chrono::steady_clock::now();
    sim->VanishPort();
    ASSERT_TRUE(WaitUntil([&] { return !boxes->Records().empty(); })) << "the message about the idle unplug";
    RecordProperty("idle_unplug_to_message_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - unplugged)
                                                        .count()));
    EXPECT_TRUE(window->IsWaitingForDevice());
    EXPECT_EQ(window->GetReadCount(), 0u) << "nothing read the idle line";
    EXPECT_TRUE(boxes->Records()[0].modeless);
    // The port, and why, both in the window's language.
    EXPECT_EQ(boxes->Records()[0].text, L"设备 " + port.toStdWString() + L" 已断开：线路已挂断");
    EXPECT_EQ(Text(IDC_FIRMWARE), "等待设备重新连接…");
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_FALSE(Button(IDC_PARAM_CONFIG)->isEnabled());
    const std::vector<std::string> messages = LogMessages(ReadText(window->GetLogFilePath()));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Device lost: the line hung up (POLLHUP)\r");

    const auto returned = std::chrono::steady_clock::now();
    StartSimulator(Module("second"));
    ASSERT_TRUE(WaitUntil([&] { return Text(IDC_FIRMWARE) == "固件版本:second"; }, kReconnectWaitMs))
        << "the returned module's version";
    RecordProperty("port_back_to_connected_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                        std::chrono::steady_clock::now() - returned)
                                                        .count()));
    EXPECT_FALSE(window->IsRunning());
    EXPECT_TRUE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_TRUE(Button(IDC_PARAM_CONFIG)->isEnabled());
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    EXPECT_EQ(LogFiles(folder, ".dat").size(), recordings) << "no run, no recording";
    // Only the version query went out (the device library asks twice when the first answer is
    // late, as on a loaded machine): no start command, no stop.
    const std::vector<std::uint16_t> commands = sim->ReceivedCommands();
    ASSERT_FALSE(commands.empty());
    for (const std::uint16_t command : commands) {
        EXPECT_EQ(command, zelk::proto::CmdReadVersion);
    }
    // The message says what happened: connected again, and no recording was made.
    const std::wstring& back = boxes->Records().back().text;
    EXPECT_EQ(back.substr(boxes->Records()[0].text.size()),
              L"\n设备已在 " + port.toStdWString() + L" 上重新连接；按“开始”开始新的运行。")
        << QString::fromStdWString(back).toStdString();

    // Connected as after a connect: a run starts on it.
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(3, 3000));
    DrainAndStop();
    EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sim->SentReportBytes());
}

// The link reconnects to a module that answers nothing (version, command mode, start: each waits
// out its time-out); the window goes on handling its events all the while.
TEST_F(ReconnectTest, TheWindowNeverBlocksWhileTheLinkReconnectsToASilentModule) {
    LoseTheModule(false);
    ASSERT_FALSE(HasFailure());

    // A timer on the UI thread: its ticks are the window's events; the gap between two is how long
    // the window could not answer.
    QTimer ticker;
    std::chrono::steady_clock::time_point lastTick = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longestGap{};
    int ticksWhileReconnecting = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ticksWhileReconnecting += window->GetLink().State() == LinkState::Reconnecting;
    });
    ticker.start(5);

    StartSimulator(Module("silent"));
    for (const std::uint16_t command :
         {zelk::proto::CmdReadVersion, zelk::proto::CmdEnterCommandMode, zelk::proto::CmdStartReport,
          zelk::proto::CmdLeaveCommandMode, zelk::proto::CmdStopReport}) {
        sim->SetReplyFault(command, zelk::sim::ReplyFault::Silent);
    }
    ASSERT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::Running; }, kReconnectWaitMs))
        << "the window to show the run on the silent module";
    ticker.stop();
    RecordProperty("longest_ui_gap_while_reconnecting_ms",
                   int(std::chrono::duration_cast<std::chrono::milliseconds>(longestGap).count()));
    // The version query, command mode and the start each wait out their time-outs: the UI thread
    // kept ticking through them.
    EXPECT_GE(ticksWhileReconnecting, 10);
    EXPECT_EQ(Text(IDC_FIRMWARE), "固件版本:Unknown");
    EXPECT_EQ(Text(IDC_START_STOP), "停止");
    Click(IDC_START_STOP);
    EXPECT_FALSE(window->IsRunning());
}

} // namespace
