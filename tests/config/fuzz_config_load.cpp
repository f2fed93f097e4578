// Any bytes as appConfig.xml: loading, reading the settings and writing them back never crash, the
// report period stays usable, and what is written reads back the same.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "config/AppConfig.h"
#include "config/UiLanguage.h"

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Floats the six-decimal text form carries exactly (a spacing wider than its rounding).
bool FloatSurvivesText(float value) {
    return std::isfinite(value) && std::fabs(value) >= 32.0f;
}

void RequireSameValues(const RadarParam& a, const RadarParam& b) {
    Require(a.nMotionlessRangeMin == b.nMotionlessRangeMin && a.nMotionlessRangeMax == b.nMotionlessRangeMax);
    Require(a.nMotionRangeMin == b.nMotionRangeMin && a.nMotionRangeMax == b.nMotionRangeMax);
    Require(a.nOffTime == b.nOffTime && a.nMotionIIR == b.nMotionIIR && a.nMotionlessIIR == b.nMotionlessIIR);
    Require(a.nMotionWindowRange == b.nMotionWindowRange &&
            a.nMotionlessWindowRange == b.nMotionlessWindowRange);
    Require(a.nDistanceCalibration == b.nDistanceCalibration && a.ReportTimeMS == b.ReportTimeMS);
    for (float RadarParam::*field :
         {&RadarParam::fMotionNearEndCoef, &RadarParam::fMotionFarEndCoef,
          &RadarParam::fMotionlessNearEndCoef, &RadarParam::fMotionlessFarEndCoef, &RadarParam::fKalman1,
          &RadarParam::fKalman2, &RadarParam::fKalman3, &RadarParam::fKalman4}) {
        if (FloatSurvivesText(a.*field)) {
            Require(a.*field == b.*field);
        }
    }
}

std::string Resave(const std::string& text) {
    XMLParser document;
    document.Load(text.data(), text.size());
    return document.SaveToString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XMLParser document;
    document.Load(data, size);
    ChooseUiLanguageId(document);
    if (document.GetNode(kAppConfigElement).IsEmpty()) {
        document.AddNode(kAppConfigElement);
    }
    std::int32_t baudRate = kDefaultBaudRate;
    RadarParam param;
    LoadConfig(document, baudRate, param);
    Require(IsValidReportTimeMS(param.ReportTimeMS));

    StoreConfig(document, baudRate, param);
    const std::string written = document.SaveToString();
    Require(written.rfind("<?xml version=\"1.0\"?>\n", 0) == 0);

    XMLParser reread;
    reread.Load(written.data(), written.size());
    std::int32_t baudBack = 0;
    RadarParam back;
    LoadConfig(reread, baudBack, back);
    Require(baudBack == baudRate);
    RequireSameValues(param, back);

    // After one save the file is in its settled form: saving again changes nothing.
    const std::string settled = Resave(written);
    Require(Resave(settled) == settled);
    return 0;
}
