#ifndef ZELK_IMAGING_GDIPLUSHELPERS_H
#define ZELK_IMAGING_GDIPLUSHELPERS_H
/*
 * The image helper library: 40 exported Gdiplus_ functions over bitmaps, encoders, pixels and a
 * caller's graphics object, plus the create/delete pairs of the objects they pass.
 *
 * Plain C interface: a C or C++ program includes this header and links libzelk_imaging.
 *
 * Conventions
 *  - Results are 1/0 (BOOL), a new object owned by the caller, or null. Nothing is thrown.
 *  - Every bitmap keeps a last status (GpStatus). A failing size, format, lock, unlock or save step
 *    stores its status there; Gdiplus_BitmapOK and Gdiplus_BitmapLastError read and clear it.
 *  - A function that creates a bitmap and finds it broken destroys it and returns null.
 *  - Narrow (A) strings are UTF-8, wide (W) strings are wchar_t (UTF-32 on Linux).
 *  - Colours are 0xAARRGGBB (ARGB). Rectangles are (left, top, right, bottom).
 *  - Paths and file names fit MAX_PATH characters (4096) including the NUL.
 *  - Pixel format numbers: bits 8..15 are the bits per pixel (see GpPixelFormat* below).
 *
 * Threads: no function keeps shared state; objects must not be used by two threads at once.
 * Text drawing and the encoders need a Qt application object: a program that has none calls
 * Gdiplus_Init first (it starts one on the offscreen platform) and Gdiplus_DeInit at the end.
 */
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
/* C++: the utility layer's value types and pixel layers, and everything below, in
 * zelk::gdi::common (common/BaseTypes.h says why), which callers name unqualified. */
#include "common/BaseTypes.h"
#include "common/PixelLayer.h"
#elif defined(_WIN32)
/* C on Windows: the system's own BOOL, BYTE, WORD, DWORD, RECT, POINT, SIZE, CLSID, HBITMAP and
 * HRGN, which have the same sizes and layouts as the library's. */
#include <windows.h>
#else
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef struct RECT {
    int32_t left, top, right, bottom;
} RECT;
typedef struct POINT {
    int32_t x, y;
} POINT;
typedef struct SIZE {
    int32_t cx, cy;
} SIZE;
/* A pixel layer of the utility library: the GDI bitmap handle. */
typedef struct PixelLayer* HBITMAP;
#endif

#if defined(_WIN32) && defined(ZELK_IMAGING_BUILD)
#define ZELK_IMAGING_API __declspec(dllexport)
#elif defined(ZELK_IMAGING_BUILD)
#define ZELK_IMAGING_API __attribute__((visibility("default")))
#else
#define ZELK_IMAGING_API
#endif

#ifdef __cplusplus
/* The region handle stays out of zelk::gdi::common (common/BaseTypes.h says why): outside
 * zelk::gdi it is zelk::gdi::HRGN. */
namespace zelk::gdi {
inline namespace common {
struct GdiRegion;
}
typedef GdiRegion* HRGN;
inline namespace common {
extern "C" {
#endif

/* ---- Value types ------------------------------------------------------------------------- */

/* A colour word 0xAARRGGBB. */
typedef uint32_t ARGB;

/* Status numbers kept in bitmaps and graphics objects (0 is success). */
typedef enum GpStatus {
    GpOk = 0,
    GpGenericError = 1,
    GpInvalidParameter = 2,
    GpOutOfMemory = 3,
    GpObjectBusy = 4,
    GpInsufficientBuffer = 5,
    GpNotImplemented = 6,
    GpWin32Error = 7,
    GpWrongState = 8,
    GpAborted = 9,
    GpFileNotFound = 10,
    GpValueOverflow = 11,
    GpAccessDenied = 12,
    GpUnknownImageFormat = 13
} GpStatus;

/* Pixel formats that bitmaps can have. Bits 8..15 of the number are the bits per pixel. */
enum {
    GpPixelFormat1bppIndexed = 0x00030101, /* palette, most significant bit first */
    GpPixelFormat8bppIndexed = 0x00030803, /* palette of 256 */
    GpPixelFormat16bppGrayScale = 0x00101004,
    GpPixelFormat16bppRGB555 = 0x00021005,
    GpPixelFormat16bppRGB565 = 0x00021006,
    GpPixelFormat24bppRGB = 0x00021808,  /* bytes B, G, R */
    GpPixelFormat32bppRGB = 0x00022009,  /* bytes B, G, R, unused */
    GpPixelFormat32bppARGB = 0x0026200A, /* bytes B, G, R, A */
    GpPixelFormat32bppPARGB = 0x000E200B /* bytes B, G, R, A with colour premultiplied */
};

/* Picture types: which encoder a file gets (0 BMP, 1 JPEG, 2 GIF, 3 TIFF, 4 PNG). */
enum { GpPictureBmp = 0, GpPictureJpeg = 1, GpPictureGif = 2, GpPictureTiff = 3, GpPicturePng = 4 };

/* Placement and fitting modes of Gdiplus_DrawBitmap, Gdiplus_ResizeBitmap and
 * Gdiplus_DisposeBitmapByMode; see each function for the meaning of a mode there. */
enum { GpModeFillOrCrop = 0, GpModeFit = 1, GpModeCoverOrTile = 2, GpModeCentre = 3, GpModeStretch = 4 };

/* Text rendering hints kept by a graphics object (Gdiplus_DrawText leaves GpTextAntiAlias). */
enum { GpTextSystemDefault = 0, GpTextAntiAlias = 4 };

/* String-format flags: right-to-left text, no line wrapping. */
enum { GpStringFormatRightToLeft = 0x0001, GpStringFormatNoWrap = 0x1000 };

/* Alignments of a string format along and across the lines. */
enum { GpAlignNear = 0, GpAlignCenter = 1, GpAlignFar = 2 };

/* Font style bits. */
enum { GpFontRegular = 0, GpFontBold = 1, GpFontItalic = 2, GpFontUnderline = 4, GpFontStrikeout = 8 };

#if defined(__cplusplus) || !defined(_WIN32)
/* A class id naming an image encoder. */
typedef struct CLSID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} CLSID;
#endif

/* A colour object for text: 0xAARRGGBB. */
typedef struct GpColor {
    ARGB argb;
} GpColor;

/* A float rectangle: x, y, width, height. */
typedef struct GpRectF {
    float X;
    float Y;
    float Width;
    float Height;
} GpRectF;

/* ---- Opaque objects and their create/delete pairs ------------------------------------------ */

typedef struct GpStartup GpStartup;           /* start-up record of Gdiplus_Init */
typedef struct GpBitmap GpBitmap;             /* an image with its last status */
typedef struct GpGraphics GpGraphics;         /* a drawing surface with its last status */
typedef struct GpBrush GpBrush;               /* a solid fill */
typedef struct GpFont GpFont;                 /* a font face, size and style */
typedef struct GpStringFormat GpStringFormat; /* text direction, wrapping and alignment */
#if !defined(__cplusplus) && !defined(_WIN32)
typedef struct GdiRegion* HRGN;               /* a set of pixel rectangles */
#endif

/* Width of the bitmap in pixels; 0 for null. */
ZELK_IMAGING_API int GpBitmap_Width(const GpBitmap* bitmap);
/* Height of the bitmap in pixels; 0 for null. */
ZELK_IMAGING_API int GpBitmap_Height(const GpBitmap* bitmap);
/* Pixel format number of the bitmap; 0 for null. */
ZELK_IMAGING_API int GpBitmap_PixelFormat(const GpBitmap* bitmap);
/* The ARGB colour of pixel (x, y); 0 for null or a pixel outside the bitmap. */
ZELK_IMAGING_API ARGB GpBitmap_GetPixel(const GpBitmap* bitmap, int x, int y);

/* A graphics object drawing onto the bitmap (unit pixel, origin at its top-left corner). Null for
 * a null bitmap or one whose pixel format cannot be drawn on (indexed, 16 bpp grey). The bitmap must
 * outlive the graphics object; its pixels are final once the graphics object is deleted. */
ZELK_IMAGING_API GpGraphics* GpGraphics_CreateFromBitmap(GpBitmap* bitmap);
/* Ends drawing and frees the graphics object; null is ignored. */
ZELK_IMAGING_API void GpGraphics_Delete(GpGraphics* graphics);
/* The last status of a failed drawing call, then reset to GpOk; GpGenericError for null. */
ZELK_IMAGING_API GpStatus GpGraphics_LastStatus(GpGraphics* graphics);
/* The current text rendering hint (GpTextSystemDefault until Gdiplus_DrawText ran); 0 for null. */
ZELK_IMAGING_API int GpGraphics_TextRenderingHint(const GpGraphics* graphics);

/* A solid brush of the colour. */
ZELK_IMAGING_API GpBrush* GpBrush_CreateSolid(ARGB colour);
/* Frees the brush; null is ignored. */
ZELK_IMAGING_API void GpBrush_Delete(GpBrush* brush);

/* A font: family name (null or empty: the default face), size in pixels (> 0), GpFont* style
 * bits. Null for a size of 0 or less. A missing family falls back to an installed face. */
ZELK_IMAGING_API GpFont* GpFont_Create(const wchar_t* family, float sizeInPixels, int style);
/* Frees the font; null is ignored. */
ZELK_IMAGING_API void GpFont_Delete(GpFont* font);

/* A string format: GpStringFormat* flags and GpAlign* alignments along and across the lines. */
ZELK_IMAGING_API GpStringFormat* GpStringFormat_Create(int flags, int alignment, int lineAlignment);
/* Frees the string format; null is ignored. */
ZELK_IMAGING_API void GpStringFormat_Delete(GpStringFormat* format);

/* A region covering the rectangle; an empty rectangle gives an empty region. */
ZELK_IMAGING_API HRGN GdiRegion_CreateRect(int left, int top, int right, int bottom);
/* Frees the region; null is ignored. */
ZELK_IMAGING_API void GdiRegion_Delete(HRGN region);
/* Non-zero when the region covers no pixel (also for null). */
ZELK_IMAGING_API BOOL GdiRegion_IsEmpty(HRGN region);
/* Non-zero when pixel (x, y) lies in the region. */
ZELK_IMAGING_API BOOL GdiRegion_Contains(HRGN region, int x, int y);
/* Stores the bounding rectangle ((0, 0, 0, 0) when empty); 0 for null arguments. */
ZELK_IMAGING_API BOOL GdiRegion_GetBox(HRGN region, RECT* box);
/* Number of disjoint rectangles the region is made of; copies at most maxRects of them (top to
 * bottom, left to right) into rects when rects is not null. 0 for null. */
ZELK_IMAGING_API int GdiRegion_GetRects(HRGN region, RECT* rects, int maxRects);
/* Non-zero when both regions cover the same pixels (two nulls are equal). */
ZELK_IMAGING_API BOOL GdiRegion_Equal(HRGN a, HRGN b);

/* Frees a GDI bitmap returned by Gdiplus_GetHBitmap; null is ignored. */
ZELK_IMAGING_API void GdiBitmap_Delete(HBITMAP bitmap);
/* Describes a GDI bitmap: any output may be null. Rows are top-down, 0xAARRGGBB words at 32 bpp.
 * Returns 0 for a null bitmap. */
ZELK_IMAGING_API BOOL GdiBitmap_GetInfo(HBITMAP bitmap, int* width, int* height, int* bitsPerPixel,
                                        int* stride, void** bits);

/* ---- Start-up and shut-down --------------------------------------------------------------- */

/* Starts the imaging platform (a Qt application object on the offscreen platform when the process
 * has none) and returns the record to give back to Gdiplus_DeInit; null when it cannot be made. */
ZELK_IMAGING_API GpStartup* Gdiplus_Init(void);
/* Stops what Gdiplus_Init started and frees the record; null is ignored. */
ZELK_IMAGING_API void Gdiplus_DeInit(GpStartup* startup);

/* ---- Encoders and picture types --------------------------------------------------------- */

/* 1 and the class id of the encoder for the MIME type (case ignored, e.g. "image/png"); else 0. */
ZELK_IMAGING_API BOOL Gdiplus_GetEncoderClsidByFormatTypeA(const char* mimeType, CLSID* clsid);
ZELK_IMAGING_API BOOL Gdiplus_GetEncoderClsidByFormatTypeW(const wchar_t* mimeType, CLSID* clsid);
/* The encoder of a picture type; any type other than 1..4 selects BMP. */
ZELK_IMAGING_API BOOL Gdiplus_GetEncoderClsidByPictureType(int pictureType, CLSID* clsid);
/* The picture type of a path's extension: "bmp" 0, "jpeg"/"jpg" 1, "gif" 2, "tiff" 3, else 4
 * (also "tif", no extension and a null path). Case is ignored. */
ZELK_IMAGING_API int Gdiplus_GetPictureTypeByFileNameA(const char* path);
ZELK_IMAGING_API int Gdiplus_GetPictureTypeByFileNameW(const wchar_t* path);

/* Writes the image at source into a new file "Temp_<date stamp>.<ext>" of the picture type, in
 * the source's folder, and stores that file's full path in destination (room for MAX_PATH
 * characters). Never replaces an existing file. 1 when the file was written, else 0. */
ZELK_IMAGING_API BOOL Gdiplus_ConvertImageFormatA(const char* source, char* destination, int pictureType);
ZELK_IMAGING_API BOOL Gdiplus_ConvertImageFormatW(const wchar_t* source, wchar_t* destination,
                                                  int pictureType);

/* ---- Creating and resampling (each returns a new bitmap or null) ------------------------- */

/* A width x height bitmap of the pixel format with zeroed pixels (indexed formats get a black and
 * white or a grey palette). Null beyond 32767 pixels a side or 256 MiB of pixels. */
ZELK_IMAGING_API GpBitmap* Gdiplus_CreateBitmap(int width, int height, int pixelFormat);
/* A 32bppARGB bitmap filled with the colour. */
ZELK_IMAGING_API GpBitmap* Gdiplus_CreateColorBmp(int width, int height, ARGB colour);
/* A copy of the source with its size and pixel format (owning its own pixels). */
ZELK_IMAGING_API GpBitmap* Gdiplus_CopyBitmap(const GpBitmap* source);
/* A copy of the source converted to the pixel format. */
ZELK_IMAGING_API GpBitmap* Gdiplus_ModifyBitmapFormat(const GpBitmap* source, int pixelFormat);
/* The whole source stretched over a width x height 32bppARGB bitmap. */
ZELK_IMAGING_API GpBitmap* Gdiplus_StretchBitmap(const GpBitmap* source, int width, int height);
/* Fits the source to a width x height box: mode 0 stretch to the box, 1 fit inside, 2 cover,
 * 3 fit width, 4 fit height (1..4 return the scaled picture at its own size over the
 * background); other modes give null. */
ZELK_IMAGING_API GpBitmap* Gdiplus_ResizeBitmap(const GpBitmap* source, int width, int height, int mode,
                                                ARGB background);
/* Fits the source to a width x height box: mode 0 crop to fill, 1 fit inside (as
 * Gdiplus_ResizeBitmap mode 1), 2 tile, 3 centre at natural size on the background, 4 stretch;
 * other modes give null. */
ZELK_IMAGING_API GpBitmap* Gdiplus_DisposeBitmapByMode(const GpBitmap* source, int width, int height,
                                                       int mode, ARGB background);
/* The source region (x, y, width, height) scaled onto a 32bppARGB bitmap of outputSize (null:
 * width x height). */
ZELK_IMAGING_API GpBitmap* Gdiplus_GetBitmapFromBitmap(const GpBitmap* source, int x, int y, int width,
                                                       int height, const SIZE* outputSize);
/* The same with the region given as a rectangle. */
ZELK_IMAGING_API GpBitmap* Gdiplus_GetBitmapFromBitmapByRect(const GpBitmap* source, const RECT* region,
                                                             const SIZE* outputSize);

/* ---- Pixel and handle access ------------------------------------------------------------ */

/* A new GDI bitmap of the source's size and bits per pixel, filled with the background's colour
 * (alpha dropped) with the source drawn over it; free it with GdiBitmap_Delete. Null for a null
 * source. topDown is accepted for callers that ask for top-down rows; rows are always top-down. */
ZELK_IMAGING_API HBITMAP Gdiplus_GetHBitmap(const GpBitmap* source, ARGB background, BOOL topDown);
/* Copies the pixels of rect (null: the whole bitmap; clipped to the bitmap) converted to the pixel
 * format into destination, one row of ((width * bpp + 31) / 32 * 4) bytes per destinationStride
 * (negative: bottom-up). 1 on success; 0 with the status stored when nothing can be copied. */
ZELK_IMAGING_API BOOL Gdiplus_GetBitmapBuffer(GpBitmap* bitmap, const RECT* rect, int pixelFormat,
                                              void* destination, int destinationStride);
/* Gives every pixel of rect (null: the whole bitmap) whose alpha lies in [lowest, highest] the new
 * alpha, keeping its colour bytes. */
ZELK_IMAGING_API void Gdiplus_SetBitmapAlpha(GpBitmap* bitmap, const RECT* rect, BYTE alpha, BYTE lowest,
                                             BYTE highest);
/* A new region of the pixels whose alpha is at least threshold; free it with GdiRegion_Delete. */
ZELK_IMAGING_API HRGN Gdiplus_CreateRgnFromBitmap(GpBitmap* bitmap, BYTE threshold);

/* ---- Loading (each returns a new bitmap or null) ----------------------------------------- */

/* A bitmap over the caller's pixels (not copied: the memory must outlive the bitmap, and drawing
 * onto the bitmap writes into it). A negative stride means bottom-up memory: bits is the top row
 * and each next row lies -stride bytes lower; such pixels are copied into the bitmap. Null for
 * null bits, a size of 0 or less, a stride of 0, a stride shorter than a row, or a pixel format
 * not listed above. */
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromImageBits(void* bits, int width, int height, int stride,
                                                           int pixelFormat);
/* Decodes an image file held in memory (BMP, PNG, JPEG, GIF, TIFF, ICO; the first image of a
 * multi-image file). Null for null data, a size of 0 or above 512 MiB, a corrupt or truncated
 * image, or an image declaring more than 32767 pixels a side or 256 MiB of pixels. */
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromData(const void* data, size_t size);
/* Decodes the program's resource ":/<type>/<number>" (number: its low 16 bits). The module is
 * accepted for compatibility; every module's resources share one tree. Null for a null type, a
 * type with '/' or '\', number 0 (A form: 0 or negative), or a missing resource. */
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromResourceA(void* module, const char* type, int number);
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromResourceW(void* module, const wchar_t* type,
                                                           unsigned int number);
/* Decodes an image file. Null for a null path, a missing file or a file that does not decode. */
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromFileA(const char* path);
ZELK_IMAGING_API GpBitmap* Gdiplus_LoadBitmapFromFileW(const wchar_t* path);

/* ---- Saving, status and disposal ------------------------------------------------------- */

/* Saves the bitmap in the format its path's extension selects (see the picture types; a ".tif"
 * file is written as TIFF, as its name says). 1 on success; 0 when no encoder is found or saving
 * fails (the status is stored in the bitmap). */
ZELK_IMAGING_API BOOL Gdiplus_SaveBitmapToFileA(GpBitmap* bitmap, const char* path);
ZELK_IMAGING_API BOOL Gdiplus_SaveBitmapToFileW(GpBitmap* bitmap, const wchar_t* path);
/* 1 when the bitmap is not null and its last status is GpOk; the status is reset either way. */
ZELK_IMAGING_API BOOL Gdiplus_BitmapOK(GpBitmap* bitmap);
/* The bitmap's last status, then reset to GpOk; GpGenericError for null. */
ZELK_IMAGING_API GpStatus Gdiplus_BitmapLastError(GpBitmap* bitmap);
/* Destroys the bitmap; null is ignored. */
ZELK_IMAGING_API void Gdiplus_DeleteBitmap(GpBitmap* bitmap);

/* ---- Drawing onto a caller's graphics object ------------------------------------------- */

/* 1 (GpStringFormatRightToLeft) when the low 16 bits of the language id are 0x0401 or 0x040D. */
ZELK_IMAGING_API int Gdiplus_GetStringFormat(unsigned int languageId);
/* Draws the text into the layout rectangle in the colour, anti-aliased (the hint stays set on the
 * graphics object). Null format: the default one. A null font draws nothing and stores
 * GpInvalidParameter in the graphics object. Nothing for null graphics, text or layout or an
 * empty text. */
ZELK_IMAGING_API void Gdiplus_DrawText(GpGraphics* graphics, const wchar_t* text, const GpRectF* layout,
                                       GpColor colour, const GpStringFormat* format, const GpFont* font);
/* Draws source S (null: the whole bitmap) for destination D in a placement mode:
 *  0: the centred part of S of min(sw, sw / f) x min(sh, sh / f), f the smaller of sw / dw and
 *     sh / dh, stretched over D;
 *  1: all of S, keeping its shape, as large as D allows and centred in D;
 *  2: a grid of tiles from the graphics origin (0, 0), each showing all of S; the last column and
 *     row are narrower or lower;
 *  3: S at natural size, centred, measured from the graphics origin;
 *  any other: S stretched over D.
 * Nothing for null graphics, destination or bitmap, or an empty S or D. */
ZELK_IMAGING_API void Gdiplus_DrawBitmap(GpGraphics* graphics, const RECT* destination,
                                         const GpBitmap* bitmap, const RECT* source, int mode);
/* Draws source (null: the whole bitmap) with the constant opacity alpha / 256: stretched into
 * destination, or else at natural size centred in it. */
ZELK_IMAGING_API void Gdiplus_DrawAlphaBitmap(GpGraphics* graphics, const RECT* destination,
                                              const GpBitmap* bitmap, const RECT* source, BOOL stretch,
                                              BYTE alpha);
/* Fills the rectangle with the brush. */
ZELK_IMAGING_API void Gdiplus_FillRect(GpGraphics* graphics, const RECT* rect, const GpBrush* brush);
/* Fills the polygon (alternate fill mode) with the brush. */
ZELK_IMAGING_API void Gdiplus_FillPolygon(GpGraphics* graphics, const POINT* points, int count,
                                          const GpBrush* brush);
/* Outlines (left, top, width - penWidth, height - penWidth) with a pen of the colour and width. */
ZELK_IMAGING_API void Gdiplus_DrawRect(GpGraphics* graphics, const RECT* rect, ARGB colour, float penWidth);

#ifdef __cplusplus
}  // extern "C"
}  // inline namespace common
}  // namespace zelk::gdi
#endif

#endif /* ZELK_IMAGING_GDIPLUSHELPERS_H */
