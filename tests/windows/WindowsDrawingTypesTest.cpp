// The drawing layer's Win32-named types beside <windows.h>: both sets in one file (the system's
// first, as a file that needs both includes them), and the layouts a C program on Windows relies
// on when it hands the system's RECT, POINT, SIZE and CLSID to the image helpers.
#include <windows.h>

#include <cstddef>
#include <gtest/gtest.h>

#include "common/BaseTypes.h"
#include "common/PixelLayer.h"
#include "imaging/GdiplusHelpers.h"

namespace {

TEST(DrawingTypesBesideWindowsH, TheSystemsAndTheToolsStandSideBySide) {
    const ::RECT system = {1, 2, 11, 22};
    const zelk::gdi::RECT own{1, 2, 11, 22};
    EXPECT_EQ(own.Width(), system.right - system.left);
    EXPECT_EQ(own.Height(), system.bottom - system.top);
    // The tool's colour functions, named past the macros of <windows.h>, give the system's
    // 0x00BBGGRR.
    EXPECT_EQ((zelk::gdi::RGB)(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ((zelk::gdi::GetBValue)(0x563412u), 0x56);
    // Here MAX_PATH is the system's; the tool's buffers keep their own length.
    EXPECT_EQ(MAX_PATH, 260);
    zelk::gdi::HBITMAP layer = zelk::gdi::CreateHBitmap(nullptr, 4, 4, 32);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(zelk::gdi::HBitmapStride(layer), 16);
    zelk::gdi::DeleteHBitmap(layer);
}

TEST(DrawingTypesBesideWindowsH, TheCInterfacesStructuresHaveTheSystemsLayout) {
    EXPECT_EQ(sizeof(::RECT), sizeof(zelk::gdi::RECT));
    EXPECT_EQ(offsetof(::RECT, left), offsetof(zelk::gdi::RECT, left));
    EXPECT_EQ(offsetof(::RECT, top), offsetof(zelk::gdi::RECT, top));
    EXPECT_EQ(offsetof(::RECT, right), offsetof(zelk::gdi::RECT, right));
    EXPECT_EQ(offsetof(::RECT, bottom), offsetof(zelk::gdi::RECT, bottom));
    EXPECT_EQ(sizeof(::POINT), sizeof(zelk::gdi::POINT));
    EXPECT_EQ(offsetof(::POINT, y), offsetof(zelk::gdi::POINT, y));
    EXPECT_EQ(sizeof(::SIZE), sizeof(zelk::gdi::SIZE));
    EXPECT_EQ(offsetof(::SIZE, cy), offsetof(zelk::gdi::SIZE, cy));
    EXPECT_EQ(sizeof(::CLSID), sizeof(zelk::gdi::CLSID));
    EXPECT_EQ(offsetof(::CLSID, Data4), offsetof(zelk::gdi::CLSID, Data4));
    EXPECT_EQ(sizeof(::BOOL), sizeof(zelk::gdi::BOOL));
    EXPECT_EQ(sizeof(::DWORD), sizeof(zelk::gdi::DWORD));
}

} // namespace
