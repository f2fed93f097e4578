#pragma once
// Command line of the radar_simulator program.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "simulator/RadarSimulator.h"

namespace zelk::sim {

struct Options {
    SimulatorConfig config;
    bool help = false;
    bool saturate = false;
    std::string replayPath;
    bool replayLoop = true;
    std::vector<ReportFrame> frames;
    // The scene played when neither a recording nor frames are given.
    enum class SceneChoice { Default, WalkIn, Guided } scene = SceneChoice::Default;
    LineFaults faults;
    std::vector<std::uint16_t> refusedGroups;
    std::vector<std::pair<std::uint16_t, ReplyFault>> replyFaults;
    double vanishAfterSeconds = -1; // < 0: never
    // Counted from the first start command; < 0: never.
    double saturateAfterSeconds = -1; // then report as fast as the line allows
    double reportForSeconds = -1;     // then stop reporting, as the stop command does
    std::string statsPath;            // where to write what was sent (see UsageText)
};

// Parses argv; false with a message in error for an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
// The --help text.
const char* UsageText();

} // namespace zelk::sim
