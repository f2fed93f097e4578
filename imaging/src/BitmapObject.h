#pragma once
// The bitmap object behind GpBitmap and the pixel-format table shared by the exports.
#include <QImage>
#include <QRect>
#include <optional>

#include "imaging/GdiplusHelpers.h"

namespace zelk::gdi::inline common {

struct GpBitmap {
    QImage image;
    GpStatus status = GpOk;
};

}  // namespace zelk::gdi::inline common

namespace imaging {

// Largest bitmap the library makes or decodes: a side of 32767 pixels and 256 MiB of pixels.
inline constexpr int kMaxSide = 32767;
inline constexpr qint64 kMaxPixelBytes = qint64(256) << 20;

// The Qt storage of a pixel format number; nothing for formats a bitmap cannot have.
std::optional<QImage::Format> QtFormatOf(int pixelFormat);
// The pixel format number of a Qt storage format; 0 when it has none.
int PixelFormatOf(QImage::Format format);
// Bits per pixel of a pixel format number (bits 8..15).
constexpr int BitsPerPixel(int pixelFormat) {
    return (pixelFormat >> 8) & 0xFF;
}
// True when a width x height bitmap of bitsPerPixel stays within the size limits.
bool SizeAllowed(qint64 width, qint64 height, int bitsPerPixel);
// The image in a storage format a bitmap can have (palettes kept; others as 32bppARGB/RGB).
QImage Normalised(const QImage& image);
// Palette given to new indexed bitmaps: black/white for 1 bpp, a grey ramp for 8 bpp.
void SetDefaultPalette(QImage& image);
// The image converted to the pixel format as if drawn onto a zeroed bitmap of that format:
// colour formats without alpha get the picture composited over black.
QImage ConvertedTo(const QImage& image, QImage::Format format);
// A new bitmap object owning the image; null (nothing made) for a null image.
GpBitmap* NewBitmap(QImage image);
// A transparent 32bppARGB bitmap; null for a size out of range.
GpBitmap* NewArgbBitmap(int width, int height, ARGB fill = 0);
// The whole area of an image.
inline QRect Bounds(const QImage& image) {
    return QRect(0, 0, image.width(), image.height());
}

} // namespace imaging
