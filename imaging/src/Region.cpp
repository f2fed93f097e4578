// Regions: sets of pixel rectangles handed out by Gdiplus_CreateRgnFromBitmap.
#include "imaging/GdiplusHelpers.h"

#include <memory>

#include "Region.h"

namespace imaging {

zelk::gdi::HRGN NewRegion(QRegion region) {
    auto object = std::make_unique<zelk::gdi::GdiRegion>();
    object->region = std::move(region);
    return object.release();
}

} // namespace imaging

namespace zelk::gdi::inline common {
extern "C" {

HRGN GdiRegion_CreateRect(int left, int top, int right, int bottom) {
    // An empty or inverted rectangle still gives a region object, an empty one, which the caller
    // has to delete like any other.
    if (right <= left || bottom <= top) {
        return imaging::NewRegion(QRegion());
    }
    // QRect built from two points includes both corners, hence the - 1: (0, 0, 10, 5) covers
    // columns 0 to 9 and rows 0 to 4.
    return imaging::NewRegion(QRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))));
}

void GdiRegion_Delete(HRGN region) {
    delete region;
}

BOOL GdiRegion_IsEmpty(HRGN region) {
    return !region || region->region.isEmpty() ? 1 : 0;
}

BOOL GdiRegion_Contains(HRGN region, int x, int y) {
    return region && region->region.contains(QPoint(x, y)) ? 1 : 0;
}

BOOL GdiRegion_GetBox(HRGN region, RECT* box) {
    if (!region || !box) {
        return 0;
    }
    // An empty region gives an all-zero box and still counts as success. Otherwise the + 1 turns
    // Qt's inclusive edges back into RECT's exclusive ones.
    const QRect r = region->region.boundingRect();
    *box = r.isEmpty() ? RECT{} : RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
    return 1;
}

int GdiRegion_GetRects(HRGN region, RECT* rects, int maxRects) {
    if (!region) {
        return 0;
    }
    int count = 0;
    for (const QRect& r : region->region) {
        // Counting goes on after the array is full, so the result is the total number of
        // rectangles and may exceed maxRects. A call with null rects gives the size to allocate.
        if (rects && count < maxRects) {
            rects[count] = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        }
        ++count;
    }
    return count;
}

BOOL GdiRegion_Equal(HRGN a, HRGN b) {
    // Null equals only null, not an empty region, although GdiRegion_IsEmpty reports both as
    // empty.
    if (!a || !b) {
        return !a && !b ? 1 : 0;
    }
    // The same pixels may be held as different rectangle lists.
    return a->region.xored(b->region).isEmpty() ? 1 : 0;
}

} // extern "C"
}  // namespace zelk::gdi::inline common
