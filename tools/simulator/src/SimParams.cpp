/*
 * Keeps the radar's parameters as 32-bit words and moves them between three forms: the typed
 * SimParams struct, the packed parameter block and the item lists of group writes. One layout
 * table gives each parameter its group, its index in that group and its place in the block.
 * Encoding walks the table directly, while a group write first turns the group into a list of
 * fields and checks each item against it. The functions hold no state of their own, so callers own
 * the words and any locking.
 */
#include "simulator/SimParams.h"

#include <bit>
#include <cstring>

#include "device/RadarProtocol.h"

namespace zelk::sim {

namespace {

using F = ParamField;

// Rows must stand in the order of the ParamField values, since LayoutOf uses the value as a row
// number. The numbers after the group are the index within it, the byte offset in the block and
// the width in bytes. The fields fill bytes 0 to 49 without gap or overlap, so a changed width
// moves the offsets of the fields that follow it in the block.
constexpr ParamLayout kLayouts[kParamFieldCount] = {
    {F::MotionlessRangeMin, proto::CmdWriteGeneral, 3, 6, 2, false},
    {F::MotionlessRangeMax, proto::CmdWriteGeneral, 2, 4, 2, false},
    {F::MotionRangeMin, proto::CmdWriteGeneral, 1, 2, 2, false},
    {F::MotionRangeMax, proto::CmdWriteGeneral, 0, 0, 2, false},
    {F::OffTime, proto::CmdWriteGeneral, 4, 8, 2, false},
    {F::MotionIIR, proto::CmdWriteIir, 0, 26, 1, false},
    {F::MotionlessIIR, proto::CmdWriteIir, 1, 27, 1, false},
    {F::MotionNearEndCoef, proto::CmdWriteNoiseFloor, 0, 10, 4, true},
    {F::MotionFarEndCoef, proto::CmdWriteNoiseFloor, 1, 14, 4, true},
    {F::MotionlessNearEndCoef, proto::CmdWriteNoiseFloor, 2, 18, 4, true},
    {F::MotionlessFarEndCoef, proto::CmdWriteNoiseFloor, 3, 22, 4, true},
    {F::MotionWindowRange, proto::CmdWriteWindow, 0, 28, 1, false},
    {F::MotionlessWindowRange, proto::CmdWriteWindow, 1, 29, 1, false},
    {F::Kalman1, proto::CmdWriteFilter, 0, 30, 4, true},
    {F::Kalman2, proto::CmdWriteFilter, 1, 34, 4, true},
    {F::Kalman3, proto::CmdWriteFilter, 2, 38, 4, true},
    {F::Kalman4, proto::CmdWriteFilter, 3, 42, 4, true},
    {F::DistanceCalibration, proto::CmdWriteCalibration, 0, 46, 4, false},
};

std::uint32_t Word(std::int32_t v) {
    return std::bit_cast<std::uint32_t>(v);
}
std::uint32_t Word(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

bool FitsWidth(std::uint32_t value, std::size_t width) {
    // Shifting a 32-bit value by 32 is undefined, so four-byte fields return before the shift. A
    // two-byte field takes up to 65535; a negative number has its top bit set as a word and does
    // not fit.
    return width >= 4 || value < (std::uint32_t(1) << (8 * width));
}

} // namespace

const ParamLayout& LayoutOf(ParamField field) {
    return kLayouts[int(field)];
}

// A field's position in the result equals its item index, so CmdWriteGeneral gives MotionRangeMax
// first and OffTime last. The search stops at the first index without a row: a gap would hide
// later fields, and an unknown group gives an empty list.
std::vector<ParamField> FieldsOfGroup(std::uint16_t group) {
    std::vector<ParamField> fields;
    for (std::uint16_t index = 0;; ++index) {
        bool found = false;
        for (const ParamLayout& layout : kLayouts) {
            if (layout.group == group && layout.index == index) {
                fields.push_back(layout.field);
                found = true;
            }
        }
        if (!found) {
            return fields;
        }
    }
}

// The order must follow ParamField, because FromWords and the block encoder pick words by the
// field's value.
ParamWords ToWords(const SimParams& p) {
    return {Word(p.nMotionlessRangeMin),
            Word(p.nMotionlessRangeMax),
            Word(p.nMotionRangeMin),
            Word(p.nMotionRangeMax),
            Word(p.nOffTime),
            Word(p.nMotionIIR),
            Word(p.nMotionlessIIR),
            Word(p.fMotionNearEndCoef),
            Word(p.fMotionFarEndCoef),
            Word(p.fMotionlessNearEndCoef),
            Word(p.fMotionlessFarEndCoef),
            Word(p.nMotionWindowRange),
            Word(p.nMotionlessWindowRange),
            Word(p.fKalman1),
            Word(p.fKalman2),
            Word(p.fKalman3),
            Word(p.fKalman4),
            Word(p.nDistanceCalibration)};
}

SimParams FromWords(const ParamWords& w) {
    const auto i = [&](F f) { return std::bit_cast<std::int32_t>(w[std::size_t(f)]); };
    const auto f = [&](F field) { return std::bit_cast<float>(w[std::size_t(field)]); };
    SimParams p;
    p.nMotionlessRangeMin = i(F::MotionlessRangeMin);
    p.nMotionlessRangeMax = i(F::MotionlessRangeMax);
    p.nMotionRangeMin = i(F::MotionRangeMin);
    p.nMotionRangeMax = i(F::MotionRangeMax);
    p.nOffTime = i(F::OffTime);
    p.nMotionIIR = i(F::MotionIIR);
    p.nMotionlessIIR = i(F::MotionlessIIR);
    p.fMotionNearEndCoef = f(F::MotionNearEndCoef);
    p.fMotionFarEndCoef = f(F::MotionFarEndCoef);
    p.fMotionlessNearEndCoef = f(F::MotionlessNearEndCoef);
    p.fMotionlessFarEndCoef = f(F::MotionlessFarEndCoef);
    p.nMotionWindowRange = i(F::MotionWindowRange);
    p.nMotionlessWindowRange = i(F::MotionlessWindowRange);
    p.fKalman1 = f(F::Kalman1);
    p.fKalman2 = f(F::Kalman2);
    p.fKalman3 = f(F::Kalman3);
    p.fKalman4 = f(F::Kalman4);
    p.nDistanceCalibration = i(F::DistanceCalibration);
    return p;
}

std::vector<std::uint8_t> EncodeParamBlock(const ParamWords& words) {
    std::vector<std::uint8_t> block(proto::kParamBlockSize, 0);
    for (const ParamLayout& layout : kLayouts) {
        const std::uint32_t value = words[std::size_t(layout.field)];
        // Lowest byte first: an off time of 300 (0x012C) puts 2C at byte 8 and 01 at byte 9. Bits
        // above the field's width are dropped.
        for (std::size_t b = 0; b < layout.width; ++b) {
            block[layout.offset + b] = std::uint8_t((value >> (8 * b)) & 0xFF);
        }
    }
    return block;
}

// Applies all items or none: they go into a copy that replaces words only if every item passed.
// Fields that no item names keep their values, and the last of two items with the same index wins.
std::uint16_t ApplyGroupWrite(std::uint16_t group, std::span<const std::uint8_t> payload, ParamWords& words,
                              std::vector<std::pair<std::uint16_t, std::uint32_t>>* items) {
    const std::vector<ParamField> fields = FieldsOfGroup(group);
    if (fields.empty() || payload.size() < 2) {
        return proto::StatusMalformed;
    }
    const std::size_t count = proto::GetU16(payload.data());
    // The size must match exactly: two items need 2 + 6 * 2 = 14 bytes.
    if (count == 0 || count > fields.size() || payload.size() != 2 + 6 * count) {
        return proto::StatusMalformed;
    }
    ParamWords updated = words;
    std::uint16_t status = proto::StatusOk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* item = payload.data() + 2 + 6 * i;
        const std::uint16_t index = proto::GetU16(item);
        const std::uint32_t value = proto::GetU32(item + 2);
        // Recorded before the checks, so the caller also sees the items that cause a refusal.
        if (items != nullptr) {
            items->emplace_back(index, value);
        }
        if (index >= fields.size()) {
            status = proto::StatusMalformed;
            continue;
        }
        const ParamLayout& layout = LayoutOf(fields[index]);
        if (!layout.isFloat && !FitsWidth(value, layout.width)) {
            // Out of range only replaces Ok, so a malformed item decides the status wherever it
            // stands in the list.
            status = status == proto::StatusOk ? std::uint16_t(proto::StatusOutOfRange) : status;
            continue;
        }
        updated[std::size_t(layout.field)] = value;
    }
    if (status == proto::StatusOk) {
        words = updated;
    }
    return status;
}

} // namespace zelk::sim
