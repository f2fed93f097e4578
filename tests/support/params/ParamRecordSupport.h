#pragma once
// The sample parameter record of the parameter tests.
#include "params/RadarParam.h"

namespace zelk::test {

// A record with no field at its default, every value within the module's field widths, so it
// survives a write and a read back unchanged; ReportTimeMS 120.
inline RadarParam RecordWithNoFieldAtDefault() {
    RadarParam p;
    p.nMotionlessRangeMin = 45;
    p.nMotionlessRangeMax = 380;
    p.nMotionRangeMin = 60;
    p.nMotionRangeMax = 650;
    p.nOffTime = 40;
    p.nMotionIIR = 3;
    p.nMotionlessIIR = 7;
    p.fMotionNearEndCoef = 35.5f;
    p.fMotionFarEndCoef = 7.25f;
    p.fMotionlessNearEndCoef = 38.0f;
    p.fMotionlessFarEndCoef = 8.5f;
    p.nMotionWindowRange = 6;
    p.nMotionlessWindowRange = 12;
    p.fKalman1 = 0.25f;
    p.fKalman2 = 0.75f;
    p.fKalman3 = 0.6f;
    p.fKalman4 = 0.4f;
    p.nDistanceCalibration = -12;
    p.ReportTimeMS = 120;
    return p;
}

} // namespace zelk::test
