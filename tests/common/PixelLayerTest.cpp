/*
 * Checks the software drawing layer: patterned lines, solid fills, bitmap creation, rectangle
 * helpers and the curve colour table. Line tests draw into a small in-memory canvas and compare
 * its text picture with the expected one, which makes clipping and pattern phase visible. The
 * other tests compare pixel words, bitmap properties or colour values directly. Outputs are often
 * preset to junk so that a call which leaves them untouched is noticed.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "common/PixelLayer.h"

namespace {

// A small 32-bit layer that prints as text: '.' for an untouched pixel, else the letter that the
// pixel word encodes ('A' + word - 1).
struct Canvas {
    // Both sizes must stay declared before the pixels, whose initial size is computed from them:
    // Canvas{8, 4} starts with 32 zero words.
    int width;
    int height;
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(std::size_t(width * height), 0);

    // Rows are packed without padding, so the stride is the width times 4 bytes.
    void Line(POINT a, POINT b, std::vector<std::uint32_t> pattern, int skipZero = 0) {
        DrawLineOnBuffer(pixels.data(), a, b, width, height, width * 4, 4, int(pattern.size()),
                         pattern.data(), skipZero);
    }
    // Rows come out top to bottom, each closed by a newline, so an 8 by 4 canvas gives 36
    // characters.
    std::string Text() const {
        std::string out;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t word = pixels[std::size_t(y * width + x)];
                out += word == 0 ? '.' : char('A' + word - 1);
            }
            out += '\n';
        }
        return out;
    }
};

// The values follow the printing rule of Canvas: word 3 prints as 'A' + 3 - 1, which is 'C'.
constexpr std::uint32_t A = 1, B = 2, C = 3;

} // namespace

TEST(DrawLine, PatternsAndShapes) {
    struct Case {
        const char* name;
        POINT a;
        POINT b;
        std::vector<std::uint32_t> pattern;
        int skipZero;
        const char* expected;
    };
    const Case cases[] = {
        {"solid row, both ends included", {1, 1}, {6, 1}, {A}, 0, "........\n.AAAAAA.\n........\n........\n"},
        {"pattern repeats along the line",
         {0, 0},
         {7, 0},
         {A, B, C},
         0,
         "ABCABCAB\n........\n........\n........\n"},
        {"zero words skipped", {0, 2}, {7, 2}, {A, 0}, 1, "........\n........\nA.A.A.A.\n........\n"},
        {"pattern runs from the start point",
         {7, 2},
         {0, 2},
         {B, 0, 0},
         1,
         "........\n........\n.B..B..B\n........\n"},
        {"diagonal", {0, 0}, {3, 3}, {A}, 0, "A.......\n.A......\n..A.....\n...A....\n"},
        {"shallow slope", {0, 0}, {7, 2}, {A}, 0, "AA......\n..AAAA..\n......AA\n........\n"},
        {"steep column", {2, 3}, {2, 0}, {A, B}, 0, "..B.....\n..A.....\n..B.....\n..A.....\n"},
        {"single point", {5, 2}, {5, 2}, {C}, 0, "........\n........\n.....C..\n........\n"},
        {"start outside keeps the pattern phase",
         {-2, 1},
         {3, 1},
         {A, B, C},
         0,
         "........\nCABC....\n........\n........\n"},
        {"end one past the right edge is clipped",
         {5, 3},
         {8, 3},
         {A},
         0,
         "........\n........\n........\n.....AAA\n"},
        {"wholly outside draws nothing",
         {-5, -1},
         {20, -1},
         {A},
         0,
         "........\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a blank canvas, so no earlier line shows in its picture. The pattern
        // index counts steps from the unclipped start: a line from x = -2 reaches x = 0 at step 2,
        // which is C in {A, B, C}. On the shallow slope y is 2x/7 rounded to the nearest row, so x
        // = 1 (0.29) stays on row 0 and x = 2 (0.57) moves to row 1.
        Canvas canvas{8, 4};
        canvas.Line(c.a, c.b, c.pattern, c.skipZero);
        EXPECT_EQ(canvas.Text(), c.expected) << c.name;
    }
}

TEST(DrawLine, FarAwayEndsAreClippedNotWalked) {
    // Two billion steps would take seconds; only the visible part is visited.
    Canvas canvas{8, 4};
    canvas.Line({-1000000000, 2}, {1000000000, 2}, {A});
    EXPECT_EQ(canvas.Text(), "........\n........\nAAAAAAAA\n........\n");
    Canvas steep{4, 4};
    // The ends are 4,000,000,000 rows apart, more than a signed 32-bit difference can hold. At row
    // 0 the line is exactly halfway between x = 1 and x = 2, and the expected picture puts that
    // half, and the rows just below it, in column 2.
    steep.Line({1, -2000000000}, {2, 2000000000}, {B});
    EXPECT_EQ(steep.Text(), "..B.\n..B.\n..B.\n..B.\n");
}

TEST(DrawLine, RefusesWhatItCannotDraw) {
    Canvas canvas{8, 4};
    const std::uint32_t word = A;
    DrawLineOnBuffer(canvas.pixels.data(), {0, 0}, {7, 0}, 8, 4, 32, 3, 1, &word, 0); // 3 bytes a pixel
    DrawLineOnBuffer(canvas.pixels.data(), {0, 0}, {7, 0}, 8, 4, 32, 4, 0, &word, 0); // empty pattern
    DrawLineOnBuffer(canvas.pixels.data(), {0, 0}, {7, 0}, 8, 4, 32, 4, 1, nullptr, 0);
    // Eight pixels of 4 bytes need 32 bytes a row, so with a stride of 16 the rows would overlap.
    DrawLineOnBuffer(canvas.pixels.data(), {0, 0}, {7, 0}, 8, 4, 16, 4, 1, &word, 0); // stride too short
    DrawLineOnBuffer(nullptr, {0, 0}, {7, 0}, 8, 4, 32, 4, 1, &word, 0);
    EXPECT_EQ(canvas.Text(), "........\n........\n........\n........\n");
}

TEST(DrawColor, FillsTheClippedRectangleOpaque) {
    Canvas canvas{8, 4};
    // Clipped on the right by the stride; the chart passes no height.
    DrawColorOnBuffer(RGB(0x12, 0x34, 0x56), canvas.pixels.data(), RECT{6, 2, 20, 4}, 8 * 4);
    // Clipped on every side when the height is given.
    DrawColorOnBuffer(RGB(0, 0, 1), canvas.pixels.data(), RECT{-3, -3, 2, 30}, 8 * 4, 4);
    // Left equals right, so the rectangle has no columns even though row 3 lies on the canvas.
    DrawColorOnBuffer(RGB(9, 9, 9), canvas.pixels.data(), RECT{3, 3, 3, 4}, 8 * 4, 4); // empty
    // Right and bottom edges are exclusive. The 32-byte stride limits the first fill to columns 6
    // and 7 of rows 2 and 3, and the second keeps columns 0 and 1 of all four rows.
    std::vector<std::uint32_t> expected(8 * 4, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (x < 2) {
                expected[std::size_t(y * 8 + x)] = 0xFF000001u;
            } else if (x >= 6 && y >= 2) {
                // A COLORREF has red in its lowest byte, while the pixel word has blue there. The
                // colour 0x00563412 is therefore stored as 0x123456 with 0xFF on top.
                expected[std::size_t(y * 8 + x)] = 0xFF123456u;
            }
        }
    }
    EXPECT_EQ(canvas.pixels, expected);
}

TEST(Layers, CreateCheckedSizes) {
    const struct {
        int width;
        int height;
        int bits;
        bool ok;
        int stride;
    } cases[] = {
        {10, 10, 32, true, 40},
        {3, -5, 24, true, 12},
        {5, 2, 1, true, 4},
        {7, 1, 16, true, 16},
        {0, 5, 32, false, 0},
        {-4, 5, 32, false, 0},
        {5, 0, 32, false, 0},
        {5, 5, 12, false, 0},
        {100000, 100000, 32, false, 0},
        // Stride times rows does not fit in 64 bits.
        {INT_MAX, INT_MIN, 32, false, 0},
    };
    for (const auto& c : cases) {
        // A non-null start value shows that a refused size also resets the caller's pointer.
        void* bits = reinterpret_cast<void*>(1);
        zelk::gdi::HBITMAP layer = CreateHBitmap(&bits, c.width, c.height, c.bits);
        EXPECT_EQ(layer != nullptr, c.ok) << c.width << "x" << c.height << "x" << c.bits;
        if (layer == nullptr) {
            EXPECT_EQ(bits, nullptr);
            // Nothing is left to inspect or delete. This also keeps INT_MIN away from std::abs,
            // whose result would not fit in an int.
            continue;
        }
        EXPECT_EQ(bits, HBitmapBits(layer));
        EXPECT_EQ(HBitmapWidth(layer), c.width);
        // A negative height is accepted, but the layer reports the row count as a positive number.
        EXPECT_EQ(HBitmapHeight(layer), std::abs(c.height));
        EXPECT_EQ(HBitmapBitsPerPixel(layer), c.bits);
        // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and get 12,
        // and 7 pixels of 16 bits take 14 and get 16.
        EXPECT_EQ(HBitmapStride(layer), c.stride);
        const auto* bytes = static_cast<const std::uint8_t*>(bits);
        // The padding bytes are checked along with the pixels, since the loop covers the stride
        // times the rows.
        for (int i = 0; i < c.stride * std::abs(c.height); ++i) {
            ASSERT_EQ(bytes[i], 0) << i;
        }
        DeleteHBitmap(layer);
    }
    // The pixel pointer is optional; a layer made without it must still be deleted.
    zelk::gdi::HBITMAP withoutPointer = CreateHBitmap(nullptr, 4, 4, 32);
    EXPECT_NE(withoutPointer, nullptr);
    DeleteHBitmap(withoutPointer);
    DeleteHBitmap(nullptr);
    EXPECT_EQ(HBitmapWidth(nullptr), 0);
}

TEST(Rects, BoundAndSet) {
    const struct {
        RECT a;
        RECT b;
        BOOL overlap;
        RECT expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, 1, {5, 5, 10, 10}},
        {{2, 3, 4, 5}, {0, 0, 100, 100}, 1, {2, 3, 4, 5}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, 0, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {-5, -5, -1, -1}, 0, {0, 0, 0, 0}},
        {{5, 5, 5, 9}, {0, 0, 10, 10}, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The ones prove that the all-zero result for rectangles without overlap is really
        // written. Touching edges do not overlap, because a right edge of 10 excludes column 10,
        // and neither does a rectangle of zero width lying inside the other.
        RECT out{1, 1, 1, 1};
        EXPECT_EQ(BoundRect(&out, c.a, c.b), c.overlap);
        EXPECT_EQ(out, c.expected);
    }
    RECT r;
    // The last two arguments are a width and a height, so the right edge is 3 + 10 = 13 and the
    // bottom 4 + 20 = 24.
    SetRectXY(&r, 3, 4, 10, 20);
    EXPECT_EQ(r, (RECT{3, 4, 13, 24}));
    SetRectXY(nullptr, 0, 0, 1, 1);
}

TEST(ColorTable, FiftyDistinctCurveColours) {
    std::set<COLORREF> seen;
    for (const auto& row : gCommonColorTable) {
        for (COLORREF c : row) {
            seen.insert(c);
            EXPECT_EQ(c & 0xFF000000u, 0u);
            // Neither near white nor near black, so a curve shows on either background.
            const double luma = 0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c);
            // The weights add up to 1, so luma runs from 0 to 255. Pure blue passes with about 29,
            // while pure yellow would fail the upper limit with about 226.
            EXPECT_GT(luma, 15.0) << std::hex << c;
            EXPECT_LT(luma, 225.0) << std::hex << c;
        }
    }
    // The set drops duplicates, so a colour used twice would lower this count.
    EXPECT_EQ(seen.size(), 50u);
    // The first curve's colour is strongly saturated.
    const COLORREF first = gCommonColorTable[0][0];
    const int high = std::max({GetRValue(first), GetGValue(first), GetBValue(first)});
    const int low = std::min({GetRValue(first), GetGValue(first), GetBValue(first)});
    // A grey has equal channels and would give a difference of 0.
    EXPECT_GT(high - low, 150);
    // The first five curves (column 0) are far apart from one another.
    for (int i = 0; i < 5; ++i) {
        // Starting at i + 1 compares each pair once and never a colour with itself.
        for (int j = i + 1; j < 5; ++j) {
            const COLORREF a = gCommonColorTable[i][0];
            const COLORREF b = gCommonColorTable[j][0];
            // This is the straight-line distance in RGB space, which is about 361 between pure red
            // and pure blue.
            const double distance = std::hypot(GetRValue(a) - GetRValue(b), GetGValue(a) - GetGValue(b),
                                               GetBValue(a) - GetBValue(b));
            EXPECT_GT(distance, 120.0) << i << " vs " << j;
        }
    }
}
