#pragma once
// Pixel layers: 32-bit words 0xAARRGGBB, rows stored top-down, stride ((width * bpp + 31) / 32) * 4
// bytes. Fills and lines write straight into pixel memory.
#include <cstdint>

#include "common/BaseTypes.h"

// HBITMAP stays out of zelk::gdi::common (BaseTypes.h says why): outside zelk::gdi it is
// zelk::gdi::HBITMAP, as Qt on Windows declares and uses a global HBITMAP of its own.
namespace zelk::gdi {

inline namespace common {
struct PixelLayer;
}
using HBITMAP = PixelLayer*;

inline namespace common {

// Creates a zero-filled layer of width x |height| pixels with bitsPerPixel (1, 8, 16, 24 or 32).
// Rows are always top-down; the sign of height is accepted for callers that use it to ask for
// top-down rows. *bits (when not null) receives the pixel memory. reserved1 and reserved2 are 0.
// Returns null for a zero or negative width, a zero height, an unsupported depth or a layer above
// 256 MiB.
HBITMAP CreateHBitmap(void** bits, int width, int height, int bitsPerPixel, int reserved1 = 0,
                      int reserved2 = 0);
// Frees the layer; null is ignored.
void DeleteHBitmap(HBITMAP layer);
int HBitmapWidth(HBITMAP layer);
int HBitmapHeight(HBITMAP layer);
int HBitmapBitsPerPixel(HBITMAP layer);
int HBitmapStride(HBITMAP layer);
void* HBitmapBits(HBITMAP layer);

// Fills rect of a 32-bit layer with the colour reference as the opaque word 0xFFRRGGBB. The
// rectangle is clipped to x in 0 .. stride/4 and y in 0 .. height (height < 0: no bottom clip).
void DrawColorOnBuffer(COLORREF colour, void* pixels, const RECT& rect, int stride, int height = -1);
// Draws the line from start to end (both ends included) into a width x height layer, clipping
// every pixel outside it. Pixel k along the line gets pattern[k % patternLength]; a pattern word
// of 0 is skipped when skipZero is non-zero. bytesPerPixel is 4 (other values draw nothing).
void DrawLineOnBuffer(void* pixels, POINT start, POINT end, int width, int height, int stride,
                      int bytesPerPixel, int patternLength, const std::uint32_t* pattern,
                      int skipZero);
// Sets rect to (x, y, x + width, y + height).
void SetRectXY(RECT* rect, int x, int y, int width, int height);
// out = intersection of a and b; an empty intersection gives (0, 0, 0, 0) and returns 0.
BOOL BoundRect(RECT* out, const RECT& a, const RECT& b);

// Default curve colours: 5 rows of 10 colour references.
extern const COLORREF gCommonColorTable[5][10];

}  // inline namespace common
}  // namespace zelk::gdi
