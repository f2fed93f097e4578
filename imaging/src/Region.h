#pragma once
// The region object behind HRGN.
#include <QRegion>

struct GdiRegion {
    QRegion region;
};

namespace imaging {

// A new region object owning the region.
HRGN NewRegion(QRegion region);

} // namespace imaging
