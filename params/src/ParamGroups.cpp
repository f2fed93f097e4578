/*
 * Turns a parameter record into the six groups of a write. BuildParamGroups lists each group's
 * fields, Item turns a field into 32 raw bits, and MakeGroup numbers the items from 0. An item's
 * place in its list is therefore its index for the module, so reordering a list would send values
 * under the wrong index.
 */
#include <bit>
#include <initializer_list>

#include "params/ParamMessages.h"
#include "params/ParamProtocol.h"

namespace {

std::uint32_t Item(std::int32_t value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Keeps the bits, not the number: 0.5f gives 0x3F000000, where a plain conversion would give 0.
std::uint32_t Item(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// Takes at most kMaxGroupItems values, the size of both arrays; the general group fills all five.
ParamGroup MakeGroup(std::uint16_t id, std::uint32_t failureMessageId,
                     std::initializer_list<std::uint32_t> values) {
    ParamGroup group;
    group.id = id;
    group.failureMessageId = failureMessageId;
    for (std::uint32_t value : values) {
        // count is still this item's index here, so it may grow only after both arrays are filled.
        group.ids[group.count] = std::uint16_t(group.count);
        group.values[group.count] = value;
        ++group.count;
    }
    return group;
}

} // namespace

std::array<ParamGroup, kParamGroupCount> BuildParamGroups(const RadarParam& p) {
    return {
        // Motion range before micro-motion range, each upper end before its lower end.
        MakeGroup(zelk::proto::CmdWriteGeneral, kMsgWriteGeneralFailed,
                  {Item(p.nMotionRangeMax), Item(p.nMotionRangeMin), Item(p.nMotionlessRangeMax),
                   Item(p.nMotionlessRangeMin), Item(p.nOffTime)}),
        MakeGroup(zelk::proto::CmdWriteNoiseFloor, kMsgWriteNoiseFloorFailed,
                  {Item(p.fMotionNearEndCoef), Item(p.fMotionFarEndCoef), Item(p.fMotionlessNearEndCoef),
                   Item(p.fMotionlessFarEndCoef)}),
        MakeGroup(zelk::proto::CmdWriteIir, kMsgWriteIirFailed, {Item(p.nMotionIIR), Item(p.nMotionlessIIR)}),
        MakeGroup(zelk::proto::CmdWriteWindow, kMsgWriteWindowFailed,
                  {Item(p.nMotionWindowRange), Item(p.nMotionlessWindowRange)}),
        MakeGroup(zelk::proto::CmdWriteFilter, kMsgWriteKalmanFailed,
                  {Item(p.fKalman1), Item(p.fKalman2), Item(p.fKalman3), Item(p.fKalman4)}),
        MakeGroup(zelk::proto::CmdWriteCalibration, kMsgWriteCalibrationFailed,
                  {Item(p.nDistanceCalibration)}),
    };
}
