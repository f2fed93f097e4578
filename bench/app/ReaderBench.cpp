// The main window's side of an acquisition run: the reader path with the window's hand-off
// (posted event, history into the chart), the UI thread's share of a report, and a run against
// the simulated module saturating its 256000-baud line. The run's own per-report cost, without
// any window, is bench/session.
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/ZELK_Drelo7_Pem4ToolDlg.h"
#include "chart/WaveWnd.h"
#include "common/Containers.h"
#include "common/Files.h"
#include "common/SerialPorts.h"
#include "config/AppConfig.h"
#include "controls/DialogBuilder.h"
#include "simulator/RadarSimulator.h"
#include "simulator/Scene.h"
#include "RunBenchSupport.h"

namespace fs = std::filesystem;

namespace {

using bench_support::EncodeFrames;

// The benchmark's folder as the program's folder, with a fresh configuration.
class BenchFolder : public bench_support::BenchFolder {
public:
    BenchFolder() {
        SetProgramPathOverrideA(Root().c_str());
        AppConfigDocument().Load(nullptr, 0);
        LoadAppConfigDocument(AppConfigDocument());
    }
    ~BenchFolder() { SetProgramPathOverrideA(nullptr); }
};

// The window connected to a silent module with a run open (recording file and all), so the
// benchmark thread can stand in for the reader thread, which sits waiting for bytes.
struct RunningWindow {
    BenchFolder folder;
    zelk::sim::RadarSimulator sim;
    CZELK_Drelo7_Pem4ToolDlg window;

    RunningWindow() : sim(MakeConfig(folder.Ports())) {
        sim.Start();
        window.Create();
        window.show();
        // The connect's and the start's commands go out on the link's thread; each press is
        // made once the one before it is done.
        qobject_cast<QPushButton*>(ControlById(&window, IDC_CONNECT))->click();
        WaitWhileLineBusy();
        qobject_cast<QPushButton*>(ControlById(&window, IDC_START_STOP))->click();
        WaitWhileLineBusy();
        sim.SetReporting(false);
    }
    ~RunningWindow() {
        window.close();
        sim.Stop();
    }
    void WaitWhileLineBusy() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        } while (window.IsLineBusy() && std::chrono::steady_clock::now() < deadline);
    }
    static zelk::sim::SimulatorConfig MakeConfig(const std::string& ports) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports;
        return config;
    }
};

void BM_WindowReaderPathPerFrame(benchmark::State& state) {
    const int frames = int(state.range(0));
    RunningWindow run;
    if (!run.window.IsRunning()) {
        state.SkipWithError("the run did not start");
        return;
    }
    const std::vector<std::uint8_t> block = EncodeFrames(frames);
    CBaseBuffer received;
    int blocks = 0;
    for (auto _ : state) {
        run.window.ProcessReceivedBlock(block.data(), int(block.size()), received);
        if (++blocks % 64 == 0) {
            // The state message the first report posted is drawn now and then, as the UI thread
            // would: the next report posts again.
            state.PauseTiming();
            QCoreApplication::sendPostedEvents(&run.window, WM_RADAR_STATE);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_WindowReaderPathPerFrame)->Arg(1)->Arg(64);

void BM_UiShowsOneReport(benchmark::State& state) {
    BenchFolder folder;
    CZELK_Drelo7_Pem4ToolDlg window;
    window.Create();
    window.show();
    const std::vector<std::uint8_t> block = EncodeFrames(1);
    CBaseBuffer received;
    for (auto _ : state) {
        window.ProcessReceivedBlock(block.data(), int(block.size()), received);
        QCoreApplication::sendPostedEvents(&window, WM_RADAR_STATE);
    }
    state.SetItemsProcessed(state.iterations());
    window.close();
}
BENCHMARK(BM_UiShowsOneReport);

// One report of someone walking about (the distance changes with every report, the state now
// and then), or sitting, all the way to the screen, as at 20 reports a second: the reader's hand-off, the
// state message, then the window's paint (number, chart, and the picture when the state
// changes) into the offscreen platform's backing store. The wait between reports (longer than a
// screen frame, so the window's repaint pacer holds nothing back) is not timed; the CPU time of
// this thread is what the UI thread spends on a report, plus the hand-off.
// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    long long paints = 0;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

void BM_UiPaintsWalkingReport(benchmark::State& state) {
    RunningWindow run;
    if (!run.window.IsRunning()) {
        state.SkipWithError("the run did not start");
        return;
    }
    CBaseBuffer received;
    long long report = 0;
    auto oneReport = [&] {
        // 0: walking about, a new distance nearly every report; 1: sitting, breathing moves the
        // target within a few centimetres (the same few numbers again and again).
        const auto distance = state.range(0) == 0
                                  ? std::uint16_t(400 + 300 * std::sin(double(report) * 0.05))
                                  : std::uint16_t(190 + 2 * std::sin(double(report) * 0.1));
        const auto stateByte = std::uint8_t(report / 40 % 3);
        ++report;
        const auto frame = zelk::sim::EncodeReport({stateByte, distance});
        run.window.ProcessReceivedBlock(frame.data(), int(frame.size()), received);
        QCoreApplication::sendPostedEvents(&run.window, WM_RADAR_STATE);
        QCoreApplication::processEvents();
    };
    // A whole history of reports first, so the curve spans the chart as it does in a long run.
    for (int i = 0; i < 300; ++i) {
        oneReport();
    }
    QWidget* chart = run.window.findChild<CWaveWnd*>();
    if (chart == nullptr) {
        state.SkipWithError("the window has no chart");
        return;
    }
    PaintCounter chartPaints(chart);
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(20);
        state.ResumeTiming();
        oneReport();
    }
    state.SetItemsProcessed(state.iterations());
    // 1 when every report painted the chart.
    state.counters["chart_paints_per_report"] = double(chartPaints.paints) / double(state.iterations());
}
BENCHMARK(BM_UiPaintsWalkingReport)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::size_t CountReportLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::size_t count = 0;
    while (std::getline(in, line)) {
        count += line.find("] State=") != std::string::npos;
    }
    return count;
}

// Five seconds of reports as fast as 256000 baud carries them, with the UI thread handling every
// posted report as the real event loop does.
void BM_SaturatedRun(benchmark::State& state) {
    constexpr int kSeconds = 5;
    for (auto _ : state) {
        RunningWindow run;
        // Reports that went out before the module was silenced are not part of the measurement.
        QThread::msleep(200);
        QCoreApplication::processEvents();
        const std::size_t before = CountReportLines(run.window.GetLogFilePath());
        run.sim.ClearSentReportBytes();
        run.sim.SetSaturate(true);
        run.sim.SetReporting(true);
        std::int64_t maxQueued = 0;
        long rssAfterOneSecond = 0;
        const auto start = std::chrono::steady_clock::now();
        for (auto now = start; now - start < std::chrono::seconds(kSeconds);
             now = std::chrono::steady_clock::now()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            maxQueued = std::max(maxQueued, run.window.GetQueuedStateEvents());
            if (rssAfterOneSecond == 0 && now - start > std::chrono::seconds(1)) {
                rssAfterOneSecond = ResidentKiB();
            }
        }
        run.sim.SetReporting(false);
        QThread::msleep(100); // a frame being written when reporting stopped still goes out
        const std::size_t sentBytes = run.sim.SentReportBytes().size();
        const auto drainStart = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - drainStart < std::chrono::seconds(3) &&
               (CountReportLines(run.window.GetLogFilePath()) < sentBytes / 7 ||
                run.window.GetQueuedStateEvents() > 0)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
        const std::size_t logged = CountReportLines(run.window.GetLogFilePath()) - before;
        state.counters["frames_sent"] = double(sentBytes / 7);
        state.counters["log_lines"] = double(logged);
        state.counters["frames_lost"] = double(sentBytes / 7) - double(logged);
        state.counters["frames_per_s"] = double(sentBytes / 7) / kSeconds;
        state.counters["max_queued_events"] = double(maxQueued);
        state.counters["rss_growth_KiB"] = double(ResidentKiB() - rssAfterOneSecond);
    }
}
BENCHMARK(BM_SaturatedRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
