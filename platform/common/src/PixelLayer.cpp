#include "common/PixelLayer.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "common/CheckedMath.h"

namespace zelk::gdi::inline common {

struct PixelLayer {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int stride = 0;
    std::unique_ptr<std::uint8_t[]> bits;
};

namespace {

// The limit itself is allowed: 8192 x 8192 pixels at 32 bits take exactly 256 MiB and pass.
constexpr std::int64_t kMaxLayerBytes = 256ll * 1024 * 1024;

bool SupportedDepth(int bitsPerPixel) {
    return bitsPerPixel == 1 || bitsPerPixel == 8 || bitsPerPixel == 16 || bitsPerPixel == 24 ||
           bitsPerPixel == 32;
}

} // namespace

HBITMAP CreateHBitmap(void** bits, int width, int height, int bitsPerPixel, int, int) {
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (width <= 0 || height == 0 || !SupportedDepth(bitsPerPixel)) {
        return nullptr;
    }
    // A negative height counts by its absolute value, taken in 64 bits so that the smallest int
    // does not overflow.
    const std::int64_t rows = std::llabs(height);
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, and (72 + 31) / 32 *
    // 4 gives 12 bytes.
    const std::int64_t stride = (std::int64_t(width) * bitsPerPixel + 31) / 32 * 4;
    const std::optional<std::int64_t> bytes = CheckedMul(stride, rows);
    if (!bytes || *bytes > kMaxLayerBytes) {
        return nullptr;
    }
    auto layer = std::make_unique<PixelLayer>();
    // The trailing parentheses zero the pixels, and nothrow turns a failed pixel allocation into a
    // null result.
    layer->bits.reset(new (std::nothrow) std::uint8_t[std::size_t(*bytes)]());
    if (!layer->bits) {
        return nullptr;
    }
    layer->width = width;
    layer->height = int(rows);
    layer->bitsPerPixel = bitsPerPixel;
    layer->stride = int(stride);
    if (bits != nullptr) {
        *bits = layer->bits.get();
    }
    return layer.release();
}

void DeleteHBitmap(HBITMAP layer) {
    // Takes ownership back, so the layer and its pixels are freed on return; null does nothing.
    std::unique_ptr<PixelLayer> owned(layer);
}

int HBitmapWidth(HBITMAP layer) {
    return layer == nullptr ? 0 : layer->width;
}

int HBitmapHeight(HBITMAP layer) {
    return layer == nullptr ? 0 : layer->height;
}

int HBitmapBitsPerPixel(HBITMAP layer) {
    return layer == nullptr ? 0 : layer->bitsPerPixel;
}

int HBitmapStride(HBITMAP layer) {
    return layer == nullptr ? 0 : layer->stride;
}

void* HBitmapBits(HBITMAP layer) {
    return layer == nullptr ? nullptr : layer->bits.get();
}

// Fills the part of rect inside the buffer; right and bottom are exclusive. A negative height
// turns off the lower clip, so the caller must then keep rect.bottom within the buffer.
void DrawColorOnBuffer(COLORREF colour, void* pixels, const RECT& rect, int stride, int height) {
    if (pixels == nullptr || stride < 4) {
        return;
    }
    const int left = std::max(rect.left, 0);
    const int right = std::min(rect.right, stride / 4);
    const int top = std::max(rect.top, 0);
    const int bottom = height < 0 ? rect.bottom : std::min(rect.bottom, height);
    if (left >= right || top >= bottom) {
        return;
    }
    const std::uint32_t word = ColorRefToArgb(colour);
    auto* base = static_cast<std::uint8_t*>(pixels);
    for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * std::size_t(stride));
        std::fill(row + left, row + right, word);
    }
}

void SetRectXY(RECT* rect, int x, int y, int width, int height) {
    if (rect == nullptr) {
        return;
    }
    rect->left = x;
    rect->top = y;
    rect->right = x + width;
    rect->bottom = y + height;
}

BOOL BoundRect(RECT* out, const RECT& a, const RECT& b) {
    // Built in a local so that out may point at a or b.
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (result.IsEmpty()) {
        result = RECT{};
    }
    if (out != nullptr) {
        *out = result;
    }
    return result.IsEmpty() ? 0 : 1;
}

}  // namespace zelk::gdi::inline common
