#pragma once
// A PNG file of an 8-bit RGB picture, without a library: each row filtered (Sub or Up, whichever
// leaves smaller numbers), the whole compressed as one deflate block of fixed codes whose only
// matches are runs of a repeated byte. Charts are mostly runs of one colour, which this keeps
// small; it is no general image compressor.
#include <cstdint>
#include <vector>

// rgb holds width * height pixels, three bytes each, rows top to bottom.
std::vector<std::uint8_t> EncodePngRgb(int width, int height, const std::vector<std::uint8_t>& rgb);
