#pragma once
// Small fixtures for the image helper tests: owning handles and pictures whose pixels tell where
// they came from.
#include <functional>
#include <memory>

#include "imaging/GdiplusHelpers.h"

namespace imaging_test {

struct BitmapDeleter {
    void operator()(GpBitmap* bitmap) const { Gdiplus_DeleteBitmap(bitmap); }
};
using BitmapPtr = std::unique_ptr<GpBitmap, BitmapDeleter>;

struct GraphicsDeleter {
    void operator()(GpGraphics* graphics) const { GpGraphics_Delete(graphics); }
};
using GraphicsPtr = std::unique_ptr<GpGraphics, GraphicsDeleter>;

struct RegionDeleter {
    void operator()(GdiRegion* region) const { GdiRegion_Delete(region); }
};
using RegionPtr = std::unique_ptr<GdiRegion, RegionDeleter>;

// A width x height 32bppARGB bitmap whose pixel (x, y) is colour(x, y).
inline BitmapPtr MakeBitmap(int width, int height, const std::function<ARGB(int, int)>& colour) {
    std::unique_ptr<ARGB[]> pixels(new ARGB[size_t(width) * size_t(height)]);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[size_t(y) * size_t(width) + size_t(x)] = colour(x, y);
        }
    }
    // Built through the public interface: wrap the words and copy them into an owned bitmap.
    BitmapPtr wrapped(
        Gdiplus_LoadBitmapFromImageBits(pixels.get(), width, height, width * 4, GpPixelFormat32bppARGB));
    return BitmapPtr(Gdiplus_CopyBitmap(wrapped.get()));
}

// Opaque pixel whose red byte is x and green byte is y: shows which source pixel landed where.
inline ARGB Where(int x, int y) {
    return 0xFF000000u | (ARGB(x & 0xFF) << 16) | (ARGB(y & 0xFF) << 8);
}
inline int RedOf(ARGB p) {
    return int((p >> 16) & 0xFF);
}
inline int GreenOf(ARGB p) {
    return int((p >> 8) & 0xFF);
}
inline int AlphaOf(ARGB p) {
    return int(p >> 24);
}

} // namespace imaging_test
