/*
 * Copies whole parameter records while keeping the target's ReportTimeMS, and finds the first
 * float field holding NaN or an infinity.
 */
#include "params/RadarParam.h"

#include <cmath>

void SetDefaultRadarParam(RadarParam& param) {
    CopyModuleFields(param, RadarParam{});
}

void CopyModuleFields(RadarParam& to, const RadarParam& from) {
    // Saved first, because the whole-record assignment overwrites it.
    const std::int32_t period = to.ReportTimeMS;
    to = from;
    to.ReportTimeMS = period;
}

float RadarParam::*FirstNonFiniteFloatField(const RadarParam& param) {
    for (float RadarParam::*field : kRadarParamFloatFields) {
        if (!std::isfinite(param.*field)) {
            return field;
        }
    }
    return nullptr;
}
