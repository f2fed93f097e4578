#pragma once
// Recordings made up for the review tests: report frames as the module sends them, with the
// damage a serial line does to them, written into a folder beside an optional session log.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace review_test {

using Bytes = std::vector<std::uint8_t>;

struct Report {
    int state;
    int distance;
};

inline Bytes FrameBytes(int state, int distance) {
    return {0xAA, 0xAA, std::uint8_t(state), std::uint8_t(distance & 0xFF), std::uint8_t(distance >> 8),
            0x55, 0x55};
}

inline void Append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline Bytes RecordingOf(const std::vector<Report>& reports) {
    Bytes bytes;
    for (const Report& r : reports) {
        Append(bytes, FrameBytes(r.state, r.distance));
    }
    return bytes;
}

// Someone walks in, moves about, sits still, leaves: runs of nobody, moving, motionless, nobody,
// with distances that change every report.
inline std::vector<Report> Scene(int nobody, int moving, int motionless, int nobodyAgain) {
    std::vector<Report> reports;
    int d = 0;
    for (int i = 0; i < nobody; ++i) {
        reports.push_back({0, 0});
    }
    for (int i = 0; i < moving; ++i) {
        reports.push_back({1, 500 - (d++ % 300)});
    }
    for (int i = 0; i < motionless; ++i) {
        reports.push_back({2, 150 + (d++ % 7)});
    }
    for (int i = 0; i < nobodyAgain; ++i) {
        reports.push_back({0, 0});
    }
    return reports;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The session log's report line at a time of day on 2026-05-01 ("[2026-05-01 14:03:07.125] ...").
inline std::string LogLine(const std::string& clock, const std::string& text) {
    return "[2026-05-01 " + clock + "] " + text + "\r\n";
}

inline std::string ReportLogText(const Report& r) {
    char text[48];
    std::snprintf(text, sizeof(text), "State=%d, M_D=%03d", r.state, r.distance);
    return text;
}

} // namespace review_test
