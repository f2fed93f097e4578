/* The library used from plain C, as another program would: no Qt application of its own. */
#include <stdio.h>
#include <string.h>

#include "imaging/GdiplusHelpers.h"

/* Takes the library through one whole session: start, create a bitmap, draw a rectangle and text,
   read pixels back, build a region, release everything. CHECK writes the line and text of the
   failed condition into failure and jumps to done, so it works only in a function that has
   failure, size and that label. The do/while wrapper makes it act as one statement, even under an
   if without braces. */
#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            snprintf(failure, size, "line %d: %s", __LINE__, #condition);                                    \
            goto done;                                                                                       \
        }                                                                                                    \
    } while (0)

int RunCApiChecks(char* failure, size_t size) {
    int ok = 0;
    GpStartup* startup = Gdiplus_Init();
    /* These handles start as NULL because an early failed check jumps to done, where they are
       deleted whether or not they were created. */
    GpBitmap* bitmap = NULL;
    GpGraphics* graphics = NULL;
    GpBrush* brush = NULL;
    GpFont* font = NULL;
    HRGN region = NULL;
    uint32_t row[40];
    RECT fill = {0, 0, 20, 10};
    RECT top = {0, 0, 40, 1};
    GpRectF layout = {20, 0, 20, 10};
    GpColor black = {0xFF000000u};
    CLSID clsid;
    int inked = 0;
    int x;

    CHECK(startup != NULL);
    bitmap = Gdiplus_CreateColorBmp(40, 10, 0x00000000u);
    CHECK(bitmap != NULL);
    CHECK(GpBitmap_PixelFormat(bitmap) == GpPixelFormat32bppARGB);
    graphics = GpGraphics_CreateFromBitmap(bitmap);
    brush = GpBrush_CreateSolid(0xFF00FF00u);
    font = GpFont_Create(NULL, 9.0f, GpFontRegular);
    CHECK(graphics != NULL && brush != NULL && font != NULL);
    Gdiplus_FillRect(graphics, &fill, brush);
    Gdiplus_DrawText(graphics, L"Hi", &layout, black, NULL, font);
    CHECK(GpGraphics_LastStatus(graphics) == GpOk);
    /* Drawing must have ended before the pixels are read. Setting NULL keeps the cleanup at done
       from deleting the graphics a second time. */
    GpGraphics_Delete(graphics);
    graphics = NULL;

    /* One row of 40 pixels at 4 bytes each is 160 bytes, exactly the size of row. */
    CHECK(Gdiplus_GetBitmapBuffer(bitmap, &top, GpPixelFormat32bppARGB, row, 160) == 1);
    CHECK(row[0] == 0xFF00FF00u && row[19] == 0xFF00FF00u);
    region = Gdiplus_CreateRgnFromBitmap(bitmap, 1);
    CHECK(region != NULL && GdiRegion_Contains(region, 5, 5));
    for (x = 20; x < 40 && !inked; ++x) {
        int y;
        for (y = 0; y < 10; ++y) {
            inked |= GdiRegion_Contains(region, x, y);
        }
    }
    CHECK(inked); /* the text left ink right of the green block */

    CHECK(Gdiplus_GetPictureTypeByFileNameA("photo.JPG") == GpPictureJpeg);
    CHECK(Gdiplus_GetEncoderClsidByFormatTypeA("image/tiff", &clsid) == 1);
    CHECK(Gdiplus_BitmapOK(bitmap) == 1);
    ok = 1;
done:
    /* A successful run falls through to the same deletions. The startup handle goes last, after
       the objects made while the library was running. */
    GdiRegion_Delete(region);
    GpFont_Delete(font);
    GpBrush_Delete(brush);
    GpGraphics_Delete(graphics);
    Gdiplus_DeleteBitmap(bitmap);
    Gdiplus_DeInit(startup);
    return ok;
}
