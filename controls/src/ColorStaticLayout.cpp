/*
 * Turns measured line heights into the top position of each line. Two 10 high lines in an area 50
 * high starting at 0, with a gap of 4, start at 4 and 18 for alignment 0, 13 and 27 for 1, and 22
 * and 36 for 2.
 */
#include "controls/ColorStaticLayout.h"

std::vector<float> LayoutLineTops(const std::vector<float>& heights, const QRectF& area, int lineSpace,
                                  int lineAlign) {
    std::vector<float> tops;
    const auto k = float(heights.size());
    if (heights.empty()) {
        return tops;
    }
    float sum = 0.0f;
    for (float h : heights) {
        sum += h;
    }
    const auto areaTop = float(area.top());
    const auto areaHeight = float(area.height());
    // Without a fixed gap the free space is shared equally above, between and below the lines: (50
    // - 20) / 3 = 10.
    const float gap = lineSpace > 0 ? float(lineSpace) : (areaHeight - sum) / (k + 1.0f);
    float y = 0.0f;
    switch (lineAlign) {
    case 0:
        y = areaTop + gap;
        break;
    case 1:
        y = areaTop + gap + (areaHeight - sum - (k + 1.0f) * gap) * 0.5f;
        break;
    case 2:
        y = areaTop + areaHeight - sum - k * gap;
        break;
    default:
        y = 0.0f;
        break;
    }
    tops.reserve(heights.size());
    for (float h : heights) {
        tops.push_back(y);
        y += h + gap;
    }
    return tops;
}
