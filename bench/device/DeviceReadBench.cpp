// How fast report bytes get from the simulated module through the pseudo-terminal and ReadData:
// the latency of one frame, sustained reading with the module saturating the line, and how close
// the saturating module keeps to the line rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "common/SerialPorts.h"
#include "device/RadarDevice.h"
#include "simulator/RadarSimulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// A simulator with an open handle on its port, reporting as the tool starts it.
struct Rig {
    zelk::sim::RadarSimulator sim;
    ZELK_HANDLE handle = ZELK_Interface_RadarDevice_Serial_Create();
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(4096);

    explicit Rig(benchmark::State& state) {
        std::string error;
        if (!sim.Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const int port = SerialPortNumberForPath(sim.PublishedPath());
        if (!ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, 256000, 2, 1, 1, 150)) {
            state.SkipWithError(ZELK_Interface_RadarDevice_GetLastOpenErrorText(handle));
        }
    }
    ~Rig() {
        ZELK_Interface_RadarDevice_Serial_Destroy(handle);
        sim.Stop();
    }
    // The module and the reader at one line rate (at two rates the module hears no command).
    void SetLineRate(int baudRate) {
        sim.SetBaudRate(baudRate);
        const int port = SerialPortNumberForPath(sim.PublishedPath());
        ZELK_Interface_RadarDevice_Serial_OpenByPortNum(handle, port, baudRate, 2, 1, 1, 150);
    }
    void StartReporting() {
        ZELK_Interface_RadarDevice_StartCmdMode(handle, 2, 150);
        ZELK_Interface_RadarDevice_Protocol_CleanData(handle, 500);
        ZELK_Interface_RadarDevice_Start(handle);
        ZELK_Interface_RadarDevice_StopCmdMode(handle);
    }
    int Read(int timeoutMs) {
        return ZELK_Interface_RadarDevice_ReadData(handle, block.data(), int(block.size()), timeoutMs, 0);
    }
};

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// From the moment the simulator's thread wrote a frame into the line until ReadData returned the
// frame's last byte.
void BM_FrameLatency(benchmark::State& state) {
    Rig rig(state);
    const std::vector<std::uint8_t> frame = {0xAA, 0xAA, 1, 0x2C, 0x01, 0x55, 0x55};
    for (auto _ : state) {
        rig.sim.InjectReportBytes(frame);
        int got = 0;
        while (got < int(frame.size())) {
            const int n = rig.Read(2000);
            if (n <= 0) {
                state.SkipWithError("frame lost");
                return;
            }
            got += n;
        }
        const auto returned = Clock::now();
        const auto written = rig.sim.LastReportWriteTime();
        state.SetIterationTime(std::chrono::duration<double>(returned - written).count());
    }
}
BENCHMARK(BM_FrameLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The reader at the line rate the module saturates (256000 baud = 25600 bytes a second): bytes per
// second delivered, reads per second and the reader's own CPU time per second.
void BM_SustainedRead(benchmark::State& state) {
    Rig rig(state);
    rig.SetLineRate(int(state.range(0)));
    rig.sim.SetSaturate(true);
    rig.StartReporting();
    std::int64_t bytes = 0;
    std::int64_t reads = 0;
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (auto _ : state) {
        const int n = rig.Read(2000);
        if (n > 0) {
            bytes += n;
        }
        ++reads;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["bytes_per_s"] = double(bytes) / seconds;
    state.counters["line_rate"] = double(state.range(0)) / 10.0;
    state.counters["reads_per_s"] = double(reads) / seconds;
    state.counters["cpu_ms_per_s"] = 1000.0 * (ThreadCpuSeconds() - cpuStart) / seconds;
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SustainedRead)
    ->Arg(256000)
    ->Arg(4000000)
    ->MinTime(3.0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// How closely the simulated module keeps to the line rate when it saturates the line: report
// bytes it sent per second of wall time, against the line rate (baud / 10 bytes a second), while a
// reader drains the port. The ratio should stay at or just below 1.
void BM_SaturatedLine(benchmark::State& state) {
    Rig rig(state);
    rig.SetLineRate(int(state.range(0)));
    rig.sim.SetSaturate(true);
    rig.StartReporting();
    rig.sim.ClearSentReportBytes();
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.Read(200);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double sent = double(rig.sim.SentReportBytes().size());
    const double lineRate = double(state.range(0)) / 10.0;
    state.counters["sent_bytes_per_s"] = sent / seconds;
    state.counters["line_rate"] = lineRate;
    state.counters["sent_to_line_rate"] = sent / seconds / lineRate;
}
BENCHMARK(BM_SaturatedLine)
    ->Arg(9600)
    ->Arg(256000)
    ->MinTime(2.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
