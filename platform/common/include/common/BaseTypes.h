#pragma once
// Small value types shared by every layer of the tool: rectangles, points, sizes, colour
// references and the 0/1 result convention of the utility and device libraries.
//
// They carry Win32's names but are the tool's own, so they live in zelk::gdi on every platform,
// in its inline namespace common, which the using-directive at the end makes usable unqualified.
// The two handle types (HBITMAP in PixelLayer.h, HRGN in imaging/GdiplusHelpers.h) stay out of
// it and are always named zelk::gdi::HBITMAP, zelk::gdi::HRGN outside zelk::gdi: Qt's headers on
// Windows declare and use global ones of their own. <windows.h> declares its own RECT, DWORD, …:
// a file that needs it includes it before the tool's headers (whose declarations then stand
// beside the system's) and names the tool's ones qualified (zelk::gdi::RECT) where it uses both.
// The function names that <windows.h> also defines as macros are declared in parentheses, so a
// macro defined before this header leaves them be.
#include <cstdint>

namespace zelk::gdi::inline common {

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;

// A colour reference 0x00BBGGRR, as controls and chart settings take it.
using COLORREF = std::uint32_t;

// Builds a colour reference from its red, green and blue bytes.
constexpr COLORREF(RGB)(BYTE r, BYTE g, BYTE b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr BYTE(GetRValue)(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE(GetGValue)(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE(GetBValue)(COLORREF c) { return BYTE((c >> 16) & 0xFF); }

// An opaque 0xAARRGGBB pixel word for a colour reference (alpha 255).
constexpr std::uint32_t ColorRefToArgb(COLORREF c) {
    return 0xFF000000u | (std::uint32_t((GetRValue)(c)) << 16) | (std::uint32_t((GetGValue)(c)) << 8) |
           std::uint32_t((GetBValue)(c));
}

// left, top, right, bottom; width = right - left, height = bottom - top.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    constexpr std::int32_t Width() const { return right - left; }
    constexpr std::int32_t Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const RECT&, const RECT&) = default;
};

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(const POINT&, const POINT&) = default;
};

struct SIZE {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend constexpr bool operator==(const SIZE&, const SIZE&) = default;
};

// Longest path the tool's fixed path buffers hold, in characters including the NUL. A file that
// includes <windows.h> before this header sees the system's macro (260) instead.
#pragma push_macro("MAX_PATH")
#undef MAX_PATH
inline constexpr int MAX_PATH = 4096;
#pragma pop_macro("MAX_PATH")

}  // namespace zelk::gdi::inline common

using namespace zelk::gdi::common;
