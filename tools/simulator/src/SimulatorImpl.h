#pragma once
// The inside of RadarSimulator, shared by its engine (the module's thread) and its control API.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "ModuleState.h"
#include "PtyPort.h"
#include "ReportStream.h"
#include "simulator/RadarSimulator.h"

namespace zelk::sim {

using Clock = std::chrono::steady_clock;

namespace detail {

constexpr std::size_t kBacklogLimit = 64 * 1024;        // queued bytes beyond which reports are dropped
constexpr std::size_t kSentLogLimit = 64 * 1024 * 1024; // report bytes kept for inspection
constexpr std::size_t kInboxLimit = 64 * 1024;
constexpr auto kSplitDelay = std::chrono::milliseconds(3);
constexpr auto kSaturateTick = std::chrono::milliseconds(2);

// Bytes waiting to go into the line.
struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t written = 0;
    Clock::time_point notBefore;
    bool report = false;   // part of the report stream (logged)
    bool endsUnit = false; // the last write of a report
    // What the program's UART receives of bytes when it runs at another rate; written from
    // instead of bytes once converted.
    std::vector<std::uint8_t> line;
    bool prepared = false;  // converted (or found to need no conversion) before its first write
    bool converted = false; // line holds what goes out
};

inline Chunk MakeChunk(std::vector<std::uint8_t> bytes, Clock::time_point notBefore, bool report,
                       bool endsUnit) {
    Chunk chunk;
    chunk.bytes = std::move(bytes);
    chunk.notBefore = notBefore;
    chunk.report = report;
    chunk.endsUnit = endsUnit;
    return chunk;
}

} // namespace detail

struct RadarSimulator::Impl {
    explicit Impl(SimulatorConfig c) : config(std::move(c)) {}

    SimulatorConfig config;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    ModuleState module;
    ReportStream stream;
    PtyPort port;
    std::thread thread;
    int wakeFd = -1;
    bool running = false;
    bool stopRequested = false;
    bool vanishRequested = false;
    bool vanished = false;
    bool saturate = false;
    int periodMs = 50;
    int baudRate = 256000;

    std::deque<detail::Chunk> queue;
    std::size_t queuedBytes = 0;
    std::vector<std::uint8_t> inbox;
    std::vector<std::uint8_t> sentReports;
    std::uint64_t framesSent = 0;
    Clock::time_point lastReportWrite;

    bool paced = false; // pacing below is valid
    // The module's reportingStarts the report stream last began again for.
    std::uint64_t startsSeen = 0;
    Clock::time_point paceStart;
    double paceBytes = 0;
    Clock::time_point nextReport;

    void Wake() const;
    void Run();
    void Step(Clock::time_point now, bool& wantOut, int& timeoutMs);
    void GenerateReports(Clock::time_point now);
    void Emit(Clock::time_point now);
    bool Flush(Clock::time_point now);
    void PrepareForLine(detail::Chunk& chunk) const;
    void LogReportBytes(const std::uint8_t* data, std::size_t size);
    void ReadCommands();
    void CloseLine();
};

} // namespace zelk::sim
