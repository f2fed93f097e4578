// Stretching, fitting, tiling and cutting bitmaps into new 32bppARGB bitmaps.
#include <algorithm>
#include <cmath>

#include "BitmapObject.h"
#include "Paint.h"

namespace {

// trunc(value) as a bitmap side, or -1 when it is out of the range a bitmap can have.
int SideOf(double value) {
    // The range is checked on the truncated double, before the cast, so a huge value cannot
    // overflow int. 1.9 gives 1, 0.9 gives -1, and NaN fails both comparisons and gives -1 too.
    const double cut = std::trunc(value);
    return cut >= 1 && cut <= imaging::kMaxSide ? int(cut) : -1;
}

// Scale of the fitting modes 1..4 of Gdiplus_ResizeBitmap; nothing for another mode.
std::optional<double> FitScale(int mode, double rx, double ry) {
    // rx and ry are box side over picture side. A 200 x 100 picture in a 100 x 100 box has rx 0.5
    // and ry 1: mode 1 yields 100 x 50, mode 2 yields 200 x 100.
    switch (mode) {
    case 1: // fit inside
        return std::min(rx, ry);
    case 2: // cover
        return std::max(rx, ry);
    case 3: // fit width
        return rx;
    case 4: // fit height
        return ry;
    default:
        return std::nullopt;
    }
}

GpBitmap* Tiled(const GpBitmap* source, int width, int height) {
    GpBitmap* out = imaging::NewArgbBitmap(width, height);
    if (!out) {
        return nullptr;
    }
    const int w = source->image.width();
    const int h = source->image.height();
    // Copies at natural size from (0, 0); the last column and row are cut to the box.
    for (int y = 0; y < height; y += h) {
        for (int x = 0; x < width; x += w) {
            // CopyPixels replaces pixels instead of blending, so the tiles keep the source's
            // alpha. For a 250 pixel wide box and 100 pixel tiles, the last copy is min(100, 50) =
            // 50 wide.
            imaging::CopyPixels(out->image, QPoint(x, y), source->image,
                                QRect(0, 0, std::min(w, width - x), std::min(h, height - y)));
        }
    }
    return out;
}

GpBitmap* Centred(const GpBitmap* source, int width, int height, ARGB background) {
    GpBitmap* out = imaging::NewArgbBitmap(width, height, background);
    if (!out) {
        return nullptr;
    }
    const int w = source->image.width();
    const int h = source->image.height();
    // Each axis is handled on its own. For a box 200 wide, a 300 wide source shows its middle 200
    // columns from sx = 50, and a 100 wide one lands at x = 50. Both rectangles are cw x ch, so
    // nothing is scaled.
    const int cw = std::min(w, width);
    const int ch = std::min(h, height);
    const int sx = w > width ? (w - width) / 2 : 0;
    const int sy = h > height ? (h - height) / 2 : 0;
    imaging::DrawPartOnto(out->image, QRectF((width - cw) / 2, (height - ch) / 2, cw, ch), source->image,
                          QRectF(sx, sy, cw, ch));
    return out;
}

GpBitmap* CroppedToFill(const GpBitmap* source, int width, int height) {
    const int w = source->image.width();
    const int h = source->image.height();
    // r is the number of source pixels per output pixel; the smaller ratio keeps the cut inside
    // the source. For 400 x 300 into 100 x 100, r = min(4, 3) = 3, and the cut is 300 x 300 at
    // (50, 0).
    const double r = std::min(double(w) / width, double(h) / height);
    const int cw = int(std::trunc(width * r));
    const int ch = int(std::trunc(height * r));
    const SIZE output{width, height};
    return Gdiplus_GetBitmapFromBitmap(source, (w - cw) / 2, (h - ch) / 2, cw, ch, &output);
}

} // namespace

namespace zelk::gdi::inline common {
extern "C" {

GpBitmap* Gdiplus_StretchBitmap(const GpBitmap* source, int width, int height) {
    if (!source || width <= 0 || height <= 0) {
        return nullptr;
    }
    GpBitmap* out = imaging::NewArgbBitmap(width, height);
    if (out) {
        imaging::DrawPartOnto(out->image, QRectF(0, 0, width, height), source->image,
                              QRectF(imaging::Bounds(source->image)));
    }
    return out;
}

GpBitmap* Gdiplus_ResizeBitmap(const GpBitmap* source, int width, int height, int mode, ARGB background) {
    if (!source || width <= 0 || height <= 0) {
        return nullptr;
    }
    const int w = source->image.width();
    const int h = source->image.height();
    int ow = width;
    int oh = height;
    double ox = 0;
    double oy = 0;
    // Mode 0 keeps the box as output size and the source offset at 0. The other modes derive the
    // output from the picture's proportions, so it can be smaller than the box or, when covering,
    // larger.
    if (mode != 0) { // 0 stretches to the box
        const auto r = FitScale(mode, double(width) / w, double(height) / h);
        if (!r) {
            return nullptr;
        }
        // Example: 1600 x 107 in a 100 x 100 box with mode 1 has r = 1/16. The width is 100 and
        // the height 6.6875 truncates to 6, which stands for 96 source rows; oy = trunc((107 - 96)
        // * 0.5) = 5.
        ow = SideOf(w * *r);
        oh = SideOf(h * *r);
        // An extreme ratio can shrink one side below a pixel: 1000 x 1 fitted into 100 x 100 would
        // be 0.1 high, and the call gives null.
        if (ow < 0 || oh < 0) {
            return nullptr;
        }
        // Centres what the truncation of the output size cut off.
        ox = std::trunc((w - ow / *r) * 0.5);
        oy = std::trunc((h - oh / *r) * 0.5);
    }
    GpBitmap* out = Gdiplus_CreateColorBmp(ow, oh, background);
    if (!out) {
        return nullptr;
    }
    imaging::DrawPartOnto(out->image, QRectF(0, 0, ow, oh), source->image, QRectF(ox, oy, w, h));
    return out;
}

GpBitmap* Gdiplus_DisposeBitmapByMode(const GpBitmap* source, int width, int height, int mode,
                                      ARGB background) {
    if (!source || width <= 0 || height <= 0) {
        return nullptr;
    }
    // Only the fit and centre modes use the background. Fit returns a bitmap in the picture's
    // proportions; the other modes return the full width x height.
    switch (mode) {
    case GpModeFillOrCrop:
        return CroppedToFill(source, width, height);
    case GpModeFit:
        // GpModeFit is passed on as the mode number of Gdiplus_ResizeBitmap, so its value has to
        // stay in step with the cases of FitScale.
        return Gdiplus_ResizeBitmap(source, width, height, GpModeFit, background);
    case GpModeCoverOrTile:
        return Tiled(source, width, height);
    case GpModeCentre:
        return Centred(source, width, height, background);
    case GpModeStretch:
        return Gdiplus_StretchBitmap(source, width, height);
    default:
        return nullptr;
    }
}

GpBitmap* Gdiplus_GetBitmapFromBitmap(const GpBitmap* source, int x, int y, int width, int height,
                                      const SIZE* outputSize) {
    if (!source) {
        return nullptr;
    }
    // Without an output size the part is copied at its own size; with one it is scaled to that
    // size, which is how CroppedToFill cuts and scales in a single draw.
    const SIZE size = outputSize ? *outputSize : SIZE{width, height};
    GpBitmap* out = imaging::NewArgbBitmap(size.cx, size.cy);
    if (!out) {
        return nullptr;
    }
    imaging::DrawPartOnto(out->image, QRectF(0, 0, size.cx, size.cy), source->image,
                          QRectF(x, y, width, height));
    return out;
}

GpBitmap* Gdiplus_GetBitmapFromBitmapByRect(const GpBitmap* source, const RECT* region,
                                            const SIZE* outputSize) {
    if (!source || !region) {
        return nullptr;
    }
    // right and bottom are exclusive, so plain differences give the size: left 10 and right 30
    // make 20 columns.
    return Gdiplus_GetBitmapFromBitmap(source, region->left, region->top, region->right - region->left,
                                       region->bottom - region->top, outputSize);
}

} // extern "C"
}  // namespace zelk::gdi::inline common
