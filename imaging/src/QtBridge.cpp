// The Qt side of the image helpers for the tool itself.
#include "imaging/GdiplusQt.h"

#include "BitmapObject.h"
#include "GraphicsObjects.h"
#include "Region.h"

namespace zelk::gdi::inline common {

const QImage* Gdiplus_BitmapImage(const GpBitmap* bitmap) {
    return bitmap ? &bitmap->image : nullptr;
}

GpBitmap* Gdiplus_BitmapFromImage(const QImage& image) {
    QImage copy = imaging::Normalised(image);
    // Normalised() may hand back the caller's image itself: the bitmap owns its own pixels.
    return imaging::NewBitmap(copy.isNull() ? QImage() : copy.copy());
}

GpGraphics* Gdiplus_CreateGraphicsFromPainter(QPainter* painter) {
    if (!painter || !painter->isActive()) {
        return nullptr;
    }
    auto graphics = std::make_unique<GpGraphics>();
    graphics->painter = painter;
    return graphics.release();
}

GpGraphics* Gdiplus_CreateGraphicsFromImage(QImage* image) {
    return imaging::NewGraphics(image);
}

QRegion Gdiplus_RegionToQRegion(HRGN region) {
    return region ? region->region : QRegion();
}

}  // namespace zelk::gdi::inline common
