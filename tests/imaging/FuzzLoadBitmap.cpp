// Arbitrary bytes through the memory loader: a bitmap or null, never a crash, a leak or a huge
// allocation.
#include <cstddef>
#include <cstdint>

#include "imaging/GdiplusHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GpBitmap* bitmap = Gdiplus_LoadBitmapFromData(data, size);
    if (bitmap) {
        // Read back pixels of the first row the decoder claims to have.
        static uint32_t row[64];
        const int width = GpBitmap_Width(bitmap);
        const RECT firstRow{0, 0, width < 64 ? width : 64, 1};
        Gdiplus_GetBitmapBuffer(bitmap, &firstRow, GpPixelFormat32bppARGB, row, sizeof row);
        Gdiplus_DeleteBitmap(bitmap);
    }
    return 0;
}
