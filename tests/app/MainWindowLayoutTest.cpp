// The main window follows its size (scale, distance fonts, a fresh chart), minimising changes
// nothing, the distance history's length follows the report period, and the chart feed coalesces
// repaints; a resize during a run loses no report.
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QResizeEvent>
#include <algorithm>

#include "MainWindowFixture.h"
#include "chart/WaveTypes.h"
#include "chart/WaveWnd.h"
#include "common/Containers.h"
#include "controls/ColorStatic.h"
#include "simulator/Scene.h"

using namespace app_test;

namespace {

// Counts the queued calls and the paints a widget receives.
class ChartEventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            ++calls;
        } else if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
    int calls = 0;
    int paints = 0;
};

bool AllZero(const std::vector<std::int32_t>& values) {
    return std::all_of(values.begin(), values.end(), [](std::int32_t v) { return v == 0; });
}

void Feed(CZELK_Drelo7_Pem4ToolDlg& window, const std::vector<zelk::sim::ReportFrame>& frames) {
    std::vector<std::uint8_t> block;
    for (const auto& frame : frames) {
        const auto bytes = zelk::sim::EncodeReport(frame);
        block.insert(block.end(), bytes.begin(), bytes.end());
    }
    CBaseBuffer received;
    window.ProcessReceivedBlock(block.data(), int(block.size()), received);
}

TEST_F(MainWindowTest, TwiceTheSizeDoublesTheScaleTheDistanceFontsAndStartsTheChartAfresh) {
    OpenWindow();
    const QSize design = window->size();
    Feed(*window, {{1, 400}, {1, 410}});
    ASSERT_FALSE(AllZero(window->GetDistanceHistory().Snapshot()));
    EXPECT_EQ(window->GetDistanceLabel()->GetFont()->pointSize(), 40);
    EXPECT_EQ(window->GetChart()->GetStripSize(AxisLeft), 50);
    const QRect chartAtDesign = window->GetChart()->geometry();

    window->resize(design * 2);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(window->GetScale(), 2.0);
    EXPECT_EQ(window->GetDistanceLabel()->GetFont()->pointSize(), 80);
    EXPECT_EQ(window->GetUnitLabel()->GetFont()->pointSize(), 60);
    EXPECT_TRUE(window->GetDistanceLabel()->GetFont()->bold());
    // A fresh chart at the new scale: zeros across the window, strips and labels doubled.
    CWaveWnd* chart = window->GetChart();
    EXPECT_TRUE(AllZero(window->GetDistanceHistory().Snapshot()));
    EXPECT_EQ(window->GetHistoryLength(), 300);
    EXPECT_EQ(chart->GetStripSize(AxisLeft), 100);
    EXPECT_EQ(chart->GetStripSize(AxisRight), 100);
    EXPECT_EQ(chart->GetStripSize(AxisBottom), 48);
    EXPECT_EQ(chart->GetClientSize(), chart->size());
    // The reset gives the chart the whole plot picture again, scaled to the new plot area.
    ASSERT_NE(chart->GetPlotImage(), nullptr);
    EXPECT_EQ(GpBitmap_Width(chart->GetPlotImage()), 1156);
    EXPECT_EQ(GpBitmap_Height(chart->GetPlotImage()), 500);
    // The indicator keeps its font; every control moved in proportion.
    EXPECT_EQ(window->GetIndicator()->GetFont()->pointSize(), 40);
    EXPECT_EQ(chart->geometry(), QRect(chartAtDesign.topLeft() * 2, chartAtDesign.size() * 2));

    window->resize(design);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(window->GetScale(), 1.0);
    EXPECT_EQ(window->GetDistanceLabel()->GetFont()->pointSize(), 40);
    EXPECT_EQ(chart->GetStripSize(AxisLeft), 50);
}

TEST_F(MainWindowTest, MinimisingChangesNothing) {
    OpenWindow();
    window->resize(window->size() * 3 / 2);
    QCoreApplication::processEvents();
    Feed(*window, {{2, 333}});
    const auto history = window->GetDistanceHistory().Snapshot();
    const QRect chartGeometry = window->GetChart()->geometry();
    const double scale = window->GetScale();

    window->OnSize(SIZE_MINIMIZED, 0, 0);
    window->showMinimized();
    QCoreApplication::processEvents();

    EXPECT_DOUBLE_EQ(window->GetScale(), scale);
    EXPECT_EQ(window->GetDistanceLabel()->GetFont()->pointSize(), 60);
    EXPECT_EQ(window->GetChart()->geometry(), chartGeometry);
    EXPECT_EQ(window->GetDistanceHistory().Snapshot(), history);
}

TEST_F(MainWindowTest, ASizeEventWithTheSizeTheDisplayWasResetForKeepsTheChart) {
    OpenWindow();
    Feed(*window, {{1, 400}, {1, 410}});
    const auto history = window->GetDistanceHistory().Snapshot();
    ASSERT_FALSE(AllZero(history));
    // What the first show delivers: a size event that changes nothing.
    QResizeEvent same(window->size(), window->size());
    QCoreApplication::sendEvent(window.get(), &same);
    EXPECT_EQ(window->GetDistanceHistory().Snapshot(), history);
    EXPECT_DOUBLE_EQ(window->GetScale(), 1.0);
    EXPECT_EQ(window->GetDistanceLabel()->GetFont()->pointSize(), 40);
}

TEST_F(MainWindowTest, TheHistorySpansFifteenSecondsOfReports) {
    OpenWindow();
    struct Case {
        int periodMs;
        int samples;
    };
    for (const Case c : {Case{100, 150}, Case{50, 300}, Case{20, 750}}) {
        window->RadarParamRecord().ReportTimeMS = c.periodMs;
        window->ResetDisplay();
        EXPECT_EQ(window->GetHistoryLength(), c.samples) << c.periodMs;
        EXPECT_EQ(window->GetChart()->GetWindowLength(), c.samples) << c.periodMs;
    }
    // The 301st report at 50 ms drops the first one.
    window->RadarParamRecord().ReportTimeMS = 50;
    window->ResetDisplay();
    std::vector<zelk::sim::ReportFrame> frames;
    for (int i = 1; i <= 301; ++i) {
        frames.push_back({1, std::uint16_t(i)});
    }
    Feed(*window, frames);
    const auto history = window->GetDistanceHistory().Snapshot();
    EXPECT_EQ(history.front(), 2);
    EXPECT_EQ(history.back(), 301);
}

TEST_F(MainWindowTest, TwoReportsInOneReadPaintTheChartOnce) {
    OpenWindow();
    CWaveWnd* chart = window->GetChart();
    chart->repaint();
    ASSERT_FALSE(chart->IsRepaintPending());
    ChartEventCounter counter;
    chart->installEventFilter(&counter);

    Feed(*window, {{1, 100}, {1, 200}});
    EXPECT_EQ(window->GetQueuedStateEvents(), 2);
    // The state messages carry the chart's repaint: nothing else is queued for it.
    EXPECT_TRUE(chart->IsRepaintPending());
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; })) << "waited 5 s for the chart's paint";
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(counter.paints, 1);
    EXPECT_FALSE(chart->IsRepaintPending());
    const auto history = window->GetDistanceHistory().Snapshot();
    EXPECT_EQ(history[history.size() - 2], 100);
    EXPECT_EQ(history.back(), 200);
    EXPECT_EQ(window->GetQueuedStateEvents(), 0);
    EXPECT_EQ(window->GetDistanceLabel()->GetWindowText(), L"200");
    chart->removeEventFilter(&counter);
}

TEST_F(MainWindowTest, AStopThatPurgesTheMessagesStillPaintsTheLastCurve) {
    OpenWindow();
    CWaveWnd* chart = window->GetChart();
    ChartEventCounter counter;
    chart->installEventFilter(&counter);
    // Whatever the window still has to paint from its start is painted first.
    chart->update();
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; })) << "waited 5 s for the window's first paints";
    counter.paints = 0;

    Feed(*window, {{1, 100}, {1, 250}});
    window->StopDetection(); // purges both state messages before they are handled
    EXPECT_EQ(window->GetQueuedStateEvents(), 0);
    ASSERT_TRUE(WaitUntil([&] { return counter.paints > 0; }))
        << "waited 5 s for the chart to paint the curve whose messages were purged";
    EXPECT_FALSE(chart->IsRepaintPending());
    // Later reports still reach the chart: no repaint request was left hanging.
    Feed(*window, {{1, 300}});
    EXPECT_TRUE(WaitUntil([&] { return counter.paints > 1; })) << "waited 5 s for a later paint";
    chart->removeEventFilter(&counter);
}

TEST_F(MainWindowTest, ResizingDuringARunLosesNoReport) {
    zelk::sim::SimulatorConfig config;
    config.periodMs = 2;
    StartSimulator(config);
    OpenWindow();
    Connect();
    sim->UseFixedFrames({{1, 120}, {2, 480}, {0, 9}});
    StartRun();
    const QSize design = window->size();
    for (int i = 0; i < 12; ++i) {
        window->resize(i % 2 ? design : design * 3 / 2);
        // A few reports arrive between two resizes.
        const std::uint64_t frames = window->GetRun().GetFrameCount();
        ASSERT_TRUE(WaitUntil([&] { return window->GetRun().GetFrameCount() >= frames + 3; }))
            << "reports after resize " << i;
    }
    DrainAndStop();
    const std::vector<std::uint8_t> sent = sim->SentReportBytes();
    ASSERT_GT(sent.size(), 7u * 20);
    EXPECT_EQ(ReadBytes(window->GetDataFilePath()), sent);
    EXPECT_EQ(ReportLogMessages(window->GetLogFilePath()), ExpectedLogMessages(sent));
}

} // namespace
