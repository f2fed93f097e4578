// Fitting a bitmap into a box: the resize and dispose modes, stretching and cutting regions.
#include <gtest/gtest.h>

#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// 200 x 100, each pixel telling its own coordinates.
BitmapPtr Picture200x100() {
    // Coordinates up to 199 and 99 fit in one byte each, so no two pixels share a colour.
    return MakeBitmap(200, 100, Where);
}

struct SizeCase {
    int mode;
    int width; // expected, 0 for null
    int height;
};

TEST(ResizeBitmap, ModesGiveTheirOutputSizesFor200x100IntoA100x100Box) {
    BitmapPtr source = Picture200x100();
    // The width ratio is 100 / 200 = 0.5 and the height ratio 100 / 100 = 1. Fitting inside takes
    // the smaller, 100 x 50; covering takes the larger, 200 x 100. The output may therefore be
    // wider than the box, as nothing is cut off here.
    const SizeCase cases[] = {
        {0, 100, 100}, // stretched, distorted
        {1, 100, 50},  // fit inside
        {2, 200, 100}, // cover
        {3, 100, 50},  // fit width
        {4, 200, 100}, // fit height
        {5, 0, 0},     // unknown mode
        {-1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        BitmapPtr out(Gdiplus_ResizeBitmap(source.get(), 100, 100, c.mode, 0xFFFFFFFF));
        if (c.width == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(GpBitmap_Width(out.get()), c.width);
        EXPECT_EQ(GpBitmap_Height(out.get()), c.height);
        EXPECT_EQ(GpBitmap_PixelFormat(out.get()), GpPixelFormat32bppARGB);
    }
}

TEST(ResizeBitmap, ScalesTheWholePictureAndShowsTheBackgroundThroughTransparency) {
    BitmapPtr source = MakeBitmap(20, 10, [](int x, int) { return x < 10 ? 0x00000000u : 0xFF0000FFu; });
    // The ratios are 40 / 20 = 2 and 40 / 10 = 4; mode 1 takes 2, giving 40 x 20.
    BitmapPtr out(Gdiplus_ResizeBitmap(source.get(), 40, 40, 1, 0xFFFF0000));
    ASSERT_TRUE(out);
    ASSERT_EQ(GpBitmap_Width(out.get()), 40);
    ASSERT_EQ(GpBitmap_Height(out.get()), 20);
    // The colours meet at output column 20. Columns 5 and 35 lie far from it, so smoothing at the
    // seam cannot affect them.
    EXPECT_EQ(GpBitmap_GetPixel(out.get(), 5, 10), 0xFFFF0000u);  // background
    EXPECT_EQ(GpBitmap_GetPixel(out.get(), 35, 10), 0xFF0000FFu); // picture

    // Mode 0 fills the whole 40 x 40, so row 35 exists here, and a background of 0 leaves the
    // clear half transparent.
    BitmapPtr stretched(Gdiplus_ResizeBitmap(source.get(), 40, 40, 0, 0));
    ASSERT_TRUE(stretched);
    EXPECT_EQ(GpBitmap_GetPixel(stretched.get(), 35, 35), 0xFF0000FFu);
    EXPECT_EQ(AlphaOf(GpBitmap_GetPixel(stretched.get(), 5, 35)), 0);
}

TEST(ResizeBitmap, RefusesNullSourceAndEmptyOrHugeBoxes) {
    BitmapPtr source = Picture200x100();
    EXPECT_EQ(Gdiplus_ResizeBitmap(nullptr, 10, 10, 0, 0), nullptr);
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 0, 10, 0, 0), nullptr);
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 10, -1, 1, 0), nullptr);
    // Cover of a 200 x 100 picture into a 1 x 30000 box would be 60000 x 30000.
    EXPECT_EQ(Gdiplus_ResizeBitmap(source.get(), 1, 30000, 2, 0), nullptr);
}

TEST(DisposeBitmapByMode, ModesOf200x100IntoA100x100Box) {
    BitmapPtr source = Picture200x100();
    const ARGB background = 0xFF00FFFFu;
    struct Case {
        // Unlike ResizeBitmap, the modes that fill, tile, centre or stretch return exactly the box
        // size; only mode 1 gives a smaller picture.
        int mode;
        int width, height; // 0: null
    } cases[] = {{0, 100, 100}, {1, 100, 50}, {2, 100, 100}, {3, 100, 100},
                 {4, 100, 100}, {5, 0, 0},    {-2, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        BitmapPtr out(Gdiplus_DisposeBitmapByMode(source.get(), 100, 100, c.mode, background));
        if (c.width == 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(GpBitmap_Width(out.get()), c.width);
        EXPECT_EQ(GpBitmap_Height(out.get()), c.height);
    }
}

TEST(DisposeBitmapByMode, CropAndCentreTakeTheMiddleFromX50) {
    BitmapPtr source = Picture200x100();
    // Crop to fill: the centred 100 x 100 region scaled 1:1.
    BitmapPtr cropped(Gdiplus_DisposeBitmapByMode(source.get(), 100, 100, 0, 0));
    ASSERT_TRUE(cropped);
    // The 100 columns left over are split evenly, 50 on each side, so output column 0 is source
    // column 50 and column 99 is 149.
    EXPECT_EQ(GpBitmap_GetPixel(cropped.get(), 0, 0), Where(50, 0));
    EXPECT_EQ(GpBitmap_GetPixel(cropped.get(), 99, 99), Where(149, 99));

    // Centre at natural size on the background.
    BitmapPtr centred(Gdiplus_DisposeBitmapByMode(source.get(), 100, 100, 3, 0xFF00FFFF));
    ASSERT_TRUE(centred);
    // The same pixels as the crop, since for this box the fill scale is 1; here the picture is
    // placed 50 columns left of the box.
    EXPECT_EQ(GpBitmap_GetPixel(centred.get(), 0, 0), Where(50, 0));
    EXPECT_EQ(GpBitmap_GetPixel(centred.get(), 99, 99), Where(149, 99));

    // A small picture centred in a big box leaves the background around it.
    BitmapPtr small = MakeBitmap(50, 50, Where);
    BitmapPtr padded(Gdiplus_DisposeBitmapByMode(small.get(), 100, 100, 3, 0xFF00FFFF));
    ASSERT_TRUE(padded);
    // The margin is (100 - 50) / 2 = 25, so the picture covers 25 to 74. Columns 24 and 75 are the
    // first ones outside it on either side.
    EXPECT_EQ(GpBitmap_GetPixel(padded.get(), 24, 50), 0xFF00FFFFu);
    EXPECT_EQ(GpBitmap_GetPixel(padded.get(), 25, 25), Where(0, 0));
    EXPECT_EQ(GpBitmap_GetPixel(padded.get(), 74, 74), Where(49, 49));
    EXPECT_EQ(GpBitmap_GetPixel(padded.get(), 75, 50), 0xFF00FFFFu);
}

TEST(DisposeBitmapByMode, TilesRepeatTheSourceAtNaturalSizeCutToTheBox) {
    BitmapPtr source = Picture200x100();
    BitmapPtr corner(Gdiplus_DisposeBitmapByMode(source.get(), 30, 30, 2, 0xFFFFFFFF));
    ASSERT_TRUE(corner);
    EXPECT_EQ(GpBitmap_Width(corner.get()), 30);
    EXPECT_EQ(GpBitmap_Height(corner.get()), 30);
    // Tiling starts at the top left corner and is not centred, so a box smaller than the picture
    // shows its first 30 x 30 pixels.
    EXPECT_EQ(GpBitmap_GetPixel(corner.get(), 0, 0), Where(0, 0));
    EXPECT_EQ(GpBitmap_GetPixel(corner.get(), 29, 29), Where(29, 29));

    BitmapPtr tiled(Gdiplus_DisposeBitmapByMode(source.get(), 250, 150, 2, 0xFFFFFFFF));
    ASSERT_TRUE(tiled);
    // Coordinates wrap at the source size: 210 - 200 = 10 across and 110 - 100 = 10 down, so these
    // three points fall in the right, the lower right and the last corner tile.
    EXPECT_EQ(GpBitmap_GetPixel(tiled.get(), 210, 5), Where(10, 5));
    EXPECT_EQ(GpBitmap_GetPixel(tiled.get(), 210, 110), Where(10, 10));
    EXPECT_EQ(GpBitmap_GetPixel(tiled.get(), 249, 149), Where(49, 49));
}

TEST(DisposeBitmapByMode, FitAndStretchFollowResizeAndStretch) {
    BitmapPtr source = Picture200x100();
    BitmapPtr fitted(Gdiplus_DisposeBitmapByMode(source.get(), 100, 100, 1, 0));
    BitmapPtr resized(Gdiplus_ResizeBitmap(source.get(), 100, 100, 1, 0));
    ASSERT_TRUE(fitted && resized);
    // Samples columns 0, 33, 66 and 99, reaching both edges of the 100 x 50 result.
    for (int x = 0; x < 100; x += 33) {
        EXPECT_EQ(GpBitmap_GetPixel(fitted.get(), x, 20), GpBitmap_GetPixel(resized.get(), x, 20));
    }
    BitmapPtr stretched(Gdiplus_DisposeBitmapByMode(source.get(), 400, 50, 4, 0));
    ASSERT_TRUE(stretched);
    EXPECT_EQ(GpBitmap_Width(stretched.get()), 400);
    EXPECT_EQ(GpBitmap_Height(stretched.get()), 50);
    // The width is doubled, so output column 200 comes from about source column 100; interpolation
    // may shift it by one.
    EXPECT_NEAR(RedOf(GpBitmap_GetPixel(stretched.get(), 200, 25)), 100, 1);

    EXPECT_EQ(Gdiplus_DisposeBitmapByMode(nullptr, 10, 10, 0, 0), nullptr);
    EXPECT_EQ(Gdiplus_DisposeBitmapByMode(source.get(), 0, 10, 0, 0), nullptr);
}

TEST(GetBitmapFromBitmap, ScalesTheRegionToTheOutputSize) {
    BitmapPtr source = Picture200x100();
    // With no output size given, the result has the region's own size, 40 x 10, and pixels are
    // copied without scaling.
    BitmapPtr same(Gdiplus_GetBitmapFromBitmap(source.get(), 20, 30, 40, 10, nullptr));
    ASSERT_TRUE(same);
    EXPECT_EQ(GpBitmap_Width(same.get()), 40);
    EXPECT_EQ(GpBitmap_Height(same.get()), 10);
    EXPECT_EQ(GpBitmap_GetPixel(same.get(), 0, 0), Where(20, 30));
    EXPECT_EQ(GpBitmap_GetPixel(same.get(), 39, 9), Where(59, 39));

    const SIZE twice{80, 20};
    // The right and bottom edges are exclusive: 60 - 20 = 40 columns and 40 - 30 = 10 rows, the
    // same region as above.
    const RECT region{20, 30, 60, 40};
    BitmapPtr doubled(Gdiplus_GetBitmapFromBitmapByRect(source.get(), &region, &twice));
    ASSERT_TRUE(doubled);
    EXPECT_EQ(GpBitmap_Width(doubled.get()), 80);
    EXPECT_EQ(GpBitmap_Height(doubled.get()), 20);
    // Doubled output column 40 is 20 columns into the region, so it shows source column 20 + 20 =
    // 40, give or take the interpolation.
    EXPECT_NEAR(RedOf(GpBitmap_GetPixel(doubled.get(), 40, 10)), 40, 1);

    // A region reaching past the picture leaves the part outside it transparent.
    BitmapPtr edge(Gdiplus_GetBitmapFromBitmap(source.get(), 190, 0, 20, 10, nullptr));
    ASSERT_TRUE(edge);
    // The region spans columns 190 to 209 and the picture ends at 199. Output column 5 is still
    // source column 195, while column 15 would be 205 and has nothing to show.
    EXPECT_EQ(GpBitmap_GetPixel(edge.get(), 5, 5), Where(195, 5));
    EXPECT_EQ(AlphaOf(GpBitmap_GetPixel(edge.get(), 15, 5)), 0);

    EXPECT_EQ(Gdiplus_GetBitmapFromBitmap(nullptr, 0, 0, 5, 5, nullptr), nullptr);
    EXPECT_EQ(Gdiplus_GetBitmapFromBitmap(source.get(), 0, 0, 0, 5, nullptr), nullptr);
    // Here the region comes through a pointer, and a call with neither region nor size gives null
    // instead of taking the whole picture.
    EXPECT_EQ(Gdiplus_GetBitmapFromBitmapByRect(source.get(), nullptr, nullptr), nullptr);
}

} // namespace
