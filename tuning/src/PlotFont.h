#pragma once
// The built-in pixel font of the PNG charts: 5 x 7 glyphs on a 6 x 9 cell.
#include <cstdint>

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphCellWidth = 6;
inline constexpr int kGlyphCellHeight = 9;

// Seven rows of c's glyph (bit 4 the leftmost pixel); '?' for a character outside ' '..'~'.
const std::uint8_t* PlotGlyph(char c);
