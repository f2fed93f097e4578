#pragma once
// The command side of the simulated module: its modes, parameters and answers.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "simulator/RadarSimulator.h"

namespace zelk::sim {

struct ModuleState {
    ParamWords words = ToWords(SimParams{});
    std::string version;
    bool commandMode = false;
    bool reporting = false;
    // How often reporting went from stopped to started (the start command, or the control API).
    std::uint64_t reportingStarts = 0;
    std::set<std::uint16_t> refusedGroups;
    std::map<std::uint16_t, ReplyFault> replyFaults;
    std::vector<std::uint16_t> commands;
    std::vector<GroupWrite> groupWrites;
};

// Acts on one command frame and returns the bytes of its answer (none for a lost command).
std::vector<std::uint8_t> HandleCommand(ModuleState& state, std::uint16_t command,
                                        std::span<const std::uint8_t> payload);

} // namespace zelk::sim
