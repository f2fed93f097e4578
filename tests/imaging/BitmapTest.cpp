// Bitmap objects: creation in each pixel format, copies, format changes, wrapped caller pixels and
// the read-and-clear status rules.
#include <gtest/gtest.h>
#include <vector>

#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// A pixel format and whether creation takes it; a refused format must yield a null bitmap.
struct FormatCase {
    const char* name;
    int pixelFormat;
    bool accepted;
};

TEST(CreateBitmap, MakesZeroedBitmapsOfEverySupportedFormatAndRefusesOthers) {
    const FormatCase cases[] = {
        {"1 bpp indexed", GpPixelFormat1bppIndexed, true},
        {"8 bpp indexed", GpPixelFormat8bppIndexed, true},
        {"16 bpp grey", GpPixelFormat16bppGrayScale, true},
        {"16 bpp 555", GpPixelFormat16bppRGB555, true},
        {"16 bpp 565", GpPixelFormat16bppRGB565, true},
        {"24 bpp", GpPixelFormat24bppRGB, true},
        {"32 bpp RGB", GpPixelFormat32bppRGB, true},
        {"32 bpp ARGB", GpPixelFormat32bppARGB, true},
        {"32 bpp premultiplied", GpPixelFormat32bppPARGB, true},
        {"4 bpp indexed", 0x00030402, false},
        {"48 bpp", 0x0010300C, false},
        {"zero", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of 7 pixels do not fill whole bytes at 1 bpp and take 21 bytes at 24 bpp, so row
        // padding matters. Pixel (6, 4), read below, is the last one. Its alpha is masked off
        // because formats without alpha read back as opaque.
        BitmapPtr bitmap(Gdiplus_CreateBitmap(7, 5, c.pixelFormat));
        ASSERT_EQ(bitmap != nullptr, c.accepted);
        // A refused format has nothing more to check.
        if (!bitmap) {
            continue;
        }
        EXPECT_EQ(GpBitmap_Width(bitmap.get()), 7);
        EXPECT_EQ(GpBitmap_Height(bitmap.get()), 5);
        EXPECT_EQ(GpBitmap_PixelFormat(bitmap.get()), c.pixelFormat);
        // Zeroed pixels: black, and transparent where the format has alpha.
        EXPECT_EQ(GpBitmap_GetPixel(bitmap.get(), 6, 4) & 0x00FFFFFFu, 0u);
    }
}

TEST(CreateBitmap, RefusesEmptyNegativeAndHugeSizes) {
    // The last two entries are too large in different ways: 40000 x 1 has one very long side but
    // few pixels, while 20000 x 20000 would need 1.6 GB at four bytes a pixel.
    const int sizes[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {40000, 1}, {20000, 20000}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << " x " << s[1]);
        EXPECT_EQ(Gdiplus_CreateBitmap(s[0], s[1], GpPixelFormat32bppARGB), nullptr);
        EXPECT_EQ(Gdiplus_CreateColorBmp(s[0], s[1], 0xFFFFFFFF), nullptr);
        // The source is valid, so a refusal to stretch can come only from the target size.
        BitmapPtr source(Gdiplus_CreateColorBmp(4, 4, 0xFF00FF00));
        EXPECT_EQ(Gdiplus_StretchBitmap(source.get(), s[0], s[1]), nullptr);
    }
}

TEST(CreateColorBmp, FillsTheWholeAreaWithTheColour) {
    // Four different channel bytes with a half-transparent alpha: swapped channels or colour
    // scaled by alpha would change the value read back.
    BitmapPtr bitmap(Gdiplus_CreateColorBmp(3, 2, 0x80123456));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(GpBitmap_PixelFormat(bitmap.get()), GpPixelFormat32bppARGB);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(GpBitmap_GetPixel(bitmap.get(), x, y), 0x80123456u);
        }
    }
}

// Reading the status also resets it, so a caller that needs the result twice has to keep it; a
// second read reports success.
TEST(BitmapStatus, OkAndLastErrorReadAndClear) {
    BitmapPtr bitmap(Gdiplus_CreateColorBmp(2, 2, 0));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 1);

    // A failed pixel copy stores its status: BitmapOK reports it once and clears it.
    EXPECT_EQ(Gdiplus_GetBitmapBuffer(bitmap.get(), nullptr, GpPixelFormat32bppARGB, nullptr, 8), 0);
    // The failed copy above left its status in the bitmap. This read returns and clears it, so the
    // same call on the next line reports success.
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 0);
    EXPECT_EQ(Gdiplus_BitmapOK(bitmap.get()), 1);

    // BitmapLastError after a failed save returns the failure, then success.
    EXPECT_EQ(Gdiplus_SaveBitmapToFileW(bitmap.get(), L"/nonexistent-folder/out.png"), 0);
    // The save failure is stored in the bitmap, and the first read takes it away just as BitmapOK
    // does.
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpWin32Error);
    EXPECT_EQ(Gdiplus_BitmapLastError(bitmap.get()), GpOk);

    // Without a bitmap there is no stored status: one call answers 0, the other a generic error,
    // and deleting null does nothing.
    EXPECT_EQ(Gdiplus_BitmapOK(nullptr), 0);
    EXPECT_EQ(Gdiplus_BitmapLastError(nullptr), GpGenericError);
    Gdiplus_DeleteBitmap(nullptr);
}

TEST(CopyBitmap, KeepsFormatPixelsAndPaletteOfIndexedBitmaps) {
    // A palette picture: drawing it onto a new indexed bitmap is impossible, so copies must be
    // made from the pixels themselves.
    std::vector<uint32_t> words(16 * 4, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The indexes run 0, 16, 32 up to 15 * 16 = 240, the same in each row.
            bytes[y * 16 + x] = uint8_t(x * 16);
        }
    }
    BitmapPtr indexed(Gdiplus_LoadBitmapFromImageBits(words.data(), 16, 4, 16, GpPixelFormat8bppIndexed));
    ASSERT_TRUE(indexed);
    BitmapPtr copy(Gdiplus_CopyBitmap(indexed.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(GpBitmap_PixelFormat(copy.get()), GpPixelFormat8bppIndexed);
    for (int x = 0; x < 16; ++x) {
        // Compares colours after the palette lookup, so a copy with the right indexes but another
        // palette would fail.
        EXPECT_EQ(GpBitmap_GetPixel(copy.get(), x, 2), GpBitmap_GetPixel(indexed.get(), x, 2));
    }
    // Index 240 is 0xF0 and reads as the grey F0F0F0, so the wrapped 8 bpp pixels are seen through
    // a grey ramp.
    EXPECT_EQ(GpBitmap_GetPixel(copy.get(), 15, 0), 0xFFF0F0F0u);
    EXPECT_EQ(Gdiplus_CopyBitmap(nullptr), nullptr);
}

TEST(LoadBitmapFromImageBits, WrapsTheCallersPixelsWithoutCopying) {
    // The wrapper refers to this memory, so the vector must outlive it. Declared first, it is
    // destroyed last.
    std::vector<uint32_t> pixels(4 * 3, 0xFF0000FFu);
    BitmapPtr wrapped(Gdiplus_LoadBitmapFromImageBits(pixels.data(), 4, 3, 16, GpPixelFormat32bppARGB));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(GpBitmap_GetPixel(wrapped.get(), 1, 1), 0xFF0000FFu);
    // Row 1, column 1 of a 4-pixel row is element 5. The change must show through the wrapper
    // without another call.
    pixels[1 * 4 + 1] = 0xFF00FF00u;
    EXPECT_EQ(GpBitmap_GetPixel(wrapped.get(), 1, 1), 0xFF00FF00u);

    // A copy owns its pixels: it no longer follows the caller's memory.
    BitmapPtr copy(Gdiplus_CopyBitmap(wrapped.get()));
    pixels[1 * 4 + 1] = 0xFFFF0000u;
    EXPECT_EQ(GpBitmap_GetPixel(copy.get(), 1, 1), 0xFF00FF00u);
}

// Bottom-up memory (a negative stride): bits is the top row, each next row one stride lower.
TEST(LoadBitmapFromImageBits, NegativeStrideReadsRowsUpwardsInMemory) {
    struct Case {
        const char* name;
        int format;
        int stride; // bytes per row in memory, padding included
    } cases[] = {
        {"32 bpp, tight rows", GpPixelFormat32bppARGB, 12},
        {"32 bpp, padded rows", GpPixelFormat32bppARGB, 20},
        {"24 bpp", GpPixelFormat24bppRGB, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kWidth = 3;
        constexpr int kHeight = 4;
        const int bytesPerPixel = c.format == GpPixelFormat24bppRGB ? 3 : 4;
        // One word per four bytes of memory: 20-byte rows give 20 * 4 / 4 = 20 words. At 24 bpp a
        // row holds 3 * 3 = 9 bytes of pixels, padded to 12.
        std::vector<uint32_t> words(std::size_t(c.stride * kHeight / 4), 0);
        auto* memory = reinterpret_cast<uint8_t*>(words.data());
        // Memory row r holds image row kHeight - 1 - r; pixel (x, y) is blue x * 40, green y * 50.
        for (int y = 0; y < kHeight; ++y) {
            // Image row 0 goes to the last memory row and row 3 to the first.
            uint8_t* row = memory + (kHeight - 1 - y) * c.stride;
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* pixel = row + x * bytesPerPixel;
                // Bytes lie in memory as blue, green, red and then alpha, the little-endian order
                // of an ARGB word.
                pixel[0] = uint8_t(x * 40);
                pixel[1] = uint8_t(y * 50);
                pixel[2] = 0x11;
                // At 24 bpp there is no alpha byte, and writing one would spill into the next
                // pixel. Such pixels read back opaque, so both formats share the expected value
                // below.
                if (bytesPerPixel == 4) {
                    pixel[3] = 0xFF;
                }
            }
        }
        // The start of the last memory row, for example byte 3 * 20 = 60 with padded rows. From
        // there the negative stride steps back to byte 0 for the bottom image row.
        uint8_t* top = memory + (kHeight - 1) * c.stride;
        BitmapPtr bitmap(Gdiplus_LoadBitmapFromImageBits(top, kWidth, kHeight, -c.stride, c.format));
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(GpBitmap_Width(bitmap.get()), kWidth);
        EXPECT_EQ(GpBitmap_Height(bitmap.get()), kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // Green encodes the row and blue the column, so a flipped or shifted row is
                // visible. Pixel (2, 3) has green 150 and blue 80, giving 0xFF119650.
                EXPECT_EQ(GpBitmap_GetPixel(bitmap.get(), x, y),
                          0xFF110000u | uint32_t(y * 50) << 8 | uint32_t(x * 40))
                    << x << "," << y;
            }
        }
    }
}

TEST(LoadBitmapFromImageBits, RefusesBadArguments) {
    // 256 bytes are more than any case here describes, so apart from the null entry a refusal must
    // come from the numbers and not from missing memory.
    std::vector<uint32_t> pixels(64, 0);
    struct Case {
        const char* name;
        void* bits;
        // Rows of four 32-bit pixels need 16 bytes, so a stride of 12 is too short in either
        // direction. A stride of 10 would hold three 24-bit pixels, 9 bytes, but is no multiple of
        // four.
        int width, height, stride, format;
    } cases[] = {
        {"null memory", nullptr, 4, 4, 16, GpPixelFormat32bppARGB},
        {"zero width", pixels.data(), 0, 4, 16, GpPixelFormat32bppARGB},
        {"zero height", pixels.data(), 4, 0, 16, GpPixelFormat32bppARGB},
        {"zero stride", pixels.data(), 4, 4, 0, GpPixelFormat32bppARGB},
        {"negative size", pixels.data(), -4, 4, 16, GpPixelFormat32bppARGB},
        {"negative stride shorter than a row", pixels.data() + 12, 4, 4, -12, GpPixelFormat32bppARGB},
        {"stride shorter than a row", pixels.data(), 4, 4, 12, GpPixelFormat32bppARGB},
        {"stride not whole words", pixels.data(), 3, 4, 10, GpPixelFormat24bppRGB},
        {"unknown format", pixels.data(), 4, 4, 16, 0x12345678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gdiplus_LoadBitmapFromImageBits(c.bits, c.width, c.height, c.stride, c.format), nullptr);
    }
}

TEST(ModifyBitmapFormat, ConvertsAsIfDrawnOntoANewBitmapOfThatFormat) {
    // Half-transparent red, fully transparent green, opaque blue.
    BitmapPtr source = MakeBitmap(3, 1, [](int x, int) {
        // Indexed by x, so the bitmap must stay three pixels wide.
        const ARGB colours[] = {0x80FF0000u, 0x0000FF00u, 0xFF0000FFu};
        return colours[x];
    });
    ASSERT_TRUE(source);

    BitmapPtr rgb(Gdiplus_ModifyBitmapFormat(source.get(), GpPixelFormat32bppRGB));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(GpBitmap_PixelFormat(rgb.get()), GpPixelFormat32bppRGB);
    // Composited over the black of a zeroed bitmap.
    EXPECT_NEAR(RedOf(GpBitmap_GetPixel(rgb.get(), 0, 0)), 128, 1);
    // Fully transparent green adds nothing to the black beneath, and the format without alpha
    // reads back as opaque. The half-transparent red above may be off by one from rounding: 255 *
    // 128 / 255 is 128.
    EXPECT_EQ(GpBitmap_GetPixel(rgb.get(), 1, 0), 0xFF000000u);
    EXPECT_EQ(GpBitmap_GetPixel(rgb.get(), 2, 0), 0xFF0000FFu);

    BitmapPtr indexed(Gdiplus_ModifyBitmapFormat(source.get(), GpPixelFormat8bppIndexed));
    ASSERT_TRUE(indexed);
    EXPECT_EQ(GpBitmap_PixelFormat(indexed.get()), GpPixelFormat8bppIndexed);
    // Only the opaque blue is compared, a colour the palette has to give back exactly.
    EXPECT_EQ(GpBitmap_GetPixel(indexed.get(), 2, 0), 0xFF0000FFu);

    // Asking for the format the bitmap already has must keep its alpha, not blend it over black.
    BitmapPtr same(Gdiplus_ModifyBitmapFormat(source.get(), GpPixelFormat32bppARGB));
    ASSERT_TRUE(same);
    EXPECT_EQ(GpBitmap_GetPixel(same.get(), 0, 0), 0x80FF0000u);

    // A format that creation refuses is refused here too, and so is a null source.
    EXPECT_EQ(Gdiplus_ModifyBitmapFormat(source.get(), 0x00030402), nullptr);
    EXPECT_EQ(Gdiplus_ModifyBitmapFormat(nullptr, GpPixelFormat32bppARGB), nullptr);
}

} // namespace
