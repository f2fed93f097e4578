// The library as another program sees it: a C caller, and the 40 functions exported by name.
#include <QCoreApplication>
#include <dlfcn.h>
#include <gtest/gtest.h>

// Runs a set of C checks in a process that has no Qt application object, then opens the shared
// library at run time and looks up each exported name. The declaration is written out here with C
// linkage so that it links to the definition in the C source; the two must be changed together.
// The C function returns 1 on success, or 0 after writing the failed condition into the caller's
// buffer.
extern "C" int RunCApiChecks(char* failure, size_t size);

namespace {

TEST(CApi, PlainCCallerStartsTheLibraryAndDraws) {
    // An application object left over in the process would make both instance checks meaningless,
    // so the test stops here before the C code runs.
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "this test stands for a program without Qt";
    char failure[256] = "";
    EXPECT_EQ(RunCApiChecks(failure, sizeof failure), 1) << failure;
    EXPECT_EQ(QCoreApplication::instance(), nullptr) << "Gdiplus_DeInit stops what Gdiplus_Init started";
}

TEST(CApi, ExportsAllFortyFunctionsByName) {
    const char* const exports[] = {
        "Gdiplus_Init",
        "Gdiplus_DeInit",
        "Gdiplus_GetEncoderClsidByFormatTypeA",
        "Gdiplus_GetEncoderClsidByFormatTypeW",
        "Gdiplus_GetEncoderClsidByPictureType",
        "Gdiplus_GetPictureTypeByFileNameA",
        "Gdiplus_GetPictureTypeByFileNameW",
        "Gdiplus_ConvertImageFormatA",
        "Gdiplus_ConvertImageFormatW",
        "Gdiplus_CreateBitmap",
        "Gdiplus_CreateColorBmp",
        "Gdiplus_CopyBitmap",
        "Gdiplus_ModifyBitmapFormat",
        "Gdiplus_StretchBitmap",
        "Gdiplus_ResizeBitmap",
        "Gdiplus_DisposeBitmapByMode",
        "Gdiplus_GetBitmapFromBitmap",
        "Gdiplus_GetBitmapFromBitmapByRect",
        "Gdiplus_GetHBitmap",
        "Gdiplus_GetBitmapBuffer",
        "Gdiplus_SetBitmapAlpha",
        "Gdiplus_CreateRgnFromBitmap",
        "Gdiplus_LoadBitmapFromImageBits",
        "Gdiplus_LoadBitmapFromData",
        "Gdiplus_LoadBitmapFromResourceA",
        "Gdiplus_LoadBitmapFromResourceW",
        "Gdiplus_LoadBitmapFromFileA",
        "Gdiplus_LoadBitmapFromFileW",
        "Gdiplus_SaveBitmapToFileA",
        "Gdiplus_SaveBitmapToFileW",
        "Gdiplus_BitmapOK",
        "Gdiplus_BitmapLastError",
        "Gdiplus_DeleteBitmap",
        "Gdiplus_GetStringFormat",
        "Gdiplus_DrawText",
        "Gdiplus_DrawBitmap",
        "Gdiplus_DrawAlphaBitmap",
        "Gdiplus_FillRect",
        "Gdiplus_FillPolygon",
        "Gdiplus_DrawRect",
    };
    // Stops the build when a name is added or removed without changing the number.
    static_assert(std::size(exports) == 40);
    // RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails
    // in this call and not at a later use.
    void* library = dlopen(ZELK_IMAGING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : exports) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    // The utility layer linked into the library stays private to it.
    EXPECT_EQ(dlsym(library, "_Z9BoundRectP4RECTRKS_S2_"), nullptr);
    dlclose(library);
}

} // namespace
