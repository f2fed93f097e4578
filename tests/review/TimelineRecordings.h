#pragma once
// Recordings made for a test of several on one timeline, each with its session log beside it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "review/FrameTimes.h"

// A recording of count frames (state, distance first + i) named by stamp in folder, and, when
// logFirstMs is given, the session log beside it whose report lines stamp frame i at
// logFirstMs + 50 i.
inline std::string MakeRecording(const std::filesystem::path& folder, const std::string& stamp, int count, int state,
                          int firstDistance, std::optional<std::int64_t> logFirstMs) {
    std::filesystem::create_directories(folder);
    const std::string path = (folder / ("Drelo7Pem4TOOL_" + stamp + ".dat")).string();
    std::ofstream recording(path, std::ios::binary);
    std::ofstream log;
    if (logFirstMs) {
        // The log was opened before the recording, at a stamp of its own (a minute earlier).
        std::string logStamp = stamp;
        logStamp[12] = char(logStamp[12] - 1);
        const std::string logName = "Drelo7Pem4TOOL_" + logStamp + ".log";
        log.open(folder / logName, std::ios::binary);
        log << "[" << FormatWallClock(*ParseSessionStamp(logName)) << "] the session begins\r\n";
    }
    for (int i = 0; i < count; ++i) {
        const int distance = firstDistance + i;
        const char frame[] = {char(0xAA), char(0xAA), char(state), char(distance & 0xFF), char(distance >> 8),
                              char(0x55), char(0x55)};
        recording.write(frame, sizeof(frame));
        if (logFirstMs) {
            char line[64];
            std::snprintf(line, sizeof(line), "State=%d, M_D=%03d\r\n", state, distance);
            log << "[" << FormatWallClock(*logFirstMs + 50 * i) << "] " << line;
        }
    }
    return path;
}

