#pragma once
// The names of the eighteen module fields of RadarParam, as the configuration file and the
// command-line tool spell them, with the field each name stands for.
#include <array>
#include <cstdint>

#include "params/RadarParam.h"

// One parameter name and its record field: exactly one of intField and floatField is set.
struct ParamKey {
    const char* name;
    std::int32_t RadarParam::*intField;
    float RadarParam::*floatField;

    constexpr bool IsFloat() const { return floatField != nullptr; }
};

inline constexpr int kParamKeyCount = 18;
using ParamKeyList = std::array<ParamKey, kParamKeyCount>;

// The fields in the record's order, which is also the order the configuration file reads them.
const ParamKeyList& ParamKeysInRecordOrder();
// The order the configuration file writes them (floats of the noise floor before the IIR values).
const ParamKeyList& ParamKeysInFileOrder();
