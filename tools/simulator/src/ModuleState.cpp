/*
 * Answers command frames by changing a ModuleState. HandleCommand logs the command, looks up a
 * planned reply fault, lets Act change the state and choose status and data, then encodes the
 * answer, cut short if asked. Reading all parameters and writing a group need command mode;
 * version and report commands do not.
 */
#include "ModuleState.h"

#include <algorithm>

#include "device/RadarProtocol.h"

namespace zelk::sim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The status word and data of the answer to command.
std::uint16_t Act(ModuleState& state, std::uint16_t command, std::span<const std::uint8_t> payload,
                  Bytes& data) {
    switch (command) {
    case proto::CmdEnterCommandMode:
        // Checked before the mode changes, so a malformed request leaves commandMode as it was.
        if (payload.size() != 2) {
            return proto::StatusMalformed;
        }
        state.commandMode = true;
        proto::PutU16(data, proto::kProtocolRevision);
        return proto::StatusOk;
    case proto::CmdLeaveCommandMode:
        state.commandMode = false;
        return proto::StatusOk;
    case proto::CmdReadVersion: {
        const std::size_t n = std::min(state.version.size(), proto::kMaxVersionLength);
        data.assign(state.version.begin(), state.version.begin() + std::ptrdiff_t(n));
        return proto::StatusOk;
    }
    case proto::CmdStartReport:
        // Counted before the flag is set: a start command while already reporting adds 0.
        state.reportingStarts += state.reporting ? 0 : 1;
        state.reporting = true;
        return proto::StatusOk;
    case proto::CmdStopReport:
        state.reporting = false;
        return proto::StatusOk;
    case proto::CmdReadAll:
        if (!state.commandMode) {
            return proto::StatusNotInCommandMode;
        }
        if (!payload.empty()) {
            return proto::StatusMalformed;
        }
        data = EncodeParamBlock(state.words);
        return proto::StatusOk;
    default:
        break;
    }
    if (!proto::IsParameterGroup(command)) {
        return proto::StatusUnknownCommand;
    }
    GroupWrite write;
    write.group = command;
    // Mode comes first, then refusal, then the payload; words can change only in the last branch.
    if (!state.commandMode) {
        write.status = proto::StatusNotInCommandMode;
    } else if (state.refusedGroups.count(command) != 0) {
        write.status = proto::StatusRefused;
    } else {
        write.status = ApplyGroupWrite(command, payload, state.words, &write.items);
    }
    // Failed writes are logged too, with their status.
    state.groupWrites.push_back(write);
    return write.status;
}

} // namespace

std::vector<std::uint8_t> HandleCommand(ModuleState& state, std::uint16_t command,
                                        std::span<const std::uint8_t> payload) {
    state.commands.push_back(command);
    const auto fault = state.replyFaults.find(command);
    const ReplyFault kind = fault == state.replyFaults.end() ? ReplyFault::None : fault->second;
    // Returns before Act, so a silenced start command does not start reporting.
    if (kind == ReplyFault::Silent) {
        return {};
    }
    Bytes data;
    const std::uint16_t status = Act(state, command, payload, data);
    // Act has already run: a write whose answer is cut still holds.
    if (kind == ReplyFault::Short) {
        // The read-all answer loses the second part of its block; every other answer loses its
        // status word.
        if (command == proto::CmdReadAll && data.size() > 20) {
            data.resize(20);
            return proto::EncodeAck(command, status, data);
        }
        // A read-all refused outside command mode has no data and ends here too.
        return proto::EncodeFrame(std::uint16_t(command | proto::kAckFlag), {});
    }
    return proto::EncodeAck(command, status, data);
}

} // namespace zelk::sim
