#pragma once
// The figures of a soak run: what the simulated module sent, what the tool logged and recorded,
// and the tool's memory and open files, with the verdict on them. No Qt, no window.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::soak {

// What the simulator reports it sent (its --stats file).
struct SentReports {
    std::uint64_t frames = 0; // report frames, broken tails included
    std::uint64_t bytes = 0;  // frames and noise
};
// "frames_sent=N" and "report_bytes=N" lines, in any order; nothing when either is missing.
std::optional<SentReports> ParseSimulatorStats(std::string_view text);

// Report lines of a session log.
struct LoggedReports {
    std::uint64_t frames = 0;      // "State=" lines
    std::uint64_t brokenTails = 0; // "Tailer TAG Invalid!" lines
    std::uint64_t Total() const { return frames + brokenTails; }
};
LoggedReports CountLoggedReports(std::string_view logText);

// A recording decoded with the tool's own report-frame parser.
struct RecordedReports {
    std::uint64_t frames = 0;
    std::uint64_t brokenTails = 0;
    std::uint64_t bytes = 0;
    std::uint64_t Total() const { return frames + brokenTails; }
};
RecordedReports DecodeRecording(const std::vector<std::uint8_t>& bytes);

// Resident memory and open file descriptors of a process (procDir: "/proc/self", "/proc/<pid>");
// -1 for what cannot be read.
struct ProcessFigures {
    std::int64_t residentKiB = -1;
    int openFiles = -1;
};
ProcessFigures ReadProcessFigures(const std::string& procDir = "/proc/self");

// How much the figures may move between the start and the end of a run.
struct Allowance {
    std::int64_t residentGrowthKiB = 8 * 1024;
    int openFileGrowth = 0;
};

// Everything wrong with a run, one sentence each; empty when it passed.
std::vector<std::string> SoakFaults(const SentReports& sent, const LoggedReports& logged,
                                    const RecordedReports& recorded, const ProcessFigures& start,
                                    const ProcessFigures& end, const Allowance& allowance = {});

} // namespace zelk::soak
