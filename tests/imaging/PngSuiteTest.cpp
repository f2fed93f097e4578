// Every PngSuite picture through the file and memory loaders, checked against libpng's own decode;
// every corrupt one (names starting with x) refused.
#include <csetjmp>
#include <cstdio>
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// Uses libpng as the reference for the bitmap loaders. The directory listing is split by the first
// letter of each name: valid pictures are decoded by libpng, loaded from the file and from its
// bytes in memory, and compared by size and then by pixel, while corrupt ones must give null from
// both loaders. Unreadable directories and files show up as empty results, so the tests also check
// counts and byte sizes to keep an absent suite from passing.
const std::string kSuite = std::string(ZELK_TESTDATA_DIR) + "/pngsuite";

std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kSuite.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test comes first because size() is unsigned: for a shorter name, size() -
            // 4 would wrap to a huge position.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps runs and their failure output comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[4096];
        size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        std::fclose(f);
    }
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return bytes;
}

struct Decoded {
    int width = 0;
    int height = 0;
    bool sixteenBit = false;
    std::vector<uint32_t> argb; // 0xAARRGGBB, no gamma applied
};

// libpng's decode to 8-bit B, G, R, A bytes, the alpha from the alpha channel or tRNS chunk.
bool DecodeWithLibpng(const std::string& path, Decoded* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // libpng reports a fatal error by jumping back here with a nonzero value, so this branch does
    // the cleanup for the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = int(png_get_image_width(png, info));
    out->height = int(png_get_image_height(png, info));
    // Read before png_read_update_info, which changes the info to describe the converted 8-bit
    // rows.
    out->sixteenBit = png_get_bit_depth(png, info) == 16;
    // These requests must all precede png_read_update_info. Together they bring every colour type
    // to four bytes per pixel: palettes, low depths and tRNS are expanded, 16 bits scaled to 8,
    // grey spread to three channels, and 0xFF added where there is no alpha.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->argb.assign(size_t(out->width) * size_t(out->height), 0);
    for (int y = 0; y < out->height; ++y) {
        // The row pointers point into argb, so it must keep its size until the image is read.
        rows.push_back(reinterpret_cast<png_bytep>(out->argb.data() + size_t(y) * size_t(out->width)));
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// The pixels agree; colour under full transparency does not count, 16-bit samples may round apart.
void ExpectSamePixels(GpBitmap* bitmap, const Decoded& want) {
    std::vector<uint32_t> got(want.argb.size());
    ASSERT_EQ(Gdiplus_GetBitmapBuffer(bitmap, nullptr, GpPixelFormat32bppARGB, got.data(), want.width * 4),
              1);
    const int tolerance = want.sixteenBit ? 1 : 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const uint32_t a = got[i];
        const uint32_t b = want.argb[i];
        const int shifts[] = {24, 16, 8, 0};
        for (int shift : shifts) {
            // Alpha is compared first, so a pixel reaching this skip already has a matching alpha.
            // For example 0x00FFFFFF and 0x00000000 count as equal.
            if (shift != 24 && (b >> 24) == 0) {
                continue;
            }
            // Both channels become int before the subtraction, so a negative difference does not
            // wrap.
            const int diff = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            ASSERT_LE(std::abs(diff), tolerance)
                << "pixel " << i % size_t(want.width) << "," << i / size_t(want.width) << std::hex << " got "
                << a << " want " << b;
        }
    }
}

TEST(PngSuite, EveryValidPictureLoadsWithItsSizeAndPixels) {
    const auto names = SuiteFiles();
    ASSERT_GT(names.size(), 150u) << "PngSuite not found in " << kSuite;
    int checked = 0;
    for (const auto& name : names) {
        if (name[0] == 'x') {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string path = kSuite + "/" + name;
        Decoded want;
        ASSERT_TRUE(DecodeWithLibpng(path, &want));
        BitmapPtr fromFile(Gdiplus_LoadBitmapFromFileA(path.c_str()));
        const auto bytes = ReadFile(path);
        BitmapPtr fromData(Gdiplus_LoadBitmapFromData(bytes.data(), bytes.size()));
        for (GpBitmap* bitmap : {fromFile.get(), fromData.get()}) {
            ASSERT_NE(bitmap, nullptr);
            // The sizes must match before the pixels are compared, because the buffer there is
            // sized from the libpng picture.
            ASSERT_EQ(GpBitmap_Width(bitmap), want.width);
            ASSERT_EQ(GpBitmap_Height(bitmap), want.height);
            ExpectSamePixels(bitmap, want);
        }
        ++checked;
    }
    EXPECT_GT(checked, 140);
}

TEST(PngSuite, EveryCorruptPictureIsRefused) {
    int checked = 0;
    for (const auto& name : SuiteFiles()) {
        if (name[0] != 'x') {
            continue;
        }
        SCOPED_TRACE(name);
        const std::string path = kSuite + "/" + name;
        EXPECT_EQ(Gdiplus_LoadBitmapFromFileA(path.c_str()), nullptr);
        const auto bytes = ReadFile(path);
        // Makes sure the null expected below is an answer to real file contents and not to an
        // empty buffer.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Gdiplus_LoadBitmapFromData(bytes.data(), bytes.size()), nullptr);
        ++checked;
    }
    // An exact count also fails when the directory is missing, where the loop would run zero
    // times.
    EXPECT_EQ(checked, 14);
}

} // namespace
