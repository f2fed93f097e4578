// A bitmap's pixels as a GDI bitmap, as raw rows, as an alpha rewrite and as a region.
#include <QPainter>
#include <cstring>
#include <vector>

#include "BitmapObject.h"
#include "Region.h"

namespace {

// The part of the bitmap a caller's rectangle (null: all of it) covers; false when none.
bool AreaOf(const QImage& image, const RECT* asked, RECT* area) {
    const RECT whole{0, 0, image.width(), image.height()};
    return BoundRect(area, asked ? *asked : whole, whole) != 0;
}

QRect ToQRect(const RECT& r) {
    // RECT's right and bottom lie just outside the area, while QRect's right() and bottom() are
    // the last column and row inside it. {2, 3, 5, 7} becomes 3 x 4 pixels with bottom() 6, which
    // is why RewriteAlpha loops with <=.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The bitmap's pixels as 32bppARGB, shared with the bitmap when that is its format already.
QImage ArgbPixels(const QImage& image) {
    return image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
}

void RewriteAlpha(QImage& argb, const QRect& area, BYTE alpha, BYTE lowest, BYTE highest) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int a = qAlpha(row[x]);
            // Both bounds are inclusive: 0 and 255 take in every pixel, and lowest above highest
            // changes nothing.
            if (a >= lowest && a <= highest) {
                // Replaces the top byte and keeps the colour: with alpha 0x80, 0xFF112233 becomes
                // 0x80112233. This needs straight, not premultiplied, colour values.
                row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(alpha) << 24);
            }
        }
    }
}

// Puts converted pixels back into the bitmap's own pixel memory, which may be the caller's.
void StoreBack(QImage& image, const QImage& pixels) {
    // The converted rows hold indexes into the palette the conversion chose, so that palette has
    // to move over with them.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono) {
        image.setColorTable(pixels.colorTable());
    }
    // The two images may pad their rows differently, for instance when the bitmap lies in memory
    // with its own stride. The shorter length keeps each copy inside both rows.
    const size_t rowBytes = size_t(std::min(image.bytesPerLine(), pixels.bytesPerLine()));
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(image.scanLine(y), pixels.constScanLine(y), rowBytes);
    }
}

// Collects one-row runs and turns every 2000 of them into a partial region united into the result.
class RunCollector {
public:
    // x1 is the first column after the run, so x0 = 1 and x1 = 3 give a rectangle two pixels wide.
    void Add(int x0, int x1, int y) {
        m_runs.emplace_back(x0, y, x1 - x0, 1);
        if (m_runs.size() == kBatch) {
            Flush();
        }
    }
    QRegion Finish() {
        Flush();
        return m_result;
    }

private:
    static constexpr size_t kBatch = 2000;

    void Flush() {
        if (m_runs.empty()) {
            return;
        }
        QRegion part;
        // setRects takes the list as it stands, without sorting or merging. Runs must therefore
        // arrive top to bottom and left to right, without overlapping or touching within a row;
        // the scan in Gdiplus_CreateRgnFromBitmap delivers them that way.
        part.setRects(m_runs.data(), int(m_runs.size()));
        // Batches keep the number of costly unions low: 4500 runs take three flushes, the last one
        // with 500 runs from Finish(), instead of one union per run.
        m_result = m_result.isEmpty() ? part : m_result.united(part);
        m_runs.clear();
    }

    // The full batch is reserved once, and clear() keeps that capacity, so adding runs does not
    // reallocate.
    std::vector<QRect> m_runs = [] {
        std::vector<QRect> runs;
        runs.reserve(kBatch);
        return runs;
    }();
    QRegion m_result;
};

} // namespace

namespace zelk::gdi::inline common {
extern "C" {

HBITMAP Gdiplus_GetHBitmap(const GpBitmap* source, ARGB background, BOOL topDown) {
    if (!source) {
        return nullptr;
    }
    const int w = source->image.width();
    const int h = source->image.height();
    // Layers have no palette: indexed and grey pictures get a 32-bit layer to keep their colours.
    int bpp = imaging::BitsPerPixel(imaging::PixelFormatOf(source->image.format()));
    // The 16-bit grey format is tested by name because the depth test alone lets any 16-bit
    // picture through, and RGB555 would cut it to five bits per channel.
    if (source->image.format() == QImage::Format_Grayscale16 || (bpp != 16 && bpp != 24 && bpp != 32)) {
        bpp = 32;
    }
    HBITMAP layer = CreateHBitmap(nullptr, w, topDown ? -h : h, bpp, 0, 0);
    if (!layer) {
        return nullptr;
    }
    const QImage::Format format =
        bpp == 32 ? QImage::Format_ARGB32 : (bpp == 24 ? QImage::Format_BGR888 : QImage::Format_RGB555);
    // The view wraps the layer's own memory without copying, so whatever is painted on it lands in
    // the returned bitmap.
    QImage view(static_cast<uchar*>(HBitmapBits(layer)), w, h, HBitmapStride(layer), format);
    // The layer is filled before drawing so that transparent parts of the picture blend with the
    // background. The background's own alpha is ignored: 0x00336699 fills as opaque 0xFF336699.
    view.fill(QColor::fromRgb(0xFF000000u | (background & 0x00FFFFFFu)));
    QPainter painter(&view);
    painter.drawImage(0, 0, source->image);
    return layer;
}

BOOL Gdiplus_GetBitmapBuffer(GpBitmap* bitmap, const RECT* rect, int pixelFormat, void* destination,
                             int destinationStride) {
    if (!bitmap) {
        return 0;
    }
    RECT area{};
    const auto format = imaging::QtFormatOf(pixelFormat);
    // An unknown pixel format leaves the optional empty. It then compares unequal to both indexed
    // formats and is refused by the !format test below, before it is dereferenced.
    const bool indexed = format == QImage::Format_Indexed8 || format == QImage::Format_Mono;
    // Indexed rows only make sense with the bitmap's own palette.
    if (!destination || !format || (indexed && bitmap->image.format() != *format) ||
        !AreaOf(bitmap->image, rect, &area)) {
        bitmap->status = GpInvalidParameter;
        return 0;
    }
    // The area is cut out first, so only the requested pixels go through the conversion. copy()
    // also keeps the palette of an indexed picture.
    QImage locked = bitmap->image.copy(ToQRect(area));
    if (locked.format() != *format) {
        locked = locked.convertToFormat(*format);
    }
    if (locked.isNull()) {
        bitmap->status = GpOutOfMemory;
        return 0;
    }
    // Rows are rounded up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // * 4 = 16 bytes. The caller's buffer must take the padding too, in the last row as well. The
    // 64-bit product cannot overflow for wide pictures.
    const size_t rowBytes =
        size_t((qint64(locked.width()) * imaging::BitsPerPixel(pixelFormat) + 31) / 32 * 4);
    auto* out = static_cast<uchar*>(destination);
    for (int row = 0; row < locked.height(); ++row) {
        // The offset is computed as a signed pointer difference, so a negative stride writes the
        // rows upwards from destination.
        std::memcpy(out + qptrdiff(row) * destinationStride, locked.constScanLine(row), rowBytes);
    }
    return 1;
}

void Gdiplus_SetBitmapAlpha(GpBitmap* bitmap, const RECT* rect, BYTE alpha, BYTE lowest, BYTE highest) {
    RECT area{};
    if (!bitmap || !AreaOf(bitmap->image, rect, &area)) {
        return;
    }
    QImage& image = bitmap->image;
    // 32bppARGB pixels are changed in place. Any other format goes through an ARGB copy and back,
    // and the bitmap is not touched until both conversions have succeeded.
    if (image.format() == QImage::Format_ARGB32) {
        RewriteAlpha(image, ToQRect(area), alpha, lowest, highest);
        return;
    }
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull()) {
        bitmap->status = GpOutOfMemory;
        return;
    }
    RewriteAlpha(argb, ToQRect(area), alpha, lowest, highest);
    const QImage back = argb.convertToFormat(image.format());
    if (back.isNull()) {
        bitmap->status = GpOutOfMemory;
        return;
    }
    StoreBack(image, back);
}

HRGN Gdiplus_CreateRgnFromBitmap(GpBitmap* bitmap, BYTE threshold) {
    if (!bitmap) {
        return nullptr;
    }
    const QImage argb = ArgbPixels(bitmap->image);
    if (argb.isNull()) {
        bitmap->status = GpOutOfMemory;
        return nullptr;
    }
    // Each row is split into maximal runs of pixels with alpha at or above the threshold. With
    // threshold 128, alphas 0, 200, 200, 0, 255 give the runs [1, 3) and [4, 5). Threshold 0 takes
    // every pixel, as no alpha is below it.
    RunCollector runs;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        int x = 0;
        while (x < argb.width()) {
            while (x < argb.width() && qAlpha(row[x]) < threshold) {
                ++x;
            }
            const int x0 = x;
            while (x < argb.width() && qAlpha(row[x]) >= threshold) {
                ++x;
            }
            // A row ending in pixels below the threshold leaves x0 at the width, with no run to
            // add.
            if (x > x0) {
                runs.Add(x0, x, y);
            }
        }
    }
    // When no pixel reaches the threshold, the result is an empty region object, not null.
    return imaging::NewRegion(runs.Finish());
}

void GdiBitmap_Delete(HBITMAP bitmap) {
    DeleteHBitmap(bitmap);
}

// Each output pointer is optional; with a null bitmap none of them is written.
BOOL GdiBitmap_GetInfo(HBITMAP bitmap, int* width, int* height, int* bitsPerPixel, int* stride, void** bits) {
    if (!bitmap) {
        return 0;
    }
    if (width) {
        *width = HBitmapWidth(bitmap);
    }
    if (height) {
        *height = HBitmapHeight(bitmap);
    }
    if (bitsPerPixel) {
        *bitsPerPixel = HBitmapBitsPerPixel(bitmap);
    }
    if (stride) {
        *stride = HBitmapStride(bitmap);
    }
    if (bits) {
        *bits = HBitmapBits(bitmap);
    }
    return 1;
}

} // extern "C"
}  // namespace zelk::gdi::inline common
