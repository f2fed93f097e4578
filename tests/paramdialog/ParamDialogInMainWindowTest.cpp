// The parameter dialog inside the real main window: shown by 1104, ending a run before it talks to
// the module, handing the report period to the distance chart, and never speaking on a line the
// window is reconnecting, nor holding the windows while the module takes its time.
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "MainWindowFixture.h"
#include "ParamSequenceWait.h"
#include "controls/DialogBuilder.h"
#include "device/RadarProtocol.h"
#include "params/ParamConfigDlg.h"
#include "params/ParamMessages.h"
#include "resources/StringTable.h"

namespace {

class ParamDialogInMainWindow : public app_test::MainWindowTest {
protected:
    CParamConfigDlg* OpenParamDialog() {
        Click(IDC_PARAM_CONFIG);
        CParamConfigDlg* dialog = window->GetParamDialog();
        EXPECT_TRUE(dialog && dialog->isVisible());
        return dialog;
    }
    static void ClickIn(CParamConfigDlg* dialog, int id) {
        EXPECT_TRUE(zelk::test::PressAndWaitForParamSequence(*dialog, id)) << "the sequence of button " << id << " did not end";
    }
    static QLineEdit* EditIn(CParamConfigDlg* dialog, int id) {
        return qobject_cast<QLineEdit*>(ControlById(dialog, id));
    }
};

TEST_F(ParamDialogInMainWindow, ReadDuringARunStopsItAndConnectWaitsForTheNextStartAndStop) {
    StartSimulator();
    OpenWindow();
    Connect();
    // Two values are changed from the defaults, one integer and one float, so their arrival in the
    // record and in an edit box proves the read.
    zelk::sim::SimParams held;
    held.nMotionRangeMax = 600;
    held.fKalman3 = 0.75f;
    sim->SetParams(held);
    StartRun();
    ASSERT_FALSE(Button(IDC_CONNECT)->isEnabled());
    CParamConfigDlg* dialog = OpenParamDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), window.get());

    ClickIn(dialog, IDC_READ_PARAM);

    EXPECT_FALSE(window->IsRunning());
    EXPECT_FALSE(sim->IsReporting());
    EXPECT_EQ(Text(IDC_START_STOP), QStringLiteral("开始"));
    EXPECT_FALSE(Button(IDC_CONNECT)->isEnabled());
    // back() on an empty vector is undefined behaviour, so the test stops here if no box was
    // recorded.
    ASSERT_FALSE(boxes->Records().empty());
    EXPECT_EQ(boxes->Records().back().text, L"读取参数成功");
    // The box belongs to the dialog, not to the main window behind it.
    EXPECT_EQ(boxes->Records().back().owner, dialog);
    EXPECT_EQ(window->GetRadarParam().nMotionRangeMax, 600);
    EXPECT_EQ(EditIn(dialog, IDC_KALMAN3)->text(), QStringLiteral("0.75"));

    // Ending the run through the dialog leaves the connect button disabled. A full start and stop
    // from the main window is what enables it again.
    StartRun();
    Click(IDC_START_STOP);
    EXPECT_TRUE(Button(IDC_CONNECT)->isEnabled());
}

TEST_F(ParamDialogInMainWindow, ClosingWithAPeriodOf100GivesTheChart150Samples) {
    StartSimulator();
    OpenWindow();
    Connect();
    CParamConfigDlg* dialog = OpenParamDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(EditIn(dialog, IDC_REPORT_TIME)->text(), QStringLiteral("50"));
    // No button of the dialog is pressed after this; closing it is what carries the period into
    // the record.
    EditIn(dialog, IDC_REPORT_TIME)->setText(QStringLiteral("100"));
    EXPECT_TRUE(dialog->close());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(window->GetRadarParam().ReportTimeMS, 100);

    StartRun();
    // The length is checked once a run has started. 150 samples at 100 ms each span 15 s.
    EXPECT_EQ(window->GetHistoryLength(), 150);
    Click(IDC_START_STOP);
    EXPECT_TRUE(window->isVisible()) << "closing the dialog leaves the main window open";
}

// A module left reporting by a tool that was killed: before the first run of this window, a
// parameter read still sends the stop command first, and so does the window's close.
TEST_F(ParamDialogInMainWindow, WithNoRunBeforeTheStopCommandPrecedesTheReadAndTheClose) {
    zelk::sim::SimulatorConfig config;
    config.reportAtStart = true;
    StartSimulator(config);
    OpenWindow();
    Connect();
    ASSERT_TRUE(sim->WaitForFrames(3, 3000)) << "the module reporting before any run";
    // Connecting has sent commands of its own; clearing them lets the read's sequence be compared
    // exactly.
    sim->ClearReceived();
    CParamConfigDlg* dialog = OpenParamDialog();
    ASSERT_NE(dialog, nullptr);

    ClickIn(dialog, IDC_READ_PARAM);
    EXPECT_EQ(boxes->Records().back().text, L"读取参数成功");
    EXPECT_EQ(sim->ReceivedCommands(),
              (std::vector<std::uint16_t>{zelk::proto::CmdStopReport, zelk::proto::CmdEnterCommandMode,
                                          zelk::proto::CmdReadAll, zelk::proto::CmdLeaveCommandMode}));
    EXPECT_FALSE(sim->IsReporting());

    // The read has just stopped the reports, so they are switched on again to give the close
    // something to stop.
    sim->SetReporting(true);
    sim->ClearReceived();
    CloseWindow();
    // Closing sends the stop command alone and does not enter command mode.
    EXPECT_EQ(sim->ReceivedCommands(), (std::vector<std::uint16_t>{zelk::proto::CmdStopReport}));
    EXPECT_FALSE(sim->IsReporting());
}

TEST_F(ParamDialogInMainWindow, ReadWhileTheWindowReconnectsSaysNotConnectedAndSendsNothing) {
    zelk::sim::SimulatorConfig config;
    // Both simulators are started with this link name, so the second one appears as the same port
    // coming back.
    config.linkName = "zelk-radar-param-replug";
    StartSimulator(config);
    OpenWindow();
    Connect();
    CParamConfigDlg* dialog = OpenParamDialog();
    ASSERT_NE(dialog, nullptr);
    sim->VanishPort();
    // The window must notice the loss before the port returns; otherwise the new simulator could
    // take its place without any reconnection.
    ASSERT_TRUE(app_test::WaitUntil([&] { return window->IsWaitingForDevice(); })) << "the idle unplug, seen";
    // The module that comes back is slow to tell its version: the window stays reconnecting.
    StartSimulator(config);
    // With no answer to the version request, the Reconnecting state lasts long enough for the
    // click to fall inside it.
    sim->SetReplyFault(zelk::proto::CmdReadVersion, zelk::sim::ReplyFault::Silent);
    ASSERT_TRUE(app_test::WaitUntil([&] { return window->GetLink().State() == LinkState::Reconnecting; }, 8000))
        << "the returned port, reopened";

    ClickIn(dialog, IDC_READ_PARAM);
    ASSERT_FALSE(boxes->Records().empty());
    // The expected text is loaded from the string table, so this check holds in whichever UI
    // language is set.
    EXPECT_EQ(boxes->Records().back().text, LoadStringW(int(kMsgNotConnected)));

    // The reconnection is allowed to finish first, so that a read which was merely delayed would
    // also appear in the commands checked below.
    ASSERT_TRUE(app_test::WaitUntil([&] { return window->GetLink().State() == LinkState::Connected; }, 8000))
        << "the reconnection's end";
    for (const std::uint16_t command : sim->ReceivedCommands()) {
        EXPECT_EQ(command, zelk::proto::CmdReadVersion) << "only the reconnection spoke on the returned line";
    }
}

// A module that does not answer a group write: the write waits 2 s for it. The windows answer
// meanwhile, and a Disconnect or a close pressed then goes first: the sequence shows nothing more,
// sends nothing but the way out of command mode, and the port closes.
class ParamSequenceOnASilentModule : public ParamDialogInMainWindow {
protected:
    void SetUp() override {
        ParamDialogInMainWindow::SetUp();
        StartSimulator();
        OpenWindow();
        Connect();
        dialog = OpenParamDialog();
        ASSERT_NE(dialog, nullptr);
        sim->SetReplyFault(zelk::proto::CmdWriteGeneral, zelk::sim::ReplyFault::Silent);
        sim->ClearReceived();
        qobject_cast<QPushButton*>(ControlById(dialog, IDC_SET_PARAM))->click();
        ASSERT_TRUE(dialog->IsSequenceRunning());
        ASSERT_TRUE(app_test::WaitUntil([this] { return Received(zelk::proto::CmdWriteGeneral); }))
            << "the first group, sent";
        boxesBefore = boxes->Records().size();
    }
    bool Received(std::uint16_t command) const {
        const std::vector<std::uint16_t> commands = sim->ReceivedCommands();
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }

    CParamConfigDlg* dialog = nullptr;
    std::size_t boxesBefore = 0;
};

TEST_F(ParamSequenceOnASilentModule, TheWindowsAnswerAndADisconnectEndsTheSequenceAtItsNextCommand) {
    bool answered = false;
    QTimer::singleShot(0, window.get(), [&answered] { answered = true; });
    ASSERT_TRUE(app_test::WaitUntil([&answered] { return answered; })) << "a job of the UI thread, run";
    EXPECT_TRUE(dialog->IsSequenceRunning()) << "the UI thread answered while the module had not";

    Button(IDC_CONNECT)->click();
    ASSERT_TRUE(zelk::test::WaitForParamSequenceEnd(*dialog)) << "the write's end";
    ASSERT_TRUE(app_test::WaitUntil([this] { return window->GetLink().State() == LinkState::NotConnected; }))
        << "the Disconnect pressed during the write, carried out";
    EXPECT_EQ(boxes->Records().size(), boxesBefore) << "no box after the Disconnect";
    EXPECT_FALSE(Received(zelk::proto::CmdWriteNoiseFloor)) << "no group after the Disconnect";
    EXPECT_EQ(sim->ReceivedCommands().back(), zelk::proto::CmdLeaveCommandMode)
        << "the module left command mode before the port closed";
    EXPECT_FALSE(sim->InCommandMode());
    // The button follows the link's state when the window has taken the change the link posted.
    EXPECT_TRUE(app_test::WaitUntil([this] { return Text(IDC_CONNECT) == "连接设备"; }))
        << "the connect button's text after the Disconnect: " << Text(IDC_CONNECT).toStdString();
}

TEST_F(ParamSequenceOnASilentModule, AClosePressedDuringTheSequenceClosesTheToolWithNoBoxAfter) {
    window->close();
    ASSERT_TRUE(app_test::WaitUntil([this] { return !window->isVisible(); }, 8000)) << "the close";
    ASSERT_TRUE(zelk::test::WaitForParamSequenceEnd(*dialog)) << "the write's end, after the close";

    EXPECT_EQ(boxes->Records().size(), boxesBefore) << "no box after the close was asked for";
    EXPECT_FALSE(Received(zelk::proto::CmdWriteNoiseFloor)) << "no group after the close was asked for";
    EXPECT_TRUE(Received(zelk::proto::CmdLeaveCommandMode)) << "the module left command mode";
}

// Torn down without a close (a test, a program that destroys its window): the sequence ends
// before the link goes.
TEST_F(ParamSequenceOnASilentModule, TheWindowTornDownDuringTheSequenceEndsItFirst) {
    window.reset();
    EXPECT_EQ(boxes->Records().size(), boxesBefore);
    EXPECT_FALSE(Received(zelk::proto::CmdWriteNoiseFloor)) << "no group after the teardown began";
    EXPECT_TRUE(Received(zelk::proto::CmdLeaveCommandMode)) << "the module left command mode";
}

} // namespace
