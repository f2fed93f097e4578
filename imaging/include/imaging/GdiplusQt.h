#pragma once
// The Qt side of the image helpers, for the tool itself: see a bitmap as a QImage, make a bitmap
// from a QImage, and draw the Gdiplus_ helpers through a QPainter the caller already has.
#include <QImage>
#include <QRegion>

#include "imaging/GdiplusHelpers.h"

class QPainter;

namespace zelk::gdi::inline common {

// The bitmap's pixels as a QImage (valid while the bitmap lives and is not changed); null for null.
ZELK_IMAGING_API const QImage* Gdiplus_BitmapImage(const GpBitmap* bitmap);
// A new bitmap holding a copy of the image, converted to the nearest pixel format a bitmap can
// have (32bppARGB for formats without one); null for a null image.
ZELK_IMAGING_API GpBitmap* Gdiplus_BitmapFromImage(const QImage& image);
// A graphics object drawing through the caller's active painter, which it does not own: the
// painter must outlive it. Null for a null or inactive painter.
ZELK_IMAGING_API GpGraphics* Gdiplus_CreateGraphicsFromPainter(QPainter* painter);
// A graphics object drawing onto the image (which must outlive it); null for a null image or one
// that cannot be painted on.
ZELK_IMAGING_API GpGraphics* Gdiplus_CreateGraphicsFromImage(QImage* image);
// The pixels a region covers; an empty region for null.
ZELK_IMAGING_API QRegion Gdiplus_RegionToQRegion(HRGN region);

}  // namespace zelk::gdi::inline common
