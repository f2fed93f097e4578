// Drawing onto a graphics object: placement modes, constant opacity, fills, outlines and text.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "ImagingTestSupport.h"
#include "imaging/GdiplusQt.h"

using namespace imaging_test;

namespace {

// Draws through the exported functions onto small transparent bitmaps and reads pixels back to see
// where paint landed and in which colour. The drawing tests share one path: build a Canvas, draw
// on its graphics, call Finish, then probe single pixels or scan for painted columns. A pixel
// counts as painted when its alpha is not zero, which works because a canvas starts fully
// transparent. The last test draws through a painter and an image of its own instead. Colours are
// written as 0xAARRGGBB.
constexpr ARGB kRed = 0xFFFF0000u;
constexpr ARGB kGreen = 0xFF00FF00u;
constexpr ARGB kBlue = 0xFF0000FFu;
constexpr ARGB kYellow = 0xFFFFFF00u;

// A transparent canvas with a graphics object drawing on it.
struct Canvas {
    explicit Canvas(int width = 160, int height = 160)
        : bitmap(Gdiplus_CreateColorBmp(width, height, 0)),
          graphics(GpGraphics_CreateFromBitmap(bitmap.get())) {}
    ARGB At(int x, int y) const { return GpBitmap_GetPixel(bitmap.get(), x, y); }
    bool Painted(int x, int y) const { return AlphaOf(At(x, y)) != 0; }
    // Ends drawing so the pixels are final.
    void Finish() { graphics.reset(); }
    // The order of these two members matters: the constructor makes graphics from bitmap, so
    // bitmap must be initialised first. Destruction runs the other way round, so the graphics is
    // gone before the bitmap it draws on.
    BitmapPtr bitmap;
    GraphicsPtr graphics;
};

// A picture with four differently coloured quadrants.
BitmapPtr Quadrants(int w, int h) {
    // The halves are found by integer division: at 40 x 40 the split is at 20, so column 19 is
    // still on the left and column 20 is on the right.
    return MakeBitmap(w, h, [w, h](int x, int y) {
        if (y < h / 2) {
            return x < w / 2 ? kRed : kGreen;
        }
        return x < w / 2 ? kBlue : kYellow;
    });
}

// The painted pixels of a canvas are exactly the rectangle (x, y, w, h).
void ExpectPaintedExactly(const Canvas& c, int x, int y, int w, int h) {
    // Two opposite corners must be painted, and the pixel just beyond the middle of each side must
    // not. For (10, 35, 100, 50) the corners are (10, 35) and (109, 84), and the empty probes are
    // (9, 60), (110, 60), (60, 34) and (60, 85).
    EXPECT_TRUE(c.Painted(x, y));
    EXPECT_TRUE(c.Painted(x + w - 1, y + h - 1));
    // For a rectangle that starts at 0 this probes column -1, so the check also relies on reads
    // outside the bitmap giving alpha 0.
    EXPECT_FALSE(c.Painted(x - 1, y + h / 2));
    EXPECT_FALSE(c.Painted(x + w, y + h / 2));
    EXPECT_FALSE(c.Painted(x + w / 2, y - 1));
    EXPECT_FALSE(c.Painted(x + w / 2, y + h));
}

TEST(GetStringFormat, RightToLeftForArabicAndHebrewOnly) {
    // 0x00010401 and 0xFFFF040D must give the same flag as 0x0401 and 0x040D, so the upper 16 bits
    // make no difference in these cases.
    const struct {
        unsigned int language;
        int flags;
    } cases[] = {{0x0401, 1}, {0x040D, 1}, {0x00010401, 1}, {0xFFFF040D, 1},
                 {0x0409, 0}, {0x0804, 0}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Gdiplus_GetStringFormat(c.language), c.flags) << std::hex << c.language;
    }
}

TEST(DrawBitmap, PlacementModesPutTheBitmapWhereTheyShould) {
    BitmapPtr wide(Gdiplus_CreateColorBmp(200, 100, kBlue));
    // In the first case 200 x 100 fits into 100 x 100 at half size, giving 100 x 50. The 50 spare
    // rows are split evenly, so the picture starts at y = 10 + 25 = 35.
    struct Case {
        const char* name;
        int mode;
        RECT destination;
        int x, y, w, h; // painted area
    } cases[] = {
        {"fit, centred in the destination", 1, {10, 10, 110, 110}, 10, 35, 100, 50},
        {"centre at natural size, from the graphics origin", 3, {30, 30, 130, 130}, 0, 0, 100, 100},
        {"stretch for mode 7", 7, {5, 20, 65, 40}, 5, 20, 60, 20},
        {"stretch for a negative mode", -1, {5, 20, 65, 40}, 5, 20, 60, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        Gdiplus_DrawBitmap(canvas.graphics.get(), &c.destination, wide.get(), nullptr, c.mode);
        canvas.Finish();
        ExpectPaintedExactly(canvas, c.x, c.y, c.w, c.h);
    }
}

TEST(DrawBitmap, CentreModeDrawsTheMiddleOfALargerSource) {
    BitmapPtr picture = MakeBitmap(200, 100, Where);
    Canvas canvas;
    const RECT destination{30, 30, 130, 130};
    Gdiplus_DrawBitmap(canvas.graphics.get(), &destination, picture.get(), nullptr, 3);
    canvas.Finish();
    // The source is 100 columns wider than the destination, so 50 are cut on each side and columns
    // 50 to 149 remain. The heights are equal, so no row is cut.
    EXPECT_EQ(canvas.At(0, 0), Where(50, 0));
    EXPECT_EQ(canvas.At(99, 99), Where(149, 99));
}

TEST(DrawBitmap, TilesFromTheOriginEachShowingTheWholeBitmap) {
    BitmapPtr tile = Quadrants(40, 40);
    Canvas canvas;
    const RECT destination{0, 0, 100, 50};
    Gdiplus_DrawBitmap(canvas.graphics.get(), &destination, tile.get(), nullptr, 2);
    canvas.Finish();
    // Tiles of 40 pixels need three columns and two rows to cover 100 x 50. The last column is 20
    // wide and the last row 10 high.
    struct Tile {
        int x, y, w, h;
    } tiles[] = {{0, 0, 40, 40},  {40, 0, 40, 40},  {80, 0, 20, 40},
                 {0, 40, 40, 10}, {40, 40, 40, 10}, {80, 40, 20, 10}};
    // The probes lie one pixel inside each tile's corners. Finding all four colours in the narrow
    // tiles too shows that they are scaled down and not cut: the first 20 columns of the source
    // hold no green or yellow.
    for (const auto& t : tiles) {
        SCOPED_TRACE(testing::Message() << "tile at " << t.x << "," << t.y);
        EXPECT_EQ(canvas.At(t.x + 1, t.y + 1), kRed);
        EXPECT_EQ(canvas.At(t.x + t.w - 2, t.y + 1), kGreen);
        EXPECT_EQ(canvas.At(t.x + 1, t.y + t.h - 2), kBlue);
        EXPECT_EQ(canvas.At(t.x + t.w - 2, t.y + t.h - 2), kYellow);
    }
    // Right and bottom edges are exclusive, so column 100 and row 50 are the first ones outside
    // the destination.
    EXPECT_FALSE(canvas.Painted(100, 10));
    EXPECT_FALSE(canvas.Painted(10, 50));
}

TEST(DrawBitmap, CropModeStretchesTheCentredPartOverTheDestination) {
    // 400 x 200 with a green middle of 200 x 100: mode 0 into 100 x 100 shows only that middle.
    BitmapPtr picture = MakeBitmap(
        400, 200, [](int x, int y) { return x >= 100 && x < 300 && y >= 50 && y < 150 ? kGreen : kRed; });
    Canvas canvas;
    const RECT destination{10, 10, 110, 110};
    Gdiplus_DrawBitmap(canvas.graphics.get(), &destination, picture.get(), nullptr, 0);
    canvas.Finish();
    ExpectPaintedExactly(canvas, 10, 10, 100, 100);
    // The corner probes lie one or two pixels inside the edges, where red would show first if too
    // much of the source were taken.
    for (auto [x, y] : {std::pair{11, 11}, {108, 11}, {11, 108}, {108, 108}, {60, 60}}) {
        EXPECT_EQ(canvas.At(x, y), kGreen) << x << "," << y;
    }
}

TEST(DrawBitmap, SourceRectangleAndEmptyOrNullArguments) {
    BitmapPtr picture = Quadrants(40, 40);
    {
        Canvas canvas;
        const RECT destination{0, 0, 20, 20};
        // This part is 20 x 20, the same size as the destination, so nothing is scaled and no
        // neighbouring colour can blend in at the corners.
        const RECT greenQuadrant{20, 0, 40, 20};
        Gdiplus_DrawBitmap(canvas.graphics.get(), &destination, picture.get(), &greenQuadrant, 9);
        canvas.Finish();
        EXPECT_EQ(canvas.At(0, 0), kGreen);
        EXPECT_EQ(canvas.At(19, 19), kGreen);
    }
    // Left equals right, so the width is zero although the height is 20.
    const RECT empty{10, 10, 10, 30};
    const RECT some{0, 0, 30, 30};
    Canvas canvas;
    // Each of these five calls has one unusable argument: an empty destination, an empty source, a
    // null bitmap, a null graphics and a null destination. They share a canvas, and the probe at
    // (15, 15) lies inside some, where the second and third call would leave paint.
    Gdiplus_DrawBitmap(canvas.graphics.get(), &empty, picture.get(), nullptr, 9);
    Gdiplus_DrawBitmap(canvas.graphics.get(), &some, picture.get(), &empty, 9);
    Gdiplus_DrawBitmap(canvas.graphics.get(), &some, nullptr, nullptr, 9);
    Gdiplus_DrawBitmap(nullptr, &some, picture.get(), nullptr, 9);
    Gdiplus_DrawBitmap(canvas.graphics.get(), nullptr, picture.get(), nullptr, 9);
    canvas.Finish();
    EXPECT_FALSE(canvas.Painted(15, 15));
}

TEST(DrawAlphaBitmap, OpacityIsAlphaOver256) {
    BitmapPtr white(Gdiplus_CreateColorBmp(50, 50, 0xFFFFFFFF));
    const RECT destination{0, 0, 100, 100};
    // The source is opaque white, so the expected alpha is about 255 * alpha / 256: 128 gives
    // 127.5 and 255 gives 254.0. The ranges leave room for rounding.
    const struct {
        int alpha;
        int low, high; // resulting alpha
    } cases[] = {{0, 0, 0}, {128, 127, 129}, {255, 252, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alpha);
        Canvas canvas;
        Gdiplus_DrawAlphaBitmap(canvas.graphics.get(), &destination, white.get(), nullptr, 1, BYTE(c.alpha));
        canvas.Finish();
        EXPECT_GE(AlphaOf(canvas.At(50, 50)), c.low);
        EXPECT_LE(AlphaOf(canvas.At(50, 50)), c.high);
    }
}

TEST(DrawAlphaBitmap, WithoutStretchDrawsAtNaturalSizeCentred) {
    BitmapPtr small(Gdiplus_CreateColorBmp(50, 50, kBlue));
    Canvas canvas;
    const RECT destination{0, 0, 100, 100};
    Gdiplus_DrawAlphaBitmap(canvas.graphics.get(), &destination, small.get(), nullptr, 0, 255);
    canvas.Finish();
    // The spare space is 100 - 50 on each axis, and half of it, 25, goes before the bitmap.
    ExpectPaintedExactly(canvas, 25, 25, 50, 50);

    // A source larger than the destination: its top-left part, unscaled.
    BitmapPtr large = MakeBitmap(200, 100, Where);
    Canvas second;
    const RECT box{10, 10, 60, 60};
    Gdiplus_DrawAlphaBitmap(second.graphics.get(), &box, large.get(), nullptr, 0, 255);
    second.Finish();
    ExpectPaintedExactly(second, 10, 10, 50, 50);
    // The box starts at (10, 10), so canvas pixel (30, 40) shows source pixel (20, 30), whose red
    // is its column and green its row. A centred or scaled source would give other values.
    EXPECT_NEAR(RedOf(second.At(30, 40)), 20, 1);
    EXPECT_NEAR(GreenOf(second.At(30, 40)), 30, 1);
}

TEST(FillRect, FillsLeftTopWidthHeight) {
    GpBrush* brush = GpBrush_CreateSolid(kGreen);
    Canvas canvas;
    // A RECT holds edges, not sizes: the width is 40 - 10 = 30 and the height 30 - 10 = 20.
    const RECT rect{10, 10, 40, 30};
    Gdiplus_FillRect(canvas.graphics.get(), &rect, brush);
    // A missing brush must leave the picture as it is: a fill with some default colour would
    // replace the green checked at (20, 20).
    Gdiplus_FillRect(canvas.graphics.get(), &rect, nullptr);
    Gdiplus_FillRect(nullptr, &rect, brush);
    canvas.Finish();
    ExpectPaintedExactly(canvas, 10, 10, 30, 20);
    EXPECT_EQ(canvas.At(20, 20), kGreen);
    GpBrush_Delete(brush);
}

TEST(FillPolygon, UsesTheAlternateFillMode) {
    GpBrush* brush = GpBrush_CreateSolid(kRed);
    Canvas canvas;
    // A five-pointed star drawn in one stroke: with alternate filling its centre stays empty.
    const POINT star[] = {{80, 10}, {121, 136}, {14, 58}, {146, 58}, {39, 136}};
    Gdiplus_FillPolygon(canvas.graphics.get(), star, 5, brush);
    canvas.Finish();
    // The outline goes round the centre twice, so a ray from there crosses an even number of edges
    // and alternate filling leaves it empty; winding mode would paint it. The next two probes lie
    // in the star's points, which are enclosed once.
    EXPECT_FALSE(canvas.Painted(80, 80));
    EXPECT_TRUE(canvas.Painted(80, 30));
    EXPECT_TRUE(canvas.Painted(30, 62));
    EXPECT_FALSE(canvas.Painted(5, 5));
    GpBrush_Delete(brush);
}

TEST(DrawRect, OutlinesTheRectangleShrunkByThePenWidth) {
    Canvas canvas(120, 120);
    const RECT rect{0, 0, 100, 100};
    Gdiplus_DrawRect(canvas.graphics.get(), &rect, kBlue, 10.0f);
    canvas.Finish();
    // The pen is centred on (0, 0, 90, 90): it covers -5..5 and 85..95.
    EXPECT_EQ(canvas.At(2, 50), kBlue);
    EXPECT_EQ(canvas.At(88, 50), kBlue);
    EXPECT_EQ(canvas.At(50, 93), kBlue);
    EXPECT_FALSE(canvas.Painted(50, 50));
    EXPECT_FALSE(canvas.Painted(8, 50));
    // Column 97 is inside rect but beyond the outline. If the rectangle were not shrunk by the pen
    // width first, the right band would cover 95..105, painting this pixel and leaving column 88
    // empty.
    EXPECT_FALSE(canvas.Painted(97, 50));
    EXPECT_FALSE(canvas.Painted(50, 97));
}

// The left-most and right-most painted columns of a canvas, or (-1, -1).
std::pair<int, int> PaintedColumns(const Canvas& c, int width, int height) {
    int first = -1, last = -1;
    // Columns are visited from left to right, so the first hit fixes first and each later hit
    // moves last. The break leaves only the row loop, since one painted pixel settles a column.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (c.Painted(x, y)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

TEST(DrawText, DrawsInsideTheLayoutAndLeavesTheAntiAliasHint) {
    GpFont* font = GpFont_Create(nullptr, 16.0f, GpFontBold);
    ASSERT_NE(font, nullptr);
    Canvas canvas(200, 40);
    EXPECT_EQ(GpGraphics_TextRenderingHint(canvas.graphics.get()), GpTextSystemDefault);
    const GpRectF layout{10, 5, 180, 30};
    Gdiplus_DrawText(canvas.graphics.get(), L"Range", &layout, GpColor{kRed}, nullptr, font);
    // The hint must be read before Finish, because canvas.graphics is null afterwards.
    EXPECT_EQ(GpGraphics_TextRenderingHint(canvas.graphics.get()), GpTextAntiAlias);
    canvas.Finish();
    const auto [first, last] = PaintedColumns(canvas, 200, 40);
    EXPECT_GE(first, 10);
    // The layout is centred on column 100, so centred or right-aligned text would reach past this
    // limit.
    EXPECT_LT(last, 100) << "left-to-right text starts at the left";
    GpFont_Delete(font);
}

TEST(DrawText, RightToLeftFormatStartsAtTheRight) {
    GpFont* font = GpFont_Create(L"Sans", 16.0f, GpFontRegular);
    // Near alignment means the side where reading starts, which is the right for this format. The
    // text itself is Latin, so the format and not the letters must move it there.
    GpStringFormat* format = GpStringFormat_Create(Gdiplus_GetStringFormat(0x0401), GpAlignNear, GpAlignNear);
    Canvas canvas(200, 40);
    const GpRectF layout{0, 0, 200, 40};
    Gdiplus_DrawText(canvas.graphics.get(), L"abc", &layout, GpColor{kRed}, format, font);
    canvas.Finish();
    const auto [first, last] = PaintedColumns(canvas, 200, 40);
    EXPECT_GT(first, 100);
    GpStringFormat_Delete(format);
    GpFont_Delete(font);
}

TEST(DrawText, LayoutWithoutSizeOnlyPlacesTheText) {
    GpFont* font = GpFont_Create(nullptr, 12.0f, GpFontRegular);
    Canvas canvas(200, 40);
    // Zero width and height mean that the text has no bounds, not that it has no room: it still
    // starts at this point and is drawn in full.
    const GpRectF point{30, 5, 0, 0};
    Gdiplus_DrawText(canvas.graphics.get(), L"unbounded text", &point, GpColor{kRed}, nullptr, font);
    GpFont_Delete(font);
    canvas.Finish();
    const auto [first, last] = PaintedColumns(canvas, 200, 40);
    EXPECT_GE(first, 30);
    EXPECT_GT(last, first + 20);
}

TEST(DrawText, NullFontFailsWithAnErrorAndDrawsNothing) {
    Canvas canvas(200, 40);
    const GpRectF layout{0, 0, 200, 40};
    Gdiplus_DrawText(canvas.graphics.get(), L"no font", &layout, GpColor{kRed}, nullptr, nullptr);
    // Reading the status also resets it: the first call returns the error and the second GpOk, so
    // an extra read before these lines would break the test.
    EXPECT_EQ(GpGraphics_LastStatus(canvas.graphics.get()), GpInvalidParameter);
    EXPECT_EQ(GpGraphics_LastStatus(canvas.graphics.get()), GpOk);
    // A successful call switches the hint to anti-aliasing, so the unchanged value shows that the
    // failing call did not get that far.
    EXPECT_EQ(GpGraphics_TextRenderingHint(canvas.graphics.get()), GpTextSystemDefault);
    canvas.Finish();
    EXPECT_EQ(PaintedColumns(canvas, 200, 40).first, -1);
}

TEST(DrawText, NothingForNullOrEmptyText) {
    Canvas canvas(50, 20);
    const GpRectF layout{0, 0, 50, 20};
    Gdiplus_DrawText(canvas.graphics.get(), L"", &layout, GpColor{kRed}, nullptr, nullptr);
    Gdiplus_DrawText(canvas.graphics.get(), nullptr, &layout, GpColor{kRed}, nullptr, nullptr);
    Gdiplus_DrawText(nullptr, L"x", &layout, GpColor{kRed}, nullptr, nullptr);
    // The same hint shows that empty or null text returns before the graphics is changed.
    EXPECT_EQ(GpGraphics_TextRenderingHint(canvas.graphics.get()), GpTextSystemDefault);
    canvas.Finish();
    EXPECT_EQ(PaintedColumns(canvas, 50, 20).first, -1);
}

TEST(Graphics, OverAPainterAndAnImageOfTheCaller) {
    QImage image(40, 40, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it must be cleared before the transparency check
    // below can mean anything.
    image.fill(0);
    BitmapPtr blue(Gdiplus_CreateColorBmp(10, 10, kBlue));
    {
        // The block ends the drawing before the image is read. Its objects are destroyed in
        // reverse order, so the graphics goes before the painter it uses.
        QPainter painter(&image);
        // The painter's own translation must stay in force: destination columns 0 to 9 land on
        // image columns 20 to 29, so (25, 5) is blue and (5, 5) stays empty.
        painter.translate(20, 0);
        GraphicsPtr graphics(Gdiplus_CreateGraphicsFromPainter(&painter));
        ASSERT_TRUE(graphics);
        const RECT destination{0, 0, 10, 10};
        Gdiplus_DrawBitmap(graphics.get(), &destination, blue.get(), nullptr, 9);
    }
    EXPECT_EQ(image.pixel(25, 5), kBlue);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);

    GraphicsPtr onImage(Gdiplus_CreateGraphicsFromImage(&image));
    ASSERT_TRUE(onImage);
    const RECT lower{0, 30, 10, 40};
    GpBrush* brush = GpBrush_CreateSolid(kGreen);
    Gdiplus_FillRect(onImage.get(), &lower, brush);
    GpBrush_Delete(brush);
    onImage.reset();
    EXPECT_EQ(image.pixel(5, 35), kGreen);

    // This painter was never begun on a device, so there is nothing to draw on and no graphics is
    // made.
    QPainter idle;
    EXPECT_EQ(Gdiplus_CreateGraphicsFromPainter(&idle), nullptr);
    // An indexed bitmap stores palette numbers instead of colours, and creating a graphics for it
    // must give null.
    BitmapPtr indexed(Gdiplus_CreateBitmap(4, 4, GpPixelFormat8bppIndexed));
    EXPECT_EQ(GpGraphics_CreateFromBitmap(indexed.get()), nullptr);
}

} // namespace
