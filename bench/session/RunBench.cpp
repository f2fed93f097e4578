// The reader side of an acquisition run on the session library: the frame parser alone, the
// whole per-report path of the reader thread (recording, parser, log line into the session log,
// distance history and its copy for the observer), recording and logging one report with the
// files written out per report or every few reports, and the time a stop takes while the module
// is silent, with the reader's read cancelled and, for comparison, waited out as before.
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/Containers.h"
#include "common/DbgOutput.h"
#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "session/AcquisitionRun.h"
#include "session/ReportFrameParser.h"
#include "session/SessionFiles.h"
#include "simulator/RadarSimulator.h"
#include "simulator/Scene.h"
#include "RunBenchSupport.h"

namespace {

using bench_support::BenchFolder;
using bench_support::EncodeFrames;

// A simulated module that stays silent (no start command is sent) and an open handle to it.
struct SilentModule {
    BenchFolder folder;
    zelk::sim::RadarSimulator sim{Config(folder.Path("ports"))};
    ZELK_HANDLE handle = ZELK_Interface_RadarDevice_Serial_Create();
    bool open = false;

    SilentModule() {
        open = sim.Start() && ZELK_Interface_RadarDevice_Serial_OpenByPortNum(
                                  handle, SerialPortNumberForPath(sim.PublishedPath()), 256000, 2, 1, 1, 150);
    }
    ~SilentModule() {
        ZELK_Interface_RadarDevice_Serial_Destroy(handle);
        sim.Stop();
    }
    static zelk::sim::SimulatorConfig Config(const std::string& ports) {
        zelk::sim::SimulatorConfig config;
        config.folder = ports;
        return config;
    }
};

class CountingSink final : public IReportFrameSink {
public:
    void OnReportFrame(std::uint8_t, std::uint16_t distance) override { sum += distance; }
    void OnTailerInvalid() override {}
    std::uint64_t sum = 0;
};

void BM_ParseReportFrames(benchmark::State& state) {
    const int frames = int(state.range(0));
    const std::vector<std::uint8_t> stream = EncodeFrames(frames);
    CBaseBuffer buffer;
    CountingSink sink;
    for (auto _ : state) {
        buffer.AppendBuffer(stream.data(), stream.size());
        ParseReportFrames(buffer, sink);
    }
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ParseReportFrames)->Arg(1)->Arg(64)->Arg(585);

// Takes what an owner takes from each report: the newest history's last entry.
class CountingObserver final : public IAcquisitionObserver {
public:
    void OnFrameAccepted(std::uint8_t, std::uint16_t, std::span<const std::int32_t> history) override {
        newest += history.empty() ? 0 : history.back();
    }
    void OnRunEnded(const AcquisitionRunEnd&) override {}
    void OnRecordingFailed(bool, int, const std::string&) override {}
    std::int64_t newest = 0;
};

// The benchmark thread stands in for the reader thread of a run whose recording and session log
// are open (the real reader waits on the silent module meanwhile).
void BM_ReaderPathPerFrame(benchmark::State& state) {
    const int frames = int(state.range(0));
    SilentModule module;
    if (!module.open) {
        state.SkipWithError("the simulated module did not open");
        return;
    }
    CSessionLogFile log;
    DbgOutputSetTimeType(1);
    if (!log.Open(module.folder.Path("session.log"))) {
        state.SkipWithError("the session log did not open");
        return;
    }
    CountingObserver observer;
    CAcquisitionRun run(&observer);
    AcquisitionRunSettings settings;
    settings.recordingFolder = module.folder.Path("Log");
    settings.historyLength = DistanceHistoryLength(50);
    run.Prepare(settings);
    run.Begin(module.handle);
    const std::vector<std::uint8_t> block = EncodeFrames(frames);
    CBaseBuffer received;
    // The reader holds its log lines with the recording's bytes; so does its stand-in.
    DbgOutputBeginHold();
    for (auto _ : state) {
        run.ProcessReceivedBlock(block.data(), int(block.size()), received);
    }
    DbgOutputEndHold();
    run.Stop();
    benchmark::DoNotOptimize(observer.newest);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ReaderPathPerFrame)->Arg(1)->Arg(64);

// Recording and logging one report as the reader does it live, one report per block and the
// session log's lines held on this thread as the reader holds them: the recording's bytes and the
// log's lines are written out every range(0) reports (1: one write to each file per report, as
// before the hold; 3: what the hold's eighth of a second makes of reports 50 ms apart). Between
// reports the thread sleeps 5 ms (not timed), past the clock's tick, so every write-out also
// changes the files' times and the path runs from cold caches, as it does live.
void BM_RecordAndLogOneReport(benchmark::State& state) {
    const int every = int(state.range(0));
    SilentModule module;
    if (!module.open) {
        state.SkipWithError("the simulated module did not open");
        return;
    }
    CSessionLogFile log;
    DbgOutputSetTimeType(1);
    if (!log.Open(module.folder.Path("session.log"))) {
        state.SkipWithError("the session log did not open");
        return;
    }
    CountingObserver observer;
    CAcquisitionRun run(&observer);
    AcquisitionRunSettings settings;
    settings.recordingFolder = module.folder.Path("Log");
    settings.historyLength = DistanceHistoryLength(50);
    run.Prepare(settings);
    run.Begin(module.handle);
    const std::vector<std::uint8_t> block = EncodeFrames(1);
    CBaseBuffer received;
    DbgOutputBeginHold();
    std::int64_t reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        state.ResumeTiming();
        run.ProcessReceivedBlock(block.data(), int(block.size()), received);
        if (++reports % every == 0) {
            run.WriteOutHeld();
        }
    }
    DbgOutputEndHold();
    run.Stop();
    benchmark::DoNotOptimize(observer.newest);
    state.SetItemsProcessed(reports);
}
BENCHMARK(BM_RecordAndLogOneReport)->Arg(1)->Arg(3)->Iterations(600)->Unit(benchmark::kMicrosecond);

// Stop of a run on a silent module: from the stop request until the reader has ended.
void BM_RunStopWithSilentModule(benchmark::State& state) {
    SilentModule module;
    if (!module.open) {
        state.SkipWithError("the simulated module did not open");
        return;
    }
    CAcquisitionRun run;
    AcquisitionRunSettings settings; // no recording, no log lines
    settings.writeLogLines = false;
    for (auto _ : state) {
        state.PauseTiming();
        run.Prepare(settings);
        run.Begin(module.handle);
        // Let the reader get into its 2-second read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        run.Stop();
    }
}
BENCHMARK(BM_RunStopWithSilentModule)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The mechanism alone, with the former stop for comparison: a reader loop of 2-second reads on
// the silent module, stopped by its flag only (range 0: the stop waits out the read) or by its
// flag and a read cancel (range 1).
void BM_ReaderLoopStop(benchmark::State& state) {
    const bool cancel = state.range(0) != 0;
    SilentModule module;
    if (!module.open) {
        state.SkipWithError("the simulated module did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            std::vector<std::uint8_t> block(4096);
            while (!stop.load()) {
                ZELK_Interface_RadarDevice_ReadData(module.handle, block.data(), int(block.size()), 2000, 0);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        stop = true;
        if (cancel) {
            ZELK_Interface_RadarDevice_CancelRead(module.handle);
        }
        reader.join();
    }
}
BENCHMARK(BM_ReaderLoopStop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
