// Pixel access: GDI bitmaps, raw row copies, alpha rewrites and regions from alpha.
#include <gtest/gtest.h>
#include <vector>

#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// Runs the pixel helpers on small bitmaps with known colours and compares the results with values
// that can be worked out by hand. The tests cover layers made from a bitmap, rows copied into a
// caller's buffer, alphas rewritten in place and regions built from alpha. Layers get their own
// deleter here, while bitmaps and regions use the shared owning handles, so a failed assertion
// that leaves a test early still frees them. The region tests share one check that compares region
// and alpha pixel by pixel.
struct HBitmapDeleter {
    void operator()(PixelLayer* layer) const { GdiBitmap_Delete(layer); }
};
using HBitmapPtr = std::unique_ptr<PixelLayer, HBitmapDeleter>;

TEST(GetHBitmap, TransparentAreasShowTheBackground) {
    BitmapPtr source = MakeBitmap(8, 4, [](int x, int) { return x < 4 ? 0x00123456u : 0xFF0000FFu; });
    for (BOOL topDown : {0, 1}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        HBitmapPtr layer(Gdiplus_GetHBitmap(source.get(), 0x00FFFFFF, topDown));
        ASSERT_TRUE(layer);
        int width = 0, height = 0, bpp = 0, stride = 0;
        void* bits = nullptr;
        ASSERT_TRUE(GdiBitmap_GetInfo(layer.get(), &width, &height, &bpp, &stride, &bits));
        EXPECT_EQ(width, 8);
        EXPECT_EQ(height, 4);
        EXPECT_EQ(bpp, 32);
        // The stride is in bytes and the pointer steps in 32-bit words, hence the division by 4.
        // Colours depend on x alone, so the third row in memory gives the same answer whichever
        // way up the layer is stored.
        const auto* row = static_cast<const uint32_t*>(bits) + stride / 4 * 2;
        EXPECT_EQ(row[1], 0xFFFFFFFFu); // white shows through, alpha byte of the colour dropped
        EXPECT_EQ(row[6], 0xFF0000FFu);
    }
    EXPECT_EQ(Gdiplus_GetHBitmap(nullptr, 0, 0), nullptr);
}

TEST(GetHBitmap, KeepsTheBitsPerPixelLayersCanHold) {
    struct Case {
        int pixelFormat;
        int bpp;
    } cases[] = {{GpPixelFormat24bppRGB, 24},
                 {GpPixelFormat16bppRGB565, 16},
                 {GpPixelFormat32bppRGB, 32},
                 // Layers have no palette: indexed pictures get 32 bits so their colours survive.
                 {GpPixelFormat8bppIndexed, 32},
                 {GpPixelFormat1bppIndexed, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixelFormat);
        BitmapPtr source(Gdiplus_CreateBitmap(5, 3, c.pixelFormat));
        HBitmapPtr layer(Gdiplus_GetHBitmap(source.get(), 0xFFFFFFFF, 1));
        ASSERT_TRUE(layer);
        int bpp = 0;
        GdiBitmap_GetInfo(layer.get(), nullptr, nullptr, &bpp, nullptr, nullptr);
        EXPECT_EQ(bpp, c.bpp);
    }
}

TEST(GetBitmapBuffer, CopiesRowsOfTheRectangleInsideTheBitmap) {
    BitmapPtr bitmap = MakeBitmap(10, 6, Where);
    struct Case {
        const char* name;
        RECT rect;
        int width, height; // of the part copied
        int firstX, firstY;
    } cases[] = {
        {"inside", {2, 1, 5, 4}, 3, 3, 2, 1},
        {"past the right and bottom edges", {7, 4, 20, 30}, 3, 2, 7, 4},
        {"starting left of and above the bitmap", {-3, -2, 2, 2}, 2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler value marks words the copy has not touched. The largest case copies 3 x 3 = 9
        // words, so there is room to see an overrun.
        std::vector<uint32_t> out(64, 0xDEADBEEFu);
        const int stride = c.width * 4;
        ASSERT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &c.rect, GpPixelFormat32bppARGB, out.data(), stride),
                  1);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The copied part starts at word 0 even when the rectangle begins outside the
                // bitmap: {-3, -2, 2, 2} leaves 2 x 2 pixels, and out[0] is source pixel (0, 0),
                // with no gap for the part cut off.
                EXPECT_EQ(out[size_t(y * c.width + x)], Where(c.firstX + x, c.firstY + y));
            }
        }
        EXPECT_EQ(out[size_t(c.width * c.height)], 0xDEADBEEFu) << "wrote past width x 4 bytes per row";
    }
}

TEST(GetBitmapBuffer, NegativeStrideFillsBottomUp) {
    BitmapPtr bitmap = MakeBitmap(4, 3, Where);
    std::vector<uint32_t> out(4 * 3, 0);
    const RECT all{0, 0, 4, 3};
    // The pointer names the place of picture row 0, which is the last row of the buffer. Each
    // following row lies 16 bytes, or 4 words, earlier: row 0 at word 8, row 1 at word 4, row 2 at
    // word 0.
    ASSERT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), &all, GpPixelFormat32bppARGB, out.data() + 8, -16), 1);
    EXPECT_EQ(out[8], Where(0, 0));
    EXPECT_EQ(out[4 + 3], Where(3, 1));
    EXPECT_EQ(out[0], Where(0, 2));
}

TEST(GetBitmapBuffer, ConvertsToTheRequestedFormatWithRowsPaddedTo32Bits) {
    BitmapPtr bitmap = MakeBitmap(3, 2, [](int, int) { return 0xFF112233u; });
    std::vector<uint8_t> out(2 * 12, 0xEE);
    // 3 pixels x 3 bytes = 9, padded to 12; only 12-byte rows are written.
    ASSERT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), nullptr, GpPixelFormat24bppRGB, out.data(), 12), 1);
    // 24-bit pixels are stored as blue, green, red, so 0x112233 comes out lowest byte first and
    // the alpha is dropped.
    EXPECT_EQ(out[0], 0x33);
    EXPECT_EQ(out[1], 0x22);
    EXPECT_EQ(out[2], 0x11);
    // The second row begins at byte 12, after the padding; 6 bytes further on is the blue of its
    // third pixel.
    EXPECT_EQ(out[12 + 6], 0x33);
}

TEST(GetBitmapBuffer, FailsCleanlyAndStoresTheStatus) {
    BitmapPtr bitmap = MakeBitmap(4, 4, Where);
    std::vector<uint32_t> out(16);
    const RECT outside{10, 10, 20, 20};
    const RECT all{0, 0, 4, 4};
    struct Case {
        const char* name;
        const RECT* rect;
        int format;
        void* destination;
    } cases[] = {
        {"rectangle outside the bitmap", &outside, GpPixelFormat32bppARGB, out.data()},
        {"null destination", &all, GpPixelFormat32bppARGB, nullptr},
        {"unknown format", &all, 0x1234, out.data()},
        {"indexed rows without the bitmap's palette", &all, GpPixelFormat8bppIndexed, out.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), c.rect, c.format, c.destination, 16), 0);
        // The status is kept with the bitmap, so it is read straight after the call that failed.
        EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpInvalidParameter);
    }
    // Without a bitmap there is no stored status to ask for, so the return value is the whole
    // check.
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(nullptr, &all, GpPixelFormat32bppARGB, out.data(), 16), 0);
}

TEST(SetBitmapAlpha, RewritesOnlyAlphasWithinTheLimitsInsideTheRectangle) {
    // Four colours repeat across the row with alphas 0, 0x40, 0xFF and 0, so each case has pixels
    // both inside and outside its limits.
    const auto picture = [](int x, int) {
        const ARGB colours[] = {0x00123456u, 0x40ABCDEFu, 0xFF000080u, 0x00654321u};
        return colours[x % 4];
    };
    const RECT leftHalf{0, 0, 4, 2};
    // On the 8 x 2 bitmap this leaves columns 6 and 7. Column 6 has alpha 0xFF, within 0x20 to
    // 0xFF, and becomes 0x10; column 7 has alpha 0 and stays.
    const RECT pastEdge{6, -5, 50, 50};
    struct Case {
        const char* name;
        const RECT* rect;
        BYTE alpha, lowest, highest;
        ARGB expected[8]; // row 0
    } cases[] = {
        {"transparent become opaque, colour kept",
         nullptr,
         255,
         0,
         0,
         {0xFF123456u, 0x40ABCDEFu, 0xFF000080u, 0xFF654321u, 0xFF123456u, 0x40ABCDEFu, 0xFF000080u,
          0xFF654321u}},
        {"only inside the rectangle",
         &leftHalf,
         255,
         0,
         0,
         {0xFF123456u, 0x40ABCDEFu, 0xFF000080u, 0xFF654321u, 0x00123456u, 0x40ABCDEFu, 0xFF000080u,
          0x00654321u}},
        {"rectangle past the edge is limited",
         &pastEdge,
         0x10,
         0x20,
         0xFF,
         {0x00123456u, 0x40ABCDEFu, 0xFF000080u, 0x00654321u, 0x00123456u, 0x40ABCDEFu, 0x10000080u,
          0x00654321u}},
        {"both limits included",
         nullptr,
         0x7F,
         0x40,
         0xFF,
         {0x00123456u, 0x7FABCDEFu, 0x7F000080u, 0x00654321u, 0x00123456u, 0x7FABCDEFu, 0x7F000080u,
          0x00654321u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call edits the bitmap in place, so each case needs a fresh one.
        BitmapPtr bitmap = MakeBitmap(8, 2, picture);
        Gdiplus_SetBitmapAlpha(bitmap.get(), c.rect, c.alpha, c.lowest, c.highest);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(GpBitmap_GetPixel(bitmap.get(), x, 0), c.expected[x]) << "x " << x;
        }
    }
    // There is no result to compare: the null bitmap passes if the call simply returns.
    Gdiplus_SetBitmapAlpha(nullptr, nullptr, 0, 0, 255);
}

TEST(SetBitmapAlpha, WritesThroughToWrappedCallerPixels) {
    std::vector<uint32_t> pixels{0x00112233u, 0x80112233u};
    // The bitmap uses the vector's own words, so the vector must outlive it and must not be
    // resized meanwhile. Being declared first, it is destroyed last.
    BitmapPtr wrapped(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 2, 1, 8, GpPixelFormat32bppARGB));
    Gdiplus_SetBitmapAlpha(wrapped.get(), nullptr, 0xFF, 0, 0);
    EXPECT_EQ(pixels[0], 0xFF112233u);
    EXPECT_EQ(pixels[1], 0x80112233u);
}

// Every pixel of the bitmap is in the region exactly when its alpha reaches the threshold.
void ExpectRegionMatchesAlpha(GpBitmap* bitmap, GdiRegion* region, int threshold) {
    for (int y = 0; y < GpBitmap_Height(bitmap); ++y) {
        for (int x = 0; x < GpBitmap_Width(bitmap); ++x) {
            const bool opaque = AlphaOf(GpBitmap_GetPixel(bitmap, x, y)) >= threshold;
            // A fatal assertion ends only this helper, at the first wrong pixel; the calling test
            // carries on.
            ASSERT_EQ(GdiRegion_Contains(region, x, y) != 0, opaque) << x << "," << y;
        }
    }
}

TEST(CreateRgnFromBitmap, CoversThePixelsAtOrAboveTheThreshold) {
    BitmapPtr transparent(Gdiplus_CreateColorBmp(30, 20, 0x00FFFFFF));
    // With alpha 0 everywhere and threshold 1 nothing qualifies, and the result is an empty region
    // rather than null.
    RegionPtr none(Gdiplus_CreateRgnFromBitmap(transparent.get(), 1));
    ASSERT_TRUE(none);
    EXPECT_TRUE(GdiRegion_IsEmpty(none.get()));

    // Threshold 0 accepts even alpha 0, so the region is the full rectangle.
    RegionPtr all(Gdiplus_CreateRgnFromBitmap(transparent.get(), 0));
    RegionPtr rect(GdiRegion_CreateRect(0, 0, 30, 20));
    EXPECT_TRUE(GdiRegion_Equal(all.get(), rect.get()));

    // Each row is shifted by one, so runs start at different columns. At threshold 128 row 0
    // covers x 128 to 255, and row 2 covers 126 to 253, its last two pixels having wrapped to
    // alpha 0 and 1.
    BitmapPtr ramp = MakeBitmap(256, 3, [](int x, int y) { return ARGB((x + y) & 0xFF) << 24; });
    for (int threshold : {1, 128, 255}) {
        SCOPED_TRACE(threshold);
        RegionPtr region(Gdiplus_CreateRgnFromBitmap(ramp.get(), BYTE(threshold)));
        ExpectRegionMatchesAlpha(ramp.get(), region.get(), threshold);
    }
    EXPECT_EQ(Gdiplus_CreateRgnFromBitmap(nullptr, 1), nullptr);
}

TEST(CreateRgnFromBitmap, MoreThan2000RunsGiveTheSameRegionAsOnePass) {
    // A checkerboard of single pixels: 120 x 120 / 2 = 7200 runs, united in several parts.
    BitmapPtr board = MakeBitmap(120, 120, [](int x, int y) { return (x + y) % 2 ? 0xFF000000u : 0u; });
    RegionPtr region(Gdiplus_CreateRgnFromBitmap(board.get(), 255));
    ASSERT_TRUE(region);
    ExpectRegionMatchesAlpha(board.get(), region.get(), 255);
    RECT box{};
    ASSERT_TRUE(GdiRegion_GetBox(region.get(), &box));
    // Pixel (0, 0) is transparent, yet the box starts there because (1, 0) touches the top edge
    // and (0, 1) the left.
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 120);
    EXPECT_EQ(box.bottom, 120);
    // A null buffer of size 0 asks for the count alone. Single pixels meet only at corners, so no
    // two merge and all 7200 remain.
    EXPECT_EQ(GdiRegion_GetRects(region.get(), nullptr, 0), 7200);
}

} // namespace
