#pragma once
// A text overlay of the chart with the font and string format it owns.
#include <memory>
#include <string>

#include "common/BaseTypes.h"
#include "imaging/GdiplusHelpers.h"

struct WaveTextItem {
    struct FontDeleter {
        void operator()(GpFont* font) const { GpFont_Delete(font); }
    };
    struct FormatDeleter {
        void operator()(GpStringFormat* format) const { GpStringFormat_Delete(format); }
    };

    std::wstring text;
    RECT rect; // empty: the whole plot
    std::unique_ptr<GpFont, FontDeleter> font;
    std::unique_ptr<GpStringFormat, FormatDeleter> format;
    ARGB colour = 0xFF000000u;
};
