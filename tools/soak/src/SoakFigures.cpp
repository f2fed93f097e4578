/*
 * Turns what a soak run leaves behind into counts and compares them. The simulator's stats and the
 * session log are read line by line, while a recording goes through the tool's own frame parser
 * into a counting sink. Memory and open files come from a process's folder under /proc. The
 * resulting structs meet in SoakFaults, which returns a sentence for each mismatch. The functions
 * share no state, so they can be called in any order before the verdict.
 */
#include "soak/SoakFigures.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "session/ReportFrameParser.h"

namespace zelk::soak {
namespace {

std::optional<std::uint64_t> NumberAfter(std::string_view line, std::string_view key) {
    if (line.substr(0, key.size()) != key) {
        return std::nullopt;
    }
    const std::string_view digits = line.substr(key.size());
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the rest of the line: "frames_sent=12" gives 12, while an empty value,
    // "12x", a sign or a number beyond 64 bits gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

// Calls each(line) for every line of text, without its CR or LF.
template <typename Each> void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        // Without a further LF, find gives npos and the minimum takes the rest as the last line.
        // For "a\r\nb" the first pass yields "a" and drops three characters, the second yields
        // "b". A final LF adds no empty line.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        each(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

class CountingSink final : public IReportFrameSink {
public:
    RecordedReports counts;
    void OnReportFrame(std::uint8_t, std::uint16_t) override { ++counts.frames; }
    void OnTailerInvalid() override { ++counts.brokenTails; }
};

} // namespace

std::optional<SentReports> ParseSimulatorStats(std::string_view text) {
    std::optional<std::uint64_t> frames;
    std::optional<std::uint64_t> bytes;
    // Unknown lines are ignored. When a key occurs twice, the last readable value counts.
    ForEachLine(text, [&](std::string_view line) {
        if (const auto n = NumberAfter(line, "frames_sent=")) {
            frames = n;
        } else if (const auto b = NumberAfter(line, "report_bytes=")) {
            bytes = b;
        }
    });
    if (!frames || !bytes) {
        return std::nullopt;
    }
    return SentReports{*frames, *bytes};
}

LoggedReports CountLoggedReports(std::string_view logText) {
    LoggedReports counts;
    ForEachLine(logText, [&](std::string_view line) {
        // "[2024-05-01 14:03:07.125] State=1, M_D=120"
        const std::size_t stamp = line.find("] ");
        // In the sample line "] " is found at index 24, so the message starts at 26. A line
        // without a stamp is taken whole.
        const std::string_view message = stamp == std::string_view::npos ? line : line.substr(stamp + 2);
        if (message.substr(0, 6) == "State=") {
            ++counts.frames;
        } else if (message == "Tailer TAG Invalid!") {
            ++counts.brokenTails;
        }
    });
    return counts;
}

RecordedReports DecodeRecording(const std::vector<std::uint8_t>& bytes) {
    CountingSink sink;
    CBaseBuffer buffer;
    constexpr std::size_t kRead = 4096; // fed in pieces, as the reader gets them
    // The buffer lives across the pieces, so a frame cut at a 4096-byte border can be completed by
    // the next one. 10000 bytes are fed as 4096, 4096 and 1808.
    for (std::size_t at = 0; at < bytes.size(); at += kRead) {
        buffer.AppendBuffer(bytes.data() + at, std::min(kRead, bytes.size() - at));
        ParseReportFrames(buffer, sink);
    }
    // The full size, noise between frames included, to match what the simulator counts as report
    // bytes.
    sink.counts.bytes = bytes.size();
    return sink.counts;
}

ProcessFigures ReadProcessFigures(const std::string& procDir) {
    ProcessFigures figures;
    std::ifstream status(procDir + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the key and the blanks after it and reads the number, which Linux gives in kB.
            // With no such line the figure stays -1.
            std::istringstream(line.substr(6)) >> figures.residentKiB;
        }
    }
    std::error_code error;
    int count = 0;
    // For the own process the count includes the descriptors this function holds open itself; both
    // readings of a run include them, so the difference is unaffected.
    for (std::filesystem::directory_iterator it(procDir + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    if (!error) {
        figures.openFiles = count;
    }
    return figures;
}

std::vector<std::string> SoakFaults(const SentReports& sent, const LoggedReports& logged,
                                    const RecordedReports& recorded, const ProcessFigures& start,
                                    const ProcessFigures& end, const Allowance& allowance) {
    std::vector<std::string> faults;
    // Faults are collected rather than ending at the first, so one run shows all that differ.
    const auto say = [&](const std::string& text) { faults.push_back(text); };
    if (sent.frames == 0) {
        say("the simulator sent no report frames");
    }
    if (logged.Total() != sent.frames) {
        say("frames logged (" + std::to_string(logged.Total()) + ") differ from frames sent (" +
            std::to_string(sent.frames) + ")");
    }
    if (recorded.Total() != sent.frames) {
        say("frames in the recording (" + std::to_string(recorded.Total()) + ") differ from frames sent (" +
            std::to_string(sent.frames) + ")");
    }
    if (recorded.bytes != sent.bytes) {
        say("the recording holds " + std::to_string(recorded.bytes) + " bytes of the " +
            std::to_string(sent.bytes) + " sent");
    }
    // Equal totals can hide a different split: 10 frames and 0 broken tails against 9 and 1 both
    // total 10.
    if (logged.frames != recorded.frames || logged.brokenTails != recorded.brokenTails) {
        say("the log and the recording disagree on frames or broken tails");
    }
    // -1 marks a figure that was not read, and differences with it would mean nothing, so the
    // growth checks are skipped.
    if (start.residentKiB < 0 || end.residentKiB < 0 || start.openFiles < 0 || end.openFiles < 0) {
        say("the tool's memory or open files could not be read");
        return faults;
    }
    // With the default allowance, growth of 8192 KiB passes and 8193 fails; shrinking always
    // passes.
    if (end.residentKiB - start.residentKiB > allowance.residentGrowthKiB) {
        say("memory grew by " + std::to_string(end.residentKiB - start.residentKiB) + " KiB (allowed " +
            std::to_string(allowance.residentGrowthKiB) + ")");
    }
    // Fewer open files at the end are a fault too, whatever the allowance, which covers growth
    // only.
    if (end.openFiles - start.openFiles > allowance.openFileGrowth || end.openFiles < start.openFiles) {
        say("open files went from " + std::to_string(start.openFiles) + " to " +
            std::to_string(end.openFiles));
    }
    return faults;
}

} // namespace zelk::soak
