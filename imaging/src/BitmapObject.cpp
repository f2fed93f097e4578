// The bitmap object, its pixel formats and the status and disposal exports.
#include "BitmapObject.h"

#include <QPainter>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

namespace imaging {
namespace {

struct FormatPair {
    int pixelFormat;
    QImage::Format qt;
};

// Each Qt format here has the same memory layout as the pixel format on little-endian machines.
constexpr std::array<FormatPair, 9> kFormats{{
    {GpPixelFormat1bppIndexed, QImage::Format_Mono},
    {GpPixelFormat8bppIndexed, QImage::Format_Indexed8},
    {GpPixelFormat16bppGrayScale, QImage::Format_Grayscale16},
    {GpPixelFormat16bppRGB555, QImage::Format_RGB555},
    {GpPixelFormat16bppRGB565, QImage::Format_RGB16},
    {GpPixelFormat24bppRGB, QImage::Format_BGR888},
    {GpPixelFormat32bppRGB, QImage::Format_RGB32},
    {GpPixelFormat32bppARGB, QImage::Format_ARGB32},
    {GpPixelFormat32bppPARGB, QImage::Format_ARGB32_Premultiplied},
}};

} // namespace

std::optional<QImage::Format> QtFormatOf(int pixelFormat) {
    for (const auto& f : kFormats) {
        if (f.pixelFormat == pixelFormat) {
            return f.qt;
        }
    }
    return std::nullopt;
}

int PixelFormatOf(QImage::Format format) {
    for (const auto& f : kFormats) {
        if (f.qt == format) {
            return f.pixelFormat;
        }
    }
    return 0;
}

bool SizeAllowed(qint64 width, qint64 height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    return rowBytes * height <= kMaxPixelBytes;
}

void SetDefaultPalette(QImage& image) {
    if (image.format() == QImage::Format_Mono) {
        image.setColorTable({0xFF000000u, 0xFFFFFFFFu});
    } else if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) {
            grey[i] = qRgb(i, i, i);
        }
        image.setColorTable(grey);
    }
}

QImage Normalised(const QImage& image) {
    switch (image.format()) {
    case QImage::Format_Invalid:
        return {};
    case QImage::Format_MonoLSB:
        return image.convertToFormat(QImage::Format_Mono);
    case QImage::Format_Grayscale8:
        return image.convertToFormat(QImage::Format_Indexed8);
    default:
        break;
    }
    // Grey 16 stays only for bitmaps made in that format: decoders give 16-bit grey pictures as
    // colour, the way they give every other deep format.
    if (PixelFormatOf(image.format()) != 0 && image.format() != QImage::Format_Grayscale16) {
        return image;
    }
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

QImage ConvertedTo(const QImage& image, QImage::Format format) {
    const bool targetHasAlpha = QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
    if (!targetHasAlpha && image.hasAlphaChannel() && format != QImage::Format_Indexed8 &&
        format != QImage::Format_Mono) {
        QImage black(image.size(), QImage::Format_RGB32);
        if (black.isNull()) {
            return {};
        }
        black.fill(0xFF000000u);
        QPainter painter(&black);
        painter.drawImage(0, 0, image);
        painter.end();
        return black.convertToFormat(format);
    }
    QImage converted = image.convertToFormat(format);
    if (converted.format() == QImage::Format_Indexed8 || converted.format() == QImage::Format_Mono) {
        if (converted.colorCount() == 0) {
            SetDefaultPalette(converted);
        }
    }
    return converted;
}

GpBitmap* NewBitmap(QImage image) {
    if (image.isNull()) {
        return nullptr;
    }
    auto bitmap = std::make_unique<GpBitmap>();
    bitmap->image = std::move(image);
    return bitmap.release();
}

GpBitmap* NewArgbBitmap(int width, int height, ARGB fill) {
    if (!SizeAllowed(width, height, 32)) {
        return nullptr;
    }
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) {
        return nullptr;
    }
    image.fill(fill);
    return NewBitmap(std::move(image));
}

} // namespace imaging

namespace zelk::gdi::inline common {
extern "C" {

int GpBitmap_Width(const GpBitmap* bitmap) {
    return bitmap ? bitmap->image.width() : 0;
}

int GpBitmap_Height(const GpBitmap* bitmap) {
    return bitmap ? bitmap->image.height() : 0;
}

int GpBitmap_PixelFormat(const GpBitmap* bitmap) {
    return bitmap ? imaging::PixelFormatOf(bitmap->image.format()) : 0;
}

ARGB GpBitmap_GetPixel(const GpBitmap* bitmap, int x, int y) {
    if (!bitmap || !bitmap->image.valid(x, y)) {
        return 0;
    }
    // Premultiplied pictures hand out their stored words; callers get the plain colour.
    const QRgb pixel = bitmap->image.pixel(x, y);
    return bitmap->image.format() == QImage::Format_ARGB32_Premultiplied ? qUnpremultiply(pixel) : pixel;
}

BOOL Gdiplus_BitmapOK(GpBitmap* bitmap) {
    if (!bitmap) {
        return 0;
    }
    const bool ok = bitmap->status == GpOk;
    bitmap->status = GpOk;
    return ok ? 1 : 0;
}

GpStatus Gdiplus_BitmapLastError(GpBitmap* bitmap) {
    if (!bitmap) {
        return GpGenericError;
    }
    const GpStatus status = bitmap->status;
    bitmap->status = GpOk;
    return status;
}

void Gdiplus_DeleteBitmap(GpBitmap* bitmap) {
    delete bitmap;
}

GpBitmap* Gdiplus_CreateBitmap(int width, int height, int pixelFormat) {
    const auto format = imaging::QtFormatOf(pixelFormat);
    if (!format || !imaging::SizeAllowed(width, height, imaging::BitsPerPixel(pixelFormat))) {
        return nullptr;
    }
    QImage image(width, height, *format);
    if (image.isNull()) {
        return nullptr;
    }
    image.fill(0);
    imaging::SetDefaultPalette(image);
    return imaging::NewBitmap(std::move(image));
}

GpBitmap* Gdiplus_CreateColorBmp(int width, int height, ARGB colour) {
    return imaging::NewArgbBitmap(width, height, colour);
}

GpBitmap* Gdiplus_CopyBitmap(const GpBitmap* source) {
    if (!source) {
        return nullptr;
    }
    // A deep copy keeps every format exact, palettes included, and detaches bitmaps that wrap a
    // caller's pixels.
    return imaging::NewBitmap(source->image.copy());
}

GpBitmap* Gdiplus_ModifyBitmapFormat(const GpBitmap* source, int pixelFormat) {
    const auto format = imaging::QtFormatOf(pixelFormat);
    if (!source || !format) {
        return nullptr;
    }
    if (source->image.format() == *format) {
        return imaging::NewBitmap(source->image.copy());
    }
    return imaging::NewBitmap(imaging::ConvertedTo(source->image, *format));
}

GpBitmap* Gdiplus_LoadBitmapFromImageBits(void* bits, int width, int height, int stride, int pixelFormat) {
    const auto format = imaging::QtFormatOf(pixelFormat);
    if (!bits || width <= 0 || height <= 0 || stride == 0 || stride == INT_MIN || !format) {
        return nullptr;
    }
    // Rows of 32-bit aligned words: the pixel routines read whole words.
    const qint64 rowBytes = std::abs(qint64(stride));
    const qint64 minStride = (qint64(width) * imaging::BitsPerPixel(pixelFormat) + 7) / 8;
    if (rowBytes < minStride || rowBytes % 4 != 0 || reinterpret_cast<quintptr>(bits) % 4 != 0) {
        return nullptr;
    }
    if (stride > 0) {
        QImage image(static_cast<uchar*>(bits), width, height, stride, *format);
        imaging::SetDefaultPalette(image);
        return imaging::NewBitmap(std::move(image));
    }
    // Bottom-up memory: bits is the top row and each next row lies |stride| bytes lower. An image
    // can only wrap rows that run upwards in memory, so the rows are wrapped from the lowest one
    // (the picture upside down) and copied the right way up: such a bitmap owns its pixels and
    // does not follow later changes of the caller's memory.
    const uchar* lowest = static_cast<const uchar*>(bits) - rowBytes * (height - 1);
    QImage upsideDown(lowest, width, height, qsizetype(rowBytes), *format);
    imaging::SetDefaultPalette(upsideDown);
    return imaging::NewBitmap(upsideDown.mirrored(false, true));
}

} // extern "C"
}  // namespace zelk::gdi::inline common
