/*
 * Builds small GIFs in memory with giflib's encoder and checks what the decoder makes of them.
 * MakeGif writes the screen, lets PutFrame add each frame and returns the bytes; a test loads
 * these, steps with DecNextFrame and compares the canvas, which Picture turns into letters. The
 * canvas carries over from one frame to the next, so the order of the steps matters. Other tests
 * cover interlacing, refused input and loading from a file.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "common/GifDecoder.h"

namespace {

// Small GIFs written with giflib's encoder, so every fixture says what it holds.
struct FrameSpec {
    int left;
    int top;
    int width;
    int height;
    // Must hold width * height entries, because PutFrame slices rows out of it without a check.
    std::vector<GifPixelType> pixels; // row by row, top-down
    int disposal = DISPOSAL_UNSPECIFIED;
    // In hundredths of a second, as GIF stores it; the decoder reports milliseconds, so 10 here is
    // read back as 100.
    int delayCs = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    bool interlace = false;
};

// Palette indices: 1 red, 2 green, 3 blue, 4 white; 0 and 5..7 other colours.
const GifColorType kPalette[8] = {{0, 0, 0},       {255, 0, 0},  {0, 255, 0},  {0, 0, 255},
                                  {255, 255, 255}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

// Output callback for giflib: UserData is the vector given to EGifOpen, and returning the full
// size reports a complete write.
int WriteToVector(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

// The graphics control extension applies to the image that follows it, so it has to be written
// before the image descriptor. The helper returns void because the ASSERT macros leave it with a
// plain return.
void PutFrame(GifFileType* gif, const FrameSpec& frame) {
    GraphicsControlBlock control{frame.disposal, false, frame.delayCs, frame.transparent};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
    ASSERT_EQ(
        EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlace, nullptr),
        GIF_OK);
    // giflib writes lines in the order they are handed over, so an interlaced frame has to be put
    // in pass order here. For 8 rows that is 0, 4, 2, 6, 1, 3, 5, 7.
    std::vector<int> order;
    if (frame.interlace) {
        const int offsets[] = {0, 4, 2, 1};
        const int jumps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int row = offsets[pass]; row < frame.height; row += jumps[pass]) {
                order.push_back(row);
            }
        }
    } else {
        for (int row = 0; row < frame.height; ++row) {
            order.push_back(row);
        }
    }
    for (int row : order) {
        // Copies one row, since EGifPutLine takes a non-const pointer. With width 2, row 1 is
        // entries 2 and 3.
        std::vector<GifPixelType> line(frame.pixels.begin() + row * frame.width,
                                       frame.pixels.begin() + (row + 1) * frame.width);
        ASSERT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
    }
}

std::vector<std::uint8_t> MakeGif(int width, int height, const std::vector<FrameSpec>& frames) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, &WriteToVector, &error);
    EXPECT_NE(gif, nullptr);
    // A function that returns a value cannot use ASSERT_NE, so a failed open is recorded above and
    // left by hand.
    if (gif == nullptr) {
        return bytes;
    }
    // Selects GIF89a, the version that defines the graphics control extension used by PutFrame.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(8, kPalette);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    // The screen descriptor keeps its own copy of the colour map, so this one can be freed at
    // once.
    GifFreeMapObject(map);
    for (const FrameSpec& frame : frames) {
        PutFrame(gif, frame);
    }
    // Closing writes the trailer and frees the encoder; the bytes are a complete GIF only after
    // this.
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    return bytes;
}

// Four frames over a 4 x 4 canvas whose bottom row the first frame leaves empty.
std::vector<std::uint8_t> DisposalFixture() {
    // Each frame has a different disposal, and a frame's disposal shows only once the next one is
    // drawn. The second frame's last pixel uses its transparent index 7, so the red below it must
    // stay visible.
    return MakeGif(4, 4,
                   {
                       {0, 0, 4, 3, std::vector<GifPixelType>(12, 1), DISPOSE_DO_NOT, 10},
                       {1, 1, 2, 2, {2, 2, 2, 7}, DISPOSE_PREVIOUS, 20, 7},
                       {0, 0, 2, 2, {3, 3, 3, 3}, DISPOSE_BACKGROUND, 0},
                       {3, 3, 1, 1, {4}, DISPOSAL_UNSPECIFIED, 5},
                   });
}

// The canvas as rows of letters: R, G, B, W for the fixture colours, '.' for transparent.
std::string Picture(CGifDecoder& gif) {
    // One 32-bit value per pixel, alpha in the top byte, rows stored top-down without padding.
    // Only an all-zero pixel counts as transparent; opaque black would show as '?', like any other
    // unexpected colour.
    const std::uint32_t* pixels = gif.GetGifFrameBuffer();
    std::string out;
    for (int y = 0; y < gif.GetGifHeight(); ++y) {
        for (int x = 0; x < gif.GetGifWidth(); ++x) {
            switch (pixels[y * gif.GetGifWidth() + x]) {
            case 0x00000000u:
                out += '.';
                break;
            case 0xFFFF0000u:
                out += 'R';
                break;
            case 0xFF00FF00u:
                out += 'G';
                break;
            case 0xFF0000FFu:
                out += 'B';
                break;
            case 0xFFFFFFFFu:
                out += 'W';
                break;
            default:
                out += '?';
                break;
            }
        }
        out += '/';
    }
    return out;
}

} // namespace

TEST(GifDecoder, ComposesFramesWithTheirDisposal) {
    const auto bytes = DisposalFixture();
    CGifDecoder gif;
    ASSERT_EQ(gif.LoadFromMemory(bytes.data(), bytes.size()), 1);
    EXPECT_EQ(gif.IsLoaded(), 1);
    EXPECT_EQ(gif.GetFrameCount(), 4);
    EXPECT_EQ(gif.GetGifWidth(), 4);
    EXPECT_EQ(gif.GetGifHeight(), 4);
    // Loading alone draws nothing: the canvas stays transparent until the first DecNextFrame.
    EXPECT_EQ(Picture(gif), "..../..../..../..../");
    const struct {
        const char* picture;
        int delayMs;
        int nextIndex;
    } steps[] = {
        {"RRRR/RRRR/RRRR/..../", 100, 1}, // first frame, bottom row left transparent
        {"RRRR/RGGR/RGRR/..../", 200, 2}, // index 7 is transparent
        {"BBRR/BBRR/RRRR/..../", 0, 3},   // "previous" restored the red under the green
        {"..RR/..RR/RRRR/...W/", 50, 0},  // "background" cleared the blue
        {"RRRR/RRRR/RRRR/..../", 100, 1}, // the next pass starts on an empty canvas
    };
    // After each step the index names the frame to be drawn next, so it is 0 after the fourth
    // frame, and the fifth step draws the first one again.
    for (const auto& step : steps) {
        ASSERT_EQ(gif.DecNextFrame(false), 1);
        EXPECT_EQ(Picture(gif), step.picture);
        EXPECT_EQ(gif.GetFrameDelayMs(), step.delayMs);
        EXPECT_EQ(gif.GetCurFrameIndex(), step.nextIndex);
    }
}

TEST(GifDecoder, SkipDisposalAndReset) {
    const auto bytes = DisposalFixture();
    CGifDecoder gif;
    ASSERT_EQ(gif.LoadFromMemory(bytes.data(), bytes.size()), 1);
    gif.DecNextFrame(false);
    gif.DecNextFrame(false);
    // Passing true leaves out the disposal of the frame before. Blue covers one of the three green
    // pixels and the other two remain, where the normal step would have restored red.
    ASSERT_EQ(gif.DecNextFrame(true), 1);
    EXPECT_EQ(Picture(gif), "BBRR/BBGR/RGRR/..../"); // the green was not taken away
    // A reset clears the canvas as well as the index, so the next step draws the first frame on an
    // empty picture.
    gif.ResetGifFrameIndex();
    EXPECT_EQ(gif.GetCurFrameIndex(), 0);
    EXPECT_EQ(Picture(gif), "..../..../..../..../");
    gif.DecNextFrame(false);
    EXPECT_EQ(Picture(gif), "RRRR/RRRR/RRRR/..../");
}

TEST(GifDecoder, PutsInterlacedRowsInPlace) {
    // One column of 8 rows, row r in palette colour r; written in the four interlace passes.
    std::vector<GifPixelType> column = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto bytes =
        MakeGif(1, 8, {{0, 0, 1, 8, column, DISPOSAL_UNSPECIFIED, 0, NO_TRANSPARENT_COLOR, true}});
    CGifDecoder gif;
    ASSERT_EQ(gif.LoadFromMemory(bytes.data(), bytes.size()), 1);
    ASSERT_EQ(gif.DecNextFrame(false), 1);
    // Each row has its own colour, so a misplaced row cannot go unnoticed. Row 5 must be
    // 0xFF0A141E, from 10, 20, 30, and row 0 opaque black, not transparent.
    for (int row = 0; row < 8; ++row) {
        const GifColorType& c = kPalette[row];
        EXPECT_EQ(gif.GetGifFrameBuffer()[row], 0xFF000000u | (c.Red << 16) | (c.Green << 8) | c.Blue) << row;
    }
}

TEST(GifDecoder, RefusesBrokenAndAbsurdFiles) {
    const auto good = DisposalFixture();
    const std::vector<std::uint8_t> half(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    // The trailer is the last single byte, so this file lacks nothing but its end mark.
    const std::vector<std::uint8_t> noTrailer(good.begin(), good.end() - 1);
    const std::string text = "GIF89a but not really a picture";
    const std::vector<std::uint8_t> notGif(text.begin(), text.end());
    // Only the width is at fault: 20000 x 16 pixels at 4 bytes are 1,280,000 bytes, far below the
    // size limit.
    const auto huge = MakeGif(20000, 16, {{0, 0, 1, 1, {1}}});
    // The width is exactly the permitted 16384. At 4 bytes per pixel 4096 rows fill 256 MiB, so
    // row 4097 goes over it.
    const auto over256MiB = MakeGif(16384, 4097, {{0, 0, 1, 1, {1}}});
    // No logical screen: the canvas spans the frames, here 13058 x 8195 pixels for two 2 x 2 frames.
    const auto farApart = MakeGif(0, 0, {{1, 8193, 2, 2, {1, 1, 1, 1}}, {13056, 0, 2, 2, {1, 1, 1, 1}}});
    const auto empty = MakeGif(4, 4, {});
    const struct {
        const char* name;
        // A reference, so the vectors above must be named locals that outlive the table.
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {
        {"cut in half", half},
        {"cut before the trailer", noTrailer},
        {"not a GIF", notGif},
        {"canvas wider than 16384", huge},
        {"canvas above 256 MiB", over256MiB},
        {"frames 13000 pixels apart", farApart},
        {"no frame", empty},
    };
    for (const auto& c : cases) {
        CGifDecoder gif;
        // Loads a good picture first, so the checks below can tell a cleared decoder from one that
        // was never filled.
        ASSERT_EQ(gif.LoadFromMemory(good.data(), good.size()), 1);
        // A failed load leaves nothing loaded, not the previous picture.
        EXPECT_EQ(gif.LoadFromMemory(c.bytes.data(), c.bytes.size()), 0) << c.name;
        EXPECT_EQ(gif.IsLoaded(), 0) << c.name;
        EXPECT_EQ(gif.GetGifFrameBuffer(), nullptr) << c.name;
        EXPECT_EQ(gif.DecNextFrame(false), 0) << c.name;
        EXPECT_EQ(gif.GetFrameCount(), 0) << c.name;
    }
    CGifDecoder gif;
    EXPECT_EQ(gif.LoadFromMemory(nullptr, 10), 0);
}

TEST(GifDecoder, LoadsFromAFile) {
    TempDir scratch;
    const auto bytes = DisposalFixture();
    const std::string path = scratch / "anim.gif";
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // the decoder opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CGifDecoder gif;
    ASSERT_EQ(gif.LoadFromFile(path.c_str()), 1);
    EXPECT_EQ(gif.GetFrameCount(), 4);
    // A file that cannot be opened also drops the picture loaded before.
    EXPECT_EQ(gif.LoadFromFile((scratch / "missing.gif").c_str()), 0);
    EXPECT_EQ(gif.IsLoaded(), 0);
    EXPECT_EQ(gif.LoadFromFile(nullptr), 0);
    gif.Unload();
    EXPECT_EQ(gif.GetGifWidth(), 0);
}
