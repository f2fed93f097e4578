#pragma once
// The detection parameters the simulated module holds: eighteen 32-bit words, their groups and
// indexes, and the 50-byte block of the read-all answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zelk::sim {

// The parameters in the order of the tool's parameter record.
enum class ParamField : int {
    MotionlessRangeMin,
    MotionlessRangeMax,
    MotionRangeMin,
    MotionRangeMax,
    OffTime,
    MotionIIR,
    MotionlessIIR,
    MotionNearEndCoef,
    MotionFarEndCoef,
    MotionlessNearEndCoef,
    MotionlessFarEndCoef,
    MotionWindowRange,
    MotionlessWindowRange,
    Kalman1,
    Kalman2,
    Kalman3,
    Kalman4,
    DistanceCalibration,
};
inline constexpr int kParamFieldCount = 18;

// Where a field lives on the module.
struct ParamLayout {
    ParamField field;
    std::uint16_t group; // group id of the write command
    std::uint16_t index; // item index within the group
    std::size_t offset;  // offset in the read-all block
    std::size_t width;   // bytes in the read-all block: 1, 2 or 4
    bool isFloat;
};

// Layout of a field.
const ParamLayout& LayoutOf(ParamField field);
// The fields of a group in index order; empty for an unknown group.
std::vector<ParamField> FieldsOfGroup(std::uint16_t group);

// The parameters as typed values.
struct SimParams {
    std::int32_t nMotionlessRangeMin = 30;
    std::int32_t nMotionlessRangeMax = 425;
    std::int32_t nMotionRangeMin = 30;
    std::int32_t nMotionRangeMax = 717;
    std::int32_t nOffTime = 20;
    std::int32_t nMotionIIR = 2;
    std::int32_t nMotionlessIIR = 8;
    float fMotionNearEndCoef = 40.0f;
    float fMotionFarEndCoef = 6.0f;
    float fMotionlessNearEndCoef = 40.0f;
    float fMotionlessFarEndCoef = 9.0f;
    std::int32_t nMotionWindowRange = 5;
    std::int32_t nMotionlessWindowRange = 10;
    float fKalman1 = 0.5f;
    float fKalman2 = 0.5f;
    float fKalman3 = 0.85f;
    float fKalman4 = 0.15f;
    std::int32_t nDistanceCalibration = 0;
};

using ParamWords = std::array<std::uint32_t, kParamFieldCount>;

// Typed values to raw words (floats bit for bit) and back.
ParamWords ToWords(const SimParams& params);
SimParams FromWords(const ParamWords& words);

// The 50-byte parameter block of the read-all answer (little-endian; 16- and 8-bit fields cut to
// their width).
std::vector<std::uint8_t> EncodeParamBlock(const ParamWords& words);

// Applies a group write payload (count, then index and value per item) to words. Returns the
// status word of the answer: ok, malformed (bad size, count or index) or out of range (a value
// that does not fit the field's width); words change only when the whole group is ok.
std::uint16_t ApplyGroupWrite(std::uint16_t group, std::span<const std::uint8_t> payload, ParamWords& words,
                              std::vector<std::pair<std::uint16_t, std::uint32_t>>* items);

} // namespace zelk::sim
