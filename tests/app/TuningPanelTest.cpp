// Tuning from the main window against the simulated module: the facts beside each recording (the
// parameter record as the parameter window last read it), marks made from the tuning panel and
// its shortcuts landing in the marks file and the session log, and the guided walk-in test
// setting its marks by itself.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <nlohmann/json.hpp>

#include "MainWindowFixture.h"
#include "ParamSequenceWait.h"
#include "app/TuningPanel.h"
#include "config/AppConfig.h"
#include "controls/DialogBuilder.h"
#include "device/RadarProtocol.h"
#include "params/ParamConfigDlg.h"
#include "resources/StringTable.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "session/ReportFrameParser.h"
#include "tuning/RecordingFacts.h"
#include "tuning/TruthMarks.h"
#include "tuning/TuningFigures.h"

using namespace app_test;

namespace {

// Works the main window through its controls and actions, then checks what the run left on disk.
// The fixture starts the simulator, selects English, opens the window and connects, in that order,
// so each test begins connected and starts its own run. Tests call DrainAndStop() before they read
// the facts, marks or log files, whose contents are then compared with what was done in the
// window.
class TuningTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        zelk::sim::SimulatorConfig config;
        config.periodMs = 10;
        StartSimulator(config);
        // The checks below read the English texts.
        SetUiLanguageId(kLangIdEnglishUS);
        OpenWindow();
        Connect();
    }

    CTuningPanel* Panel() const { return window->findChild<CTuningPanel*>(); }
    std::uint64_t Frames() const { return window->GetLink().Run().GetFrameCount(); }
    // Waits for n more reports of the live run.
    void WaitForReports(std::uint64_t n) {
        // The target counts from the frames already received: at frame 7 with n = 3 the wait ends
        // at frame 10 or later.
        const std::uint64_t until = Frames() + n;
        ASSERT_TRUE(WaitUntil([&] { return Frames() >= until; })) << "waiting for " << n << " more reports";
    }
    std::string Recording() const {
        const std::vector<std::string> recordings = LogFiles(folder, ".dat");
        // Each test makes a single run, so exactly one .dat file is expected. None or several give
        // an empty string rather than an arbitrary pick.
        return recordings.size() == 1 ? recordings.front() : std::string();
    }
};

TEST_F(TuningTest, FactsBesideTheRecordingNameThePortAndTheParametersAsRead) {
    zelk::sim::SimParams params;
    params.nOffTime = 33;
    sim->SetParams(params);
    Click(IDC_PARAM_CONFIG);
    ASSERT_TRUE(zelk::test::PressAndWaitForParamSequence(*window->GetParamDialog(), IDC_READ_PARAM));
    window->GetParamDialog()->hide();
    // Another rate typed after the connect (what the rate search's "Put N baud in the box" does):
    // the line still runs at the rate it was opened at, and the facts say that one.
    TypeBaudRate(QStringLiteral("115200"));
    StartRun();
    DrainAndStop();

    const std::string recording = Recording();
    ASSERT_FALSE(recording.empty());
    std::ifstream file(RecordingFactsPathFor(recording));
    ASSERT_TRUE(file) << "no facts beside " << recording;
    const nlohmann::json facts = nlohmann::json::parse(file);
    EXPECT_EQ(facts["port"]["path"], sim->PublishedPath());
    EXPECT_EQ(facts["baud_rate"], 256000);
    EXPECT_EQ(facts["report_period_ms"], 50);
    EXPECT_EQ(facts["firmware_version"], "Drelo7-Pem4 V1.0.3 (simulated)");
    EXPECT_EQ(facts["parameters"]["source"], "read");
    EXPECT_TRUE(facts["parameters"]["time"].is_string());
    EXPECT_EQ(facts["parameters"]["values"]["nOffTime"], 33);
    EXPECT_FALSE(facts["tool_version"].get<std::string>().empty());
}

TEST_F(TuningTest, MarksFromThePanelAndItsShortcutsLandInTheFileAndTheLog) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    // Before a run nothing can be marked, and the panel says so.
    EXPECT_FALSE(panel->Mark(Truth::Empty));
    EXPECT_NE(panel->StatusText().indexOf("No run"), -1) << panel->StatusText().toStdString();

    StartRun();
    // Three reports before the first mark and five between the two give the frame checks below
    // their lower bounds: if the first mark falls on frame 4, the second must be on frame 9 or
    // later.
    WaitForReports(3);
    panel->MarkEmptyAction()->trigger();
    WaitForReports(5);
    // The shortcut works in the main window too (the panel is not even shown).
    window->activateWindow();
    // A shortcut is only matched in an active window, so the key press has to wait for the
    // activation.
    ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow(); })) << "the main window to become active";
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    WaitForReports(3);
    EXPECT_NE(panel->FiguresText().indexOf("2 marks"), -1) << panel->FiguresText().toStdString();
    EXPECT_NE(panel->FiguresText().indexOf("detection latency"), -1) << panel->FiguresText().toStdString();
    DrainAndStop();

    const std::string recording = Recording();
    const MarksFileResult marks = ReadMarksFile(MarksPathFor(recording));
    ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
    ASSERT_EQ(marks.marks.size(), 2u);
    EXPECT_EQ(marks.marks[0].truth, Truth::Empty);
    EXPECT_EQ(marks.marks[1].truth, Truth::Present);
    // The key press carries no distance, yet the Present mark it makes must hold 200.
    EXPECT_EQ(marks.marks[1].distanceCm, 200);
    EXPECT_GE(marks.marks[0].frame, 3u);
    EXPECT_GE(marks.marks[1].frame, marks.marks[0].frame + 5);

    std::size_t markLines = 0;
    for (const std::string& log : LogFiles(folder, ".log")) {
        for (const std::string& message : ReportLogMessages(log)) {
            // rfind() with position 0 matches only at the start of the message, and the comparison
            // adds 1 or 0 to the count.
            markLines += message.rfind("Mark: frame ", 0) == 0;
        }
    }
    EXPECT_EQ(markLines, 2u);
}

// Three runs in one session, with a Disconnect and Connect before the third: each run's mark lands
// in its own recording's marks file at a frame that recording holds.
TEST_F(TuningTest, EveryRunsMarksLieWithinItsOwnRecording) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        if (run == 2) {
            Click(IDC_CONNECT);
            Connect();
        }
        StartRun();
        WaitForReports(20);
        ASSERT_TRUE(panel->Mark(Truth::Present, 150));
        WaitForReports(5);
        Click(IDC_START_STOP);
        ASSERT_FALSE(window->IsRunning());
    }
    const std::vector<std::string> recordings = LogFiles(folder, ".dat");
    ASSERT_EQ(recordings.size(), 3u);
    for (const std::string& recording : recordings) {
        SCOPED_TRACE(recording);
        const MarksFileResult marks = ReadMarksFile(MarksPathFor(recording));
        ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
        ASSERT_EQ(marks.marks.size(), 1u);
        std::ifstream file(recording, std::ios::binary | std::ios::ate);
        const auto frames = std::uint64_t(file.tellg()) / std::uint64_t(kReportFrameSize);
        EXPECT_GE(marks.marks[0].frame, 20u);
        EXPECT_LT(marks.marks[0].frame, frames) << "the mark lies past the end of its recording";
    }
}

TEST_F(TuningTest, GuidedWalkInSetsItsMarksWithACountdown) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    StartRun();
    panel->SetCountdownTickMs(20);
    panel->SetDistanceCm(250);
    // The countdown sets its marks itself: the reaction time does not move them.
    panel->SetReactionMs(1000);
    panel->StartGuidedTest(CTuningPanel::GuidedTest::WalkIn);
    EXPECT_NE(panel->CountdownText().indexOf("Stay out"), -1) << panel->CountdownText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !panel->GuidedTestRunning(); }, 20000)) << "the guided test to end";
    EXPECT_NE(panel->CountdownText().indexOf("done"), -1) << panel->CountdownText().toStdString();
    DrainAndStop();

    const MarksFileResult marks = ReadMarksFile(MarksPathFor(Recording()));
    ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
    ASSERT_EQ(marks.marks.size(), 3u);
    EXPECT_EQ(marks.marks[0].truth, Truth::Empty);
    EXPECT_EQ(marks.marks[1].truth, Truth::Present);
    EXPECT_EQ(marks.marks[1].distanceCm, 250) << "the walk-in takes the distance box";
    EXPECT_EQ(marks.marks[2].truth, Truth::Empty);
    EXPECT_LE(marks.marks[0].frame, marks.marks[1].frame);
    EXPECT_LE(marks.marks[1].frame, marks.marks[2].frame);
}

TEST_F(TuningTest, UndoTakesBackTheLastMarkAndReactionTimeMovesAHandMarkEarlier) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    StartRun();
    WaitForReports(20);
    ASSERT_TRUE(panel->Mark(Truth::Empty));
    WaitForReports(20);
    // 200 ms at the 50 ms report period of the settings: 4 reports back.
    panel->SetReactionMs(200);
    const std::uint64_t before = Frames();
    ASSERT_TRUE(panel->Mark(Truth::Present, 180));
    const std::uint64_t after = Frames();
    const std::string marksPath = MarksPathFor(window->GetLink().RecordingPath());
    MarksFileResult marks = ReadMarksFile(marksPath);
    ASSERT_EQ(marks.marks.size(), 2u);
    EXPECT_GE(marks.marks[1].frame + 4, before);
    EXPECT_LE(marks.marks[1].frame + 4, after);

    // The wrong mark is taken back; the file holds the first alone; a second undo has nothing.
    panel->UndoAction()->trigger();
    marks = ReadMarksFile(marksPath);
    ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
    ASSERT_EQ(marks.marks.size(), 1u);
    EXPECT_EQ(marks.marks[0].truth, Truth::Empty);
    EXPECT_NE(panel->StatusText().indexOf("taken back"), -1) << panel->StatusText().toStdString();
    EXPECT_FALSE(panel->UndoLastMark());
    EXPECT_NE(panel->StatusText().indexOf("No mark"), -1) << panel->StatusText().toStdString();
    EXPECT_NE(panel->FiguresText().indexOf("1 marks"), -1) << panel->FiguresText().toStdString();
    DrainAndStop();
}

// The panel's walk-in test, in real time, against the simulator's guided scene, which plays the
// test's own steps; the figures are the ones worked out by hand from the two scripts.
//
// The module (10 ms a report here, so the scene's time is the real time since reporting began):
// nobody until 10.5 s (someone walks in at 10 s and is seen 0.5 s later), then a target reported
// at 210 cm, until 31.0 s (they leave at 30 s, the hold time nOffTime 20 x 50 ms = 1.0 s), then
// nobody until the loop ends at 45 s. The test, started d after reporting began (the first mark's
// time, a few reports here): empty from d, someone at 200 cm (the distance box) from d + 10 s,
// empty from d + 30 s, done at d + 45 s.
//   detection latency = 10.5 - (d + 10) = 0.5 s - d, one event;
//   clear latency     = 31.0 - (d + 30) = 1.0 s - d, one event;
//   false presence    = none: nobody is reported in [d, d + 10 s), nor after the clear;
//   drop-outs         = none: a target is reported throughout [10.5 s, 30 s);
//   distance error    = 210 - 200 = +10 cm for every report with a target: mean, median |e| and
//                       95th percentile |e| all 10.
// A mark can only come late (a timer never fires early), so the latencies are the hand figures
// less d and the marks' lateness, and at most one report period above them.
TEST_F(TuningTest, AGuidedWalkInAgainstTheGuidedSceneGivesTheFiguresWorkedOutByHand) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    sim->UseGuidedScene();
    EXPECT_EQ(sim->GetParams().nOffTime, 20);
    StartRun();
    panel->SetDistanceCm(200);
    panel->StartGuidedTest(CTuningPanel::GuidedTest::WalkIn);
    ASSERT_TRUE(WaitUntil([&] { return !panel->GuidedTestRunning(); }, 60000)) << "the 45 s of the walk-in test";
    const std::string recording = window->GetDataFilePath();
    Click(IDC_START_STOP);

    const MarksFileResult marks = ReadMarksFile(MarksPathFor(recording));
    ASSERT_EQ(marks.status, MarksFileResult::Status::Read) << marks.error;
    ASSERT_EQ(marks.marks.size(), 3u);
    CRecordingIndex index;
    std::string error;
    ASSERT_TRUE(index.Load(recording, error)) << error;
    const CFrameTimes times = CFrameTimes::ForRecording(recording, index, 50);
    ASSERT_TRUE(times.FromLogLines()) << "the session log's times: " << times.LogProblem();
    const TuningFigures figures = ComputeTuningFigures(index, times, marks.marks);
    // What the panel shows is these figures, of the whole recording.
    EXPECT_EQ(panel->FiguresText(), TuningFiguresText(figures, marks.marks.size()));

    const std::int64_t d = times.OffsetMs(marks.marks[0].frame);
    EXPECT_LE(d, 200) << "the test began " << d << " ms after the first report";
    RecordProperty("start delay d (ms)", int(d));
    const std::int64_t period = 10;
    const auto expectLatency = [&](const std::vector<TruthLatency>& list, std::int64_t byHandMs, const char* what) {
        ASSERT_EQ(list.size(), 1u) << what;
        ASSERT_TRUE(list[0].latencyMs) << what << " missed";
        RecordProperty(what, int(*list[0].latencyMs));
        EXPECT_LE(*list[0].latencyMs, byHandMs - d + period) << what;
        EXPECT_GE(*list[0].latencyMs, byHandMs - d - 250) << what;
    };
    expectLatency(figures.Detections(), 500, "detection latency");
    expectLatency(figures.Clears(), 1000, "clear latency");
    EXPECT_EQ(figures.falsePresenceEvents, 0u);
    EXPECT_EQ(figures.dropoutEvents, 0u);
    ASSERT_TRUE(figures.distanceError);
    EXPECT_DOUBLE_EQ(figures.distanceError->meanCm, 10.0);
    EXPECT_DOUBLE_EQ(figures.distanceError->medianAbsCm, 10.0);
    EXPECT_DOUBLE_EQ(figures.distanceError->p95AbsCm, 10.0);
    // The steps' own lengths between the marks: 10 s out, 20 s in.
    EXPECT_NEAR(double(times.OffsetMs(marks.marks[1].frame) - d), 10000.0, 250.0);
    EXPECT_NEAR(double(times.OffsetMs(marks.marks[2].frame) - d), 30000.0, 250.0);
}

// The count of reports the panel shows ("N reports, M marks"); -1 when its text has none.
long long ShownReports(const CTuningPanel& panel) {
    bool ok = false;
    const long long reports = panel.FiguresText().section(QLatin1Char(' '), 0, 0).toLongLong(&ok);
    return ok ? reports : -1;
}

// The panel counts what the recording holds: during the run every report accepted before a
// refresh, and after the stop every frame of the recording, the reports that came after the
// panel's last refresh and those the module sent before it answered the stop included.
TEST_F(TuningTest, ThePanelsCountOfReportsIsTheRecordingsFrames) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    StartRun();
    WaitForReports(10);
    ASSERT_TRUE(panel->Mark(Truth::Empty));
    WaitForReports(10);
    const std::uint64_t accepted = window->GetRun().GetRecordingFrameCount();
    panel->RefreshFigures();
    EXPECT_GE(ShownReports(*panel), (long long)accepted) << panel->FiguresText().toStdString();
    // Reports the panel has not counted when the run stops.
    WaitForReports(30);
    const std::string recording = window->GetDataFilePath();
    Click(IDC_START_STOP);
    ASSERT_FALSE(window->IsRunning());

    CRecordingIndex index;
    std::string error;
    ASSERT_TRUE(index.Load(recording, error)) << error;
    EXPECT_GE(index.FrameCount(), accepted + 30);
    EXPECT_EQ(ShownReports(*panel), (long long)index.FrameCount()) << panel->FiguresText().toStdString();
    EXPECT_NE(panel->StatusText().indexOf("ended"), -1) << panel->StatusText().toStdString();
    // A new run starts with its own count: nothing marked yet.
    StartRun();
    EXPECT_EQ(ShownReports(*panel), -1) << panel->FiguresText().toStdString();
    Click(IDC_START_STOP);
}

// Every visible control of the panel lies wholly inside it.
void ExpectNothingClipped(QWidget* panel, const std::string& when) {
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible()) {
            continue;
        }
        const QRect inPanel(child->mapTo(panel, QPoint(0, 0)), child->size());
        EXPECT_TRUE(panel->rect().contains(inPanel)) << when << ": " << child->metaObject()->className() << " at "
                                                     << inPanel.x() << "," << inPanel.y() << " " << inPanel.width()
                                                     << "x" << inPanel.height() << " in " << panel->width() << "x"
                                                     << panel->height();
        EXPECT_GE(child->height(), child->minimumSizeHint().height())
            << when << ": " << child->metaObject()->className() << " squeezed";
    }
}

TEST_F(TuningTest, PanelFitsItsContentAndForgetsAFinishedTestInTheNextRun) {
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel)) << "the panel to be shown";
    ExpectNothingClipped(panel, "before a run");

    StartRun();
    panel->SetCountdownTickMs(20);
    panel->SetDistanceCm(200);
    panel->StartGuidedTest(CTuningPanel::GuidedTest::WalkIn);
    ASSERT_TRUE(WaitUntil([&] { return !panel->GuidedTestRunning(); }, 20000)) << "the guided test to end";
    QCoreApplication::processEvents();
    ExpectNothingClipped(panel, "after the walk-in");
    EXPECT_NE(panel->CountdownText().indexOf("done"), -1) << panel->CountdownText().toStdString();
    DrainAndStop();

    // The simulator's byte log spans both runs, so the second is stopped without draining.
    StartRun();
    panel->RefreshFigures();
    EXPECT_EQ(panel->CountdownText(), QString()) << "a finished test's text stays with its run";
    Click(IDC_START_STOP);
}

// The panel's setting "read the module's parameters at each start", on and off: on, the start
// reads them inside its own command mode (nothing else goes out), the facts beside the recording
// hold them, and appConfig.xml keeps the setting for the next session; off, the line carries the
// start's four commands alone and appConfig.xml never gains the setting.
class TuningReadParamsTest : public TuningTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TuningReadParamsTest, TheSettingReadsTheParametersInsideTheStartsCommandMode) {
    namespace proto = zelk::proto;
    using C = std::vector<std::uint16_t>;
    const bool on = GetParam();
    zelk::sim::SimParams held;
    held.nOffTime = 45;
    sim->SetParams(held);
    CTuningPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    auto* box = panel->findChild<QCheckBox*>();
    ASSERT_NE(box, nullptr) << "the panel's setting";
    EXPECT_FALSE(box->isChecked()) << "off until chosen";
    EXPECT_FALSE(box->text().isEmpty());
    if (on) {
        box->click();
    }
    EXPECT_EQ(window->GetLink().ReadsParametersAtStart(), on);
    sim->ClearReceived();
    StartRun();
    DrainAndStop();
    const C expected = on ? C{proto::CmdEnterCommandMode, proto::CmdReadAll, proto::CmdStartReport,
                              proto::CmdLeaveCommandMode, proto::CmdStopReport}
                          : C{proto::CmdEnterCommandMode, proto::CmdStartReport, proto::CmdLeaveCommandMode,
                              proto::CmdStopReport};
    EXPECT_EQ(sim->ReceivedCommands(), expected);

    std::ifstream file(RecordingFactsPathFor(Recording()));
    ASSERT_TRUE(file) << "no facts beside " << Recording();
    const nlohmann::json parameters = nlohmann::json::parse(file)["parameters"];
    EXPECT_EQ(parameters["source"], on ? "read" : "unknown");
    EXPECT_EQ(parameters["values"].is_null(), !on);
    if (on) {
        EXPECT_EQ(parameters["values"]["nOffTime"], 45);
    }

    CloseWindow();
    const std::string config = ReadText(folder.Path("appConfig.xml"));
    EXPECT_EQ(config.find(on ? "ReadParamsAtStart=\"1\"" : "ReadParamsAtStart") != std::string::npos, on) << config;
    // The next session starts from the file, with the setting as it was left.
    AppConfigDocument().Load(nullptr, 0);
    LoadAppConfigDocument(AppConfigDocument());
    OpenWindow();
    EXPECT_EQ(Panel()->ReadParamsAtStart(), on);
    EXPECT_EQ(window->GetLink().ReadsParametersAtStart(), on);
}

INSTANTIATE_TEST_SUITE_P(Setting, TuningReadParamsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

} // namespace
