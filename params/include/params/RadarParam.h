#pragma once
// The detection parameter record of the radar module, as the PC keeps it: detection ranges, hold
// time, clutter-suppression and noise-floor coefficients, window sizes, the alpha-beta filter and
// the distance calibration, plus the report period that only the distance chart uses.
#include <cstdint>
#include <type_traits>

// Nineteen 32-bit fields in the module's documented order; every field starts at its default.
struct RadarParam {
    std::int32_t nMotionlessRangeMin = 30;  // cm
    std::int32_t nMotionlessRangeMax = 425; // cm
    std::int32_t nMotionRangeMin = 30;      // cm
    std::int32_t nMotionRangeMax = 717;     // cm
    std::int32_t nOffTime = 20;             // units of 50 ms
    std::int32_t nMotionIIR = 2;
    std::int32_t nMotionlessIIR = 8;
    float fMotionNearEndCoef = 40.0f;
    float fMotionFarEndCoef = 6.0f;
    float fMotionlessNearEndCoef = 40.0f;
    float fMotionlessFarEndCoef = 9.0f;
    std::int32_t nMotionWindowRange = 5;      // frames
    std::int32_t nMotionlessWindowRange = 10; // frames
    float fKalman1 = 0.5f;
    float fKalman2 = 0.5f;
    float fKalman3 = 0.85f; // bits 0x3F59999A
    float fKalman4 = 0.15f; // bits 0x3E19999A
    std::int32_t nDistanceCalibration = 0;
    std::int32_t ReportTimeMS = 50; // never sent to the module

    friend bool operator==(const RadarParam&, const RadarParam&) = default;
};
static_assert(sizeof(RadarParam) == 19 * 4 && std::is_standard_layout_v<RadarParam>);

// Report period used until the configuration or the parameter dialog sets another, in ms.
inline constexpr std::int32_t kDefaultReportTimeMS = 50;
// The distance chart keeps 15 s of history, 15000 / period samples; a period outside
// 1 .. 15000 would give a division by zero or an empty history.
inline constexpr std::int32_t kMinReportTimeMS = 1;
inline constexpr std::int32_t kMaxReportTimeMS = 15000;

// True when the chart can use period as its report period.
constexpr bool IsValidReportTimeMS(std::int64_t period) {
    return period >= kMinReportTimeMS && period <= kMaxReportTimeMS;
}

// The record's float fields in the module's order.
inline constexpr float RadarParam::*kRadarParamFloatFields[] = {
    &RadarParam::fMotionNearEndCoef,
    &RadarParam::fMotionFarEndCoef,
    &RadarParam::fMotionlessNearEndCoef,
    &RadarParam::fMotionlessFarEndCoef,
    &RadarParam::fKalman1,
    &RadarParam::fKalman2,
    &RadarParam::fKalman3,
    &RadarParam::fKalman4,
};

// The first float field of param holding an infinity or a NaN (which the module cannot use and
// the configuration file cannot hold); null when every one is finite.
float RadarParam::*FirstNonFiniteFloatField(const RadarParam& param);

// Puts the module's built-in defaults into the first eighteen fields; ReportTimeMS is kept.
void SetDefaultRadarParam(RadarParam& param);

// Copies the eighteen module fields of from into to; to's ReportTimeMS is kept.
void CopyModuleFields(RadarParam& to, const RadarParam& from);
