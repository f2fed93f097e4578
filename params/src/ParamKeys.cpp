/*
 * Holds the names and fields of the module parameters in two orders. The record order is written
 * out by hand, and the file order is derived from it at compile time through a table of positions,
 * so a name is spelled in one place only.
 */
#include "params/ParamKeys.h"

namespace {

// Int and Float each leave the other pointer null, which is what ParamKey::IsFloat relies on.
constexpr ParamKey Int(const char* name, std::int32_t RadarParam::*field) {
    return {name, field, nullptr};
}

constexpr ParamKey Float(const char* name, float RadarParam::*field) {
    return {name, nullptr, field};
}

// kFilePositions refers to these entries by position, so moving or inserting one means adapting
// that table too.
constexpr ParamKeyList kRecordOrder = {
    Int("nMotionlessRangeMin", &RadarParam::nMotionlessRangeMin),
    Int("nMotionlessRangeMax", &RadarParam::nMotionlessRangeMax),
    Int("nMotionRangeMin", &RadarParam::nMotionRangeMin),
    Int("nMotionRangeMax", &RadarParam::nMotionRangeMax),
    Int("nOffTime", &RadarParam::nOffTime),
    Int("nMotionIIR", &RadarParam::nMotionIIR),
    Int("nMotionlessIIR", &RadarParam::nMotionlessIIR),
    Float("fMotionNearEndCoef", &RadarParam::fMotionNearEndCoef),
    Float("fMotionFarEndCoef", &RadarParam::fMotionFarEndCoef),
    Float("fMotionlessNearEndCoef", &RadarParam::fMotionlessNearEndCoef),
    Float("fMotionlessFarEndCoef", &RadarParam::fMotionlessFarEndCoef),
    Int("nMotionWindowRange", &RadarParam::nMotionWindowRange),
    Int("nMotionlessWindowRange", &RadarParam::nMotionlessWindowRange),
    Float("fKalman1", &RadarParam::fKalman1),
    Float("fKalman2", &RadarParam::fKalman2),
    Float("fKalman3", &RadarParam::fKalman3),
    Float("fKalman4", &RadarParam::fKalman4),
    Int("nDistanceCalibration", &RadarParam::nDistanceCalibration),
};

// The file writes the noise-floor coefficients (record positions 7-10) before the IIR values (5, 6).
constexpr std::array<int, kParamKeyCount> kFilePositions = {0, 1, 2,  3,  4,  7,  8,  9,  10,
                                                            5, 6, 11, 12, 13, 14, 15, 16, 17};

// Slot i takes the record entry at kFilePositions[i]: slot 5 gets position 7, fMotionNearEndCoef,
// and slot 9 gets position 5, nMotionIIR. The positions must name each entry once, or a key would
// be missing and another doubled.
constexpr ParamKeyList FileOrder() {
    ParamKeyList keys = kRecordOrder;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = kRecordOrder[std::size_t(kFilePositions[i])];
    }
    return keys;
}

// Being constexpr, it turns a position outside the list into a compile error.
constexpr ParamKeyList kFileOrder = FileOrder();

} // namespace

const ParamKeyList& ParamKeysInRecordOrder() {
    return kRecordOrder;
}

const ParamKeyList& ParamKeysInFileOrder() {
    return kFileOrder;
}
