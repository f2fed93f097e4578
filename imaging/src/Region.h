#pragma once
// The region object behind HRGN.
#include <QRegion>

#include "imaging/GdiplusHelpers.h"

namespace zelk::gdi::inline common {

struct GdiRegion {
    QRegion region;
};

}  // namespace zelk::gdi::inline common

namespace imaging {

// A new region object owning the region.
zelk::gdi::HRGN NewRegion(QRegion region);

} // namespace imaging
