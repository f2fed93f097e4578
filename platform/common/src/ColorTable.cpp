#include "common/PixelLayer.h"

namespace zelk::gdi::inline common {

// Curve colours, picked for telling curves apart on light and dark plots. A chart gives curve slot
// i the entry at row i % 5, column (i / 5) % 10, so the first five curves take column 0: the five
// most distinct, saturated colours, led by a strong red for the first curve. No entry is close to
// white or black, and no two are near-duplicates.
const COLORREF gCommonColorTable[5][10] = {
    {RGB(220, 20, 60), RGB(0, 170, 200), RGB(255, 99, 71), RGB(160, 0, 90), RGB(178, 34, 34),
     RGB(233, 150, 122), RGB(139, 0, 0), RGB(255, 105, 180), RGB(255, 60, 200), RGB(219, 112, 147)},
    {RGB(0, 114, 189), RGB(214, 39, 159), RGB(70, 130, 180), RGB(0, 130, 150), RGB(30, 144, 255),
     RGB(95, 158, 160), RGB(0, 0, 205), RGB(72, 209, 204), RGB(0, 80, 100), RGB(100, 149, 237)},
    {RGB(50, 170, 50), RGB(120, 150, 0), RGB(46, 139, 87), RGB(107, 142, 35), RGB(0, 120, 60),
     RGB(154, 205, 50), RGB(0, 100, 0), RGB(60, 179, 113), RGB(85, 107, 47), RGB(143, 188, 143)},
    {RGB(237, 137, 0), RGB(160, 82, 45), RGB(218, 165, 32), RGB(210, 105, 30), RGB(255, 190, 0),
     RGB(184, 134, 11), RGB(205, 92, 92), RGB(250, 200, 120), RGB(120, 60, 10), RGB(205, 133, 63)},
    {RGB(125, 46, 141), RGB(31, 58, 147), RGB(148, 103, 189), RGB(65, 105, 225), RGB(138, 43, 226),
     RGB(186, 85, 211), RGB(75, 0, 130), RGB(123, 104, 238), RGB(72, 61, 139), RGB(170, 0, 210)},
};

}  // namespace zelk::gdi::inline common
