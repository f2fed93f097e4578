// Acquisition runs against the simulated module: the presence display of each state, the session
// log and the recording, stopping, closing during a run and a port that vanishes mid-run.
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>

#include "MainWindowFixture.h"
#include "ParamSequenceWait.h"
#include "common/DbgOutput.h"
#include "config/AppConfig.h"
#include "controls/ColorStatic.h"
#include "controls/DialogBuilder.h"
#include "device/RadarProtocol.h"
#include "imaging/GdiplusQt.h"
#include "params/ParamConfigDlg.h"
#include "simulator/Scene.h"

using namespace app_test;
using zelk::sim::ReportFrame;

namespace {

// Compares by content because the indicator keeps a copy of its own, so the pointers differ even
// when the pictures match. Two nulls count as the same picture, a null and a bitmap as different.
bool SamePicture(const GpBitmap* a, const GpBitmap* b) {
    if (!a || !b) {
        return a == b;
    }
    // QImage equality takes the pixel format into account, so both sides are brought to one format
    // first.
    return Gdiplus_BitmapImage(a)->convertToFormat(QImage::Format_ARGB32) ==
           Gdiplus_BitmapImage(b)->convertToFormat(QImage::Format_ARGB32);
}

// Each test starts with the simulated module answering and the window connected, but with no run
// started.
class AcquisitionTest : public MainWindowTest {
protected:
    // The order matters: the simulator has to be there before the window opens, and the window has
    // to be open before it can connect.
    void SetUp() override {
        MainWindowTest::SetUp();
        zelk::sim::SimulatorConfig config;
        config.periodMs = 10;
        StartSimulator(config);
        OpenWindow();
        Connect();
    }

    // The id must be that of a radio button: qobject_cast gives null for another kind of control,
    // and the result is used at once.
    bool Checked(int id) const { return qobject_cast<QRadioButton*>(Control(id))->isChecked(); }
};

struct StateCase {
    ReportFrame frame;
    // Differs from frame.state when the state is unknown: a report of state 9 is shown with
    // picture 0.
    int shownState; // whose picture the indicator shows
    bool motion, motionless;
    const wchar_t* distanceText;
};

TEST_F(AcquisitionTest, EachReportedStateIsShownWithItsPictureButtonsAndDistance) {
    StartRun();
    EXPECT_EQ(Text(IDC_START_STOP), "停止");
    EXPECT_FALSE(Button(IDC_CONNECT)->isEnabled());
    // Neighbouring cases have different distances, so the wait below cannot be satisfied by what
    // the case before left on the display. State 9 stands for a state the window has no picture
    // for: neither button is checked, yet the distance 77 is still shown. 0 and 65535 are the ends
    // of the unsigned 16-bit range.
    const StateCase cases[] = {
        {{1, 120}, 1, true, false, L"120"}, {{2, 300}, 2, false, true, L"300"},
        {{0, 5}, 0, false, false, L"5"},    {{9, 77}, 0, false, false, L"77"},
        {{1, 0}, 1, true, false, L"0"},     {{2, 65535}, 2, false, true, L"65535"},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << int(c.frame.state) << " distance " << c.frame.distance);
        // The frames are swapped while the run goes on, so each case also tests the change from
        // the state before it.
        sim->UseFixedFrames({c.frame});
        // Reports reach the display some time after they are sent, so all four conditions are
        // polled together. GetRadarState must give the raw state, 9 for the unknown one, although
        // the picture is that of state 0.
        ASSERT_TRUE(WaitUntil([&] {
            return window->GetDistanceLabel()->GetWindowText() == c.distanceText &&
                   window->GetRadarState() == c.frame.state && Checked(IDC_MOTION) == c.motion &&
                   Checked(IDC_MOTIONLESS) == c.motionless;
        })) << "the display of the reported state";
        EXPECT_TRUE(SamePicture(window->GetIndicator()->GetImage(), window->GetPresenceImage(c.shownState)));
    }
    DrainAndStop();
}

TEST_F(AcquisitionTest, LogAndRecordingHoldExactlyWhatTheModuleSent) {
    zelk::sim::LineFaults faults;
    faults.garbageBytes = 3;
    faults.wrongTailEvery = 4;
    sim->SetLineFaults(faults);
    // The distances 5 and 1234 fall on both sides of the three-digit padding in the log, and state
    // 7 is an unknown one that must be recorded and logged like the others.
    sim->UseFixedFrames({{1, 300}, {0, 5}, {2, 1234}, {7, 42}});
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(40, 5000));
    DrainAndStop();

    // Taken after the run has ended, so that no report can be added between this copy and the
    // comparisons with the files.
    const std::vector<std::uint8_t> sent = sim->SentReportBytes();
    const std::string recording = window->GetDataFilePath();
    ASSERT_FALSE(recording.empty());
    EXPECT_NE(recording.find("/Log/Drelo7Pem4TOOL_"), std::string::npos);
    EXPECT_EQ(recording.substr(recording.size() - 4), ".dat");
    // The recording is compared byte for byte, so the reports with a wrong tail must be in it too,
    // not just the well-formed ones.
    EXPECT_EQ(ReadBytes(recording), sent);

    // The expected lines are worked out from the bytes sent, so a broken report calls for its
    // error line at the right place. A report {0, 5} gives "State=0, M_D=005\r": the distance is
    // padded to three digits and the carriage return stays in the message.
    const std::vector<std::string> expected = ExpectedLogMessages(sent);
    // Without a lower bound, two empty lists would compare equal and the test would pass on
    // nothing.
    ASSERT_GE(expected.size(), 40u);
    EXPECT_EQ(ReportLogMessages(window->GetLogFilePath()), expected);
    // The log line of each report is exactly as the module's tools expect it.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "State=0, M_D=005\r"), expected.end());
    // Shows that the line faults really took effect in this run.
    EXPECT_NE(std::find(expected.begin(), expected.end(), "Tailer TAG Invalid!\r"), expected.end());
}

TEST_F(AcquisitionTest, StopShowsNobodyKeepsTheDistanceAndEndsTheModulesReports) {
    sim->UseFixedFrames({{1, 250}});
    StartRun();
    // The distance has to be on the display before the stop, or the later check that 250 is kept
    // would have nothing to keep.
    ASSERT_TRUE(WaitUntil([&] { return window->GetDistanceLabel()->GetWindowText() == L"250"; }))
        << "the report on the display";
    Click(IDC_START_STOP);

    EXPECT_FALSE(window->IsRunning());
    EXPECT_FALSE(window->IsDataFileOpen());
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_FALSE(Checked(IDC_MOTION));
    EXPECT_FALSE(Checked(IDC_MOTIONLESS));
    EXPECT_TRUE(SamePicture(window->GetIndicator()->GetImage(), window->GetPresenceImage(0)));
    EXPECT_EQ(window->GetDistanceLabel()->GetWindowText(), L"250");
    // A state event still queued here could check a button again after the stop had cleared it.
    EXPECT_EQ(window->GetQueuedStateEvents(), 0);
    EXPECT_FALSE(sim->IsReporting());
    // No stale report reaches the display after the stop: whatever was posted is handled now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Checked a second time because a late report of state 1 would show up as this button being
    // set again.
    EXPECT_FALSE(Checked(IDC_MOTION));
}

// A module that does not answer the command-mode entry: the start's commands wait out their
// retries. The window answers meanwhile, and a Disconnect pressed then goes first: the start ends
// at its next command, out of command mode and with no report asked for, and no run begins.
TEST_F(AcquisitionTest, AStartThatWaitsForTheModuleLeavesTheWindowAnsweringAndADisconnectEndsIt) {
    sim->SetReplyFault(zelk::proto::CmdEnterCommandMode, zelk::sim::ReplyFault::Silent);
    // Drops the commands of the connect made in SetUp, so that the list read at the end holds the
    // start's commands alone.
    sim->ClearReceived();
    Button(IDC_START_STOP)->click();
    ASSERT_TRUE(window->IsLineBusy()) << "the start's commands, under way";
    bool answered = false;
    // A zero timer fires when the UI thread gets back to its event loop, so the flag stays false
    // for as long as the start blocks that thread.
    QTimer::singleShot(0, window.get(), [&answered] { answered = true; });
    ASSERT_TRUE(WaitUntil([&answered] { return answered; })) << "a job of the UI thread, run";
    EXPECT_TRUE(window->IsLineBusy()) << "the UI thread answered while the start's commands waited";
    Button(IDC_CONNECT)->click();

    // The limit is generous because the command under way may first have to use up its retries.
    ASSERT_TRUE(WaitUntil([this] { return !window->IsLineBusy(); }, 10000)) << "the start's end";
    EXPECT_EQ(window->GetLink().State(), LinkState::NotConnected);
    EXPECT_TRUE(window->GetDataFilePath().empty()) << "a run began after the Disconnect";
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    const std::vector<std::uint16_t> commands = sim->ReceivedCommands();
    // At least one attempt to enter and the final leave. This also guards the call of back()
    // below.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.back(), zelk::proto::CmdLeaveCommandMode);
    // Goes through all but the last command. With three commands it checks 0 and 1, and writing i
    // + 1 < size avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) {
        EXPECT_EQ(commands[i], zelk::proto::CmdEnterCommandMode) << "at " << i;
    }
    EXPECT_FALSE(sim->IsReporting());
}

// The two ways to stop differ: StopDetection ends the run but keeps Connect disabled, while the
// Stop button enables it again. The second run shows that the button recovers after a stop of the
// first kind.
TEST_F(AcquisitionTest, AStopFromTheParameterDialogLeavesConnectDisabled) {
    StartRun();
    static_cast<IToolDlgInterface*>(window.get())->StopDetection();
    EXPECT_FALSE(window->IsRunning());
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    EXPECT_FALSE(Button(IDC_CONNECT)->isEnabled());
    StartRun();
    Click(IDC_START_STOP);
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
}

TEST_F(AcquisitionTest, TheParameterDialogReadsFromTheModuleAfterStoppingTheRun) {
    zelk::sim::SimParams params;
    params.nOffTime = 33;
    // 0.25 has an exact binary form, so the value read back can be compared with EXPECT_EQ.
    params.fKalman3 = 0.25f;
    sim->SetParams(params);
    StartRun();
    Click(IDC_PARAM_CONFIG);
    CParamConfigDlg* dialog = window->GetParamDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), window.get());

    ASSERT_TRUE(zelk::test::PressAndWaitForParamSequence(*dialog, IDC_READ_PARAM));
    EXPECT_FALSE(window->IsRunning());
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    EXPECT_FALSE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_EQ(window->GetRadarParam().nOffTime, 33);
    EXPECT_EQ(window->GetRadarParam().fKalman3, 0.25f);
    // One box only: the read reports its success, and the stop of the run that comes before it
    // adds no message.
    ASSERT_EQ(boxes->Records().size(), 1u);
    EXPECT_EQ(boxes->Records()[0].text, L"读取参数成功");
}

TEST_F(AcquisitionTest, ClosingDuringARunStopsItSavesTheTypedBaudRateAndClosesTheFiles) {
    sim->UseFixedFrames({{2, 180}});
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(5, 3000));
    TypeBaudRate("460800");
    // The window object outlives its closing, which is why its state and file paths can still be
    // read below.
    CloseWindow();

    EXPECT_FALSE(window->IsRunning());
    EXPECT_FALSE(window->IsDataFileOpen());
    EXPECT_FALSE(window->IsLogFileOpen());
    EXPECT_FALSE(window->GetLink().HasDevice()) << "the device object freed";
    // Polled, as the module may take the stop a moment after the window has closed.
    EXPECT_TRUE(WaitUntil([&] { return !sim->IsReporting(); })) << "the module to stop reporting";
    EXPECT_NE(ReadText(folder.Path("appConfig.xml")).find("\tBaudRate=\"460800\"\n"), std::string::npos);
    // The port is free again for another program.
    ZELK_HANDLE other = ZELK_Interface_RadarDevice_Serial_Create();
    EXPECT_TRUE(ZELK_Interface_RadarDevice_Serial_OpenByPortNum(
        other, qobject_cast<QComboBox*>(Control(IDC_PORT_LIST))->itemData(0).toInt(), 256000, 2, 1, 1, 150));
    ZELK_Interface_RadarDevice_Serial_Destroy(other);
    // Nothing more reaches the files once they are closed.
    const auto logSize = ReadText(window->GetLogFilePath()).size();
    DbgOutputA(2, "State=%d, M_D=%03d\r\n", 1, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadText(window->GetLogFilePath()).size(), logSize);
}

TEST_F(AcquisitionTest, EachRunKeepsARecordingOfItsOwn) {
    sim->UseFixedFrames({{1, 111}});
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(3, 3000));
    DrainAndStop();
    // The path and the bytes are kept now because the next run replaces the path. The bytes are
    // compared again later to show that the second run left the first file alone.
    const std::string first = window->GetDataFilePath();
    const std::vector<std::uint8_t> firstBytes = ReadBytes(first);
    // Limits the final comparison to the second run; otherwise the list would still begin with the
    // first run's reports.
    sim->ClearSentReportBytes();
    sim->UseFixedFrames({{2, 222}});
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(6, 3000));
    DrainAndStop();
    EXPECT_NE(window->GetDataFilePath(), first);
    EXPECT_EQ(LogFiles(folder, ".dat").size(), 2u);
    EXPECT_EQ(ReadBytes(first), firstBytes);
    EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sim->SentReportBytes());
}

TEST_F(AcquisitionTest, AVanishedPortEndsTheRunSaysWhyAndWaitsForTheDevice) {
    sim->UseFixedFrames({{1, 321}});
    StartRun();
    ASSERT_TRUE(sim->WaitForFrames(3, 3000));
    ASSERT_TRUE(WaitUntil([&] { return window->GetDistanceLabel()->GetWindowText() == L"321"; }))
        << "the first report on the display";
    // Sent is not yet received: on a busy machine the reader may still be on its way to the
    // later frames, and whatever the port holds unread when it vanishes is gone with it.
    ASSERT_TRUE(WaitUntil([&] { return window->GetRun().GetFrameCount() >= 3; }))
        << "the reader to take three frames";
    // Read while the port still exists, since the message about the loss must name it.
    const QString port = qobject_cast<QComboBox*>(Control(IDC_PORT_LIST))->currentText();
    sim->VanishPort();
    // This waits for the state the window shows, not the link's own, because the checks below are
    // about what the window has done in response.
    ASSERT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::WaitingForDevice; }))
        << "the window to show the run ended by the unplug";
    EXPECT_FALSE(window->IsRunning());

    EXPECT_FALSE(window->GetRun().IsReading());
    EXPECT_FALSE(window->IsDataFileOpen());
    EXPECT_FALSE(window->GetLink().IsConnected());
    // The window waits for the module to come back; Disconnect gives the wait up.
    EXPECT_TRUE(window->IsWaitingForDevice());
    EXPECT_EQ(Text(IDC_FIRMWARE), "等待设备重新连接…");
    EXPECT_EQ(Text(IDC_START_STOP), "开始");
    EXPECT_EQ(Text(IDC_CONNECT), "断开设备");
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
    EXPECT_FALSE(Button(IDC_PARAM_CONFIG)->isEnabled());
    EXPECT_FALSE(Checked(IDC_MOTION));
    ASSERT_EQ(boxes->Records().size(), 1u);
    const std::wstring text = boxes->Records()[0].text;
    EXPECT_EQ(boxes->Records()[0].kind, MessageBoxKind::Error);
    EXPECT_TRUE(boxes->Records()[0].modeless) << "the message must not hold the reconnection back";
    EXPECT_NE(text.find(port.toStdWString()), std::wstring::npos)
        << QString::fromStdWString(text).toStdString();
    EXPECT_TRUE(window->GetRun().HasDeviceGone());

    // Every byte that arrived is recorded, and the log ends saying the device was lost.
    const std::vector<std::uint8_t> recorded = ReadBytes(window->GetDataFilePath());
    const std::vector<std::uint8_t> sent = sim->SentReportBytes();
    ASSERT_GE(recorded.size(), 21u);
    // What the port held unread is lost, so the recording may be shorter than what was sent but
    // must be its exact beginning. This bound also keeps std::equal from reading past the end of
    // sent.
    ASSERT_LE(recorded.size(), sent.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), sent.begin()));
    const auto messages = ReportLogMessages(window->GetLogFilePath());
    ASSERT_FALSE(messages.empty());
    // rfind with position 0 tests for a prefix. The prefix has 13 characters, and the cut below
    // drops one more at the end, the carriage return: "Device lost: the line reached its end\r"
    // has 38, so 24 are kept.
    EXPECT_EQ(messages.back().rfind("Device lost: ", 0), 0u) << messages.back();
    // The log keeps the library's English words; the window says the same reason in its language.
    const std::string logged = messages.back().substr(13, messages.back().size() - 14);
    const struct {
        const char* logged;
        const wchar_t* shown;
    } reasons[] = {{"the line hung up (POLLHUP)", L"线路已挂断"},
                   {"the line reached its end", L"线路已到达末尾"},
                   {"reading from the line failed: ", L"从线路读取失败："}};
    // Matched by its beginning because the third reason ends in a colon and is followed by a
    // detail that varies.
    const auto reason = std::find_if(std::begin(reasons), std::end(reasons),
                                     [&](const auto& r) { return logged.rfind(r.logged, 0) == 0; });
    // Must stop the test here, as the next check dereferences the iterator.
    ASSERT_NE(reason, std::end(reasons)) << logged;
    EXPECT_NE(text.find(std::wstring(L"已断开：") + reason->shown), std::wstring::npos)
        << QString::fromStdWString(text).toStdString();

    // The reader no longer reads a port that is gone.
    const std::uint64_t reads = window->GetReadCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->GetReadCount(), reads);
}

// OnStartStop is called directly because click() does nothing on a disabled button. The start then
// finds no device, says so and gives up the wait for reconnection, which brings Connect back.
TEST_F(AcquisitionTest, StartOnALinkThatWentAwaySaysSoAndOffersConnectAgain) {
    sim->VanishPort();
    ASSERT_TRUE(WaitUntil([&] { return window->GetShownLinkState() == LinkState::WaitingForDevice; }))
        << "the window to show that the link noticed the unplug";
    // Fixes the count before the start, so that the record at index 1 is surely the start's own
    // message.
    ASSERT_EQ(boxes->Records().size(), 1u) << "the message about the loss";
    // A start that raced the link's notice (the button is disabled by now).
    window->OnStartStop();
    EXPECT_FALSE(window->IsRunning());
    ASSERT_TRUE(WaitUntil([this] { return !window->IsLineBusy(); })) << "the link given up";
    ASSERT_EQ(boxes->Records().size(), 2u);
    EXPECT_EQ(boxes->Records()[1].text, L"设备未连接");
    EXPECT_EQ(Text(IDC_CONNECT), "连接设备");
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
    EXPECT_FALSE(Button(IDC_START_STOP)->isEnabled());
}

TEST_F(AcquisitionTest, ARepeatedStateDoesNotCopyItsPictureAgain) {
    sim->UseFixedFrames({{1, 100}});
    StartRun();
    ASSERT_TRUE(WaitUntil([&] { return window->GetRadarState() == 1 && Checked(IDC_MOTION); }))
        << "the moving state on the display";
    // The pointer itself is kept: a new copy with the same pixels would satisfy SamePicture, but
    // not the comparison of addresses below.
    const GpBitmap* shown = window->GetIndicator()->GetImage();
    ASSERT_NE(shown, nullptr);
    const std::uint64_t frames = window->GetRun().GetFrameCount();
    // The reader counts frames before the window shows them, so an empty event queue is needed as
    // well to know that the reports have been handled.
    ASSERT_TRUE(WaitUntil([&] {
        return window->GetRun().GetFrameCount() >= frames + 5 && window->GetQueuedStateEvents() == 0;
    })) << "five more reports shown";
    // The indicator still holds the very copy it made for the first report of the state.
    EXPECT_EQ(window->GetIndicator()->GetImage(), shown);
    // A changed state must still replace the picture; otherwise an indicator that never updates
    // would pass.
    sim->UseFixedFrames({{2, 100}});
    ASSERT_TRUE(WaitUntil([&] { return Checked(IDC_MOTIONLESS); })) << "the motionless state";
    EXPECT_TRUE(SamePicture(window->GetIndicator()->GetImage(), window->GetPresenceImage(2)));
    DrainAndStop();
}

// Counts the paints a label gets, and keeps the text it had at the newest one.
class PaintCounter final : public QObject {
public:
    // The label is watched, not owned. Qt drops the filter by itself when the counter is
    // destroyed.
    explicit PaintCounter(CColorStatic* label) : m_label(label) { label->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // A filter sees the event before the label does, so this is the text the label is
            // about to draw.
            painted = m_label->GetWindowText();
        }
        // False passes the event on; true would swallow it, and the label would never be painted.
        return false;
    }
    int paints = 0;
    std::wstring painted;

private:
    CColorStatic* m_label;
};

TEST_F(AcquisitionTest, ARepeatedDistanceLeavesTheNumberUnpaintedAndANewOneRepaintsIt) {
    sim->UseFixedFrames({{1, 100}});
    // Installed before the run starts, so that the first paint of 100 cannot be missed.
    PaintCounter counter(window->GetDistanceLabel());
    StartRun();
    // The window paints at most once per frame of the screen: the paint of 100 may come a few
    // milliseconds after its text. The count starts once 100 is on the screen.
    ASSERT_TRUE(WaitUntil([&] { return counter.painted == L"100"; })) << "the distance 100 painted";
    counter.paints = 0;
    const std::uint64_t frames = window->GetRun().GetFrameCount();
    ASSERT_TRUE(WaitUntil([&] {
        return window->GetRun().GetFrameCount() >= frames + 5 && window->GetQueuedStateEvents() == 0;
    })) << "five more reports shown";
    // Lets a repaint that is still pending happen now, so that it is counted before the check for
    // zero.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "the label was repainted for reports of the distance it shows";
    sim->UseFixedFrames({{1, 101}});
    // The text changes before the paint follows, so both are awaited. The count is still 0 from
    // the check above, and one paint is enough.
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return window->GetDistanceLabel()->GetWindowText() == L"101" && counter.paints > 0;
    })) << "the new distance 101 painted";
    DrainAndStop();
}

} // namespace
