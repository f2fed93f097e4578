#pragma once
// A parameter record as the simulated module holds it, and back.
#include "ParamRecordSupport.h"
#include "simulator/SimParams.h"

namespace zelk::test {

// The module fields of p as the simulated module holds them.
inline zelk::sim::SimParams ToSim(const RadarParam& p) {
    return {p.nMotionlessRangeMin,
            p.nMotionlessRangeMax,
            p.nMotionRangeMin,
            p.nMotionRangeMax,
            p.nOffTime,
            p.nMotionIIR,
            p.nMotionlessIIR,
            p.fMotionNearEndCoef,
            p.fMotionFarEndCoef,
            p.fMotionlessNearEndCoef,
            p.fMotionlessFarEndCoef,
            p.nMotionWindowRange,
            p.nMotionlessWindowRange,
            p.fKalman1,
            p.fKalman2,
            p.fKalman3,
            p.fKalman4,
            p.nDistanceCalibration};
}

// The module fields of p replaced by what the simulated module holds; ReportTimeMS is kept.
inline RadarParam WithModuleValues(RadarParam p, const zelk::sim::SimParams& s) {
    p.nMotionlessRangeMin = s.nMotionlessRangeMin;
    p.nMotionlessRangeMax = s.nMotionlessRangeMax;
    p.nMotionRangeMin = s.nMotionRangeMin;
    p.nMotionRangeMax = s.nMotionRangeMax;
    p.nOffTime = s.nOffTime;
    p.nMotionIIR = s.nMotionIIR;
    p.nMotionlessIIR = s.nMotionlessIIR;
    p.fMotionNearEndCoef = s.fMotionNearEndCoef;
    p.fMotionFarEndCoef = s.fMotionFarEndCoef;
    p.fMotionlessNearEndCoef = s.fMotionlessNearEndCoef;
    p.fMotionlessFarEndCoef = s.fMotionlessFarEndCoef;
    p.nMotionWindowRange = s.nMotionWindowRange;
    p.nMotionlessWindowRange = s.nMotionlessWindowRange;
    p.fKalman1 = s.fKalman1;
    p.fKalman2 = s.fKalman2;
    p.fKalman3 = s.fKalman3;
    p.fKalman4 = s.fKalman4;
    p.nDistanceCalibration = s.nDistanceCalibration;
    return p;
}
} // namespace zelk::test
