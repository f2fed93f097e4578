#include "params/RadarParam.h"

void SetDefaultRadarParam(RadarParam& param) {
    CopyModuleFields(param, RadarParam{});
}

void CopyModuleFields(RadarParam& to, const RadarParam& from) {
    const std::int32_t period = to.ReportTimeMS;
    to = from;
    to.ReportTimeMS = period;
}
