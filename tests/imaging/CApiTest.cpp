// The library as another program sees it: a C caller, and the 40 functions exported by name.
#include <QCoreApplication>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Exercises the library through its exported C interface only, in two independent ways. One test
// calls a checking routine with C linkage, which returns 1 on success and otherwise leaves the
// reason in the buffer it was given. The other loads the library at run time and looks up names,
// with a Windows and a dlopen branch that make the same checks.
extern "C" int RunCApiChecks(char* failure, size_t size);

namespace {

// No earlier code in the process may have created a Qt application object, or the first assertion
// stops the test.
TEST(CApi, PlainCCallerStartsTheLibraryAndDraws) {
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
    // Ties the list to its count, so adding or dropping a name means changing both. Extra exports
    // in the library itself go unnoticed here.
    static_assert(std::size(exports) == 40);
    // The utility layer linked into the library stays private to it: BoundRect(RECT*, const RECT&,
    // const RECT&) of zelk::gdi::common, as the compiler names it.
    const char* const privateName = "_ZN4zelk3gdi6common9BoundRectEPNS1_4RECTERKS2_S5_";
#ifdef _WIN32
    // The empty wide literal in front makes the joined literal wide, so the macro has to expand to
    // a string literal.
    HMODULE library = LoadLibraryW(L"" ZELK_IMAGING_LIBRARY_NAME);
    ASSERT_NE(library, nullptr) << "error " << GetLastError();
    for (const char* name : exports) {
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(library, name)), nullptr) << name;
    }
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, privateName)), nullptr);
    FreeLibrary(library);
#else
    // RTLD_NOW resolves undefined functions at load, so a missing dependency fails here and not at
    // a later call.
    void* library = dlopen(ZELK_IMAGING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : exports) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    EXPECT_EQ(dlsym(library, privateName), nullptr);
    dlclose(library);
#endif
}

} // namespace
