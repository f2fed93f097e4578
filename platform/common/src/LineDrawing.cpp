// Straight patterned lines written into 32-bit pixel memory.
#include <algorithm>
#include <cstdlib>

#include "common/PixelLayer.h"

namespace zelk::gdi::inline common {

namespace {

using Wide = __int128;

// floor(a / b) for b > 0.
std::int64_t FloorDiv(Wide a, Wide b) {
    Wide q = a / b;
    if ((a % b != 0) && (a < 0)) {
        --q;
    }
    return std::int64_t(q);
}

// Steps k (0 .. steps) along the major axis whose major coordinate start + k * dir lies in
// [0, limit). Returns false when none does.
bool StepRange(std::int64_t start, int dir, std::int64_t steps, std::int64_t limit, std::int64_t& first,
               std::int64_t& last) {
    std::int64_t lo;
    std::int64_t hi;
    if (dir > 0) {
        lo = -start;
        hi = limit - 1 - start;
    } else {
        lo = start - (limit - 1);
        hi = start;
    }
    first = std::max<std::int64_t>(lo, 0);
    last = std::min<std::int64_t>(hi, steps);
    return first <= last;
}

// The line seen along its major axis: step k moves one pixel along it, and the minor axis has
// moved round(k * minorDelta / steps) pixels by then (Bresenham in closed form).
struct Axes {
    bool xMajor;
    std::int64_t steps;
    std::int64_t minorDelta;
    int majorDir;
    int minorDir;
    std::int64_t majorStart;
    std::int64_t minorStart;
    std::int64_t majorLimit;
    std::int64_t minorLimit;
};

Axes AxesOf(POINT start, POINT end, int width, int height) {
    const std::int64_t dx = std::int64_t(end.x) - start.x;
    const std::int64_t dy = std::int64_t(end.y) - start.y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    return Axes{xMajor,
                xMajor ? std::llabs(dx) : std::llabs(dy),
                xMajor ? std::llabs(dy) : std::llabs(dx),
                (xMajor ? dx : dy) < 0 ? -1 : 1,
                (xMajor ? dy : dx) < 0 ? -1 : 1,
                xMajor ? start.x : start.y,
                xMajor ? start.y : start.x,
                xMajor ? width : height,
                xMajor ? height : width};
}

} // namespace

void DrawLineOnBuffer(void* pixels, POINT start, POINT end, int width, int height, int stride,
                      int bytesPerPixel, int patternLength, const std::uint32_t* pattern, int skipZero) {
    if (pixels == nullptr || bytesPerPixel != 4 || patternLength <= 0 || pattern == nullptr || width <= 0 ||
        height <= 0 || std::int64_t(stride) < std::int64_t(width) * 4) {
        return;
    }
    const Axes a = AxesOf(start, end, width, height);
    // Only the steps inside the layer are visited, so a line with far-away ends costs no more
    // than one across the layer, and the pattern keeps its phase from the start point.
    std::int64_t first = 0;
    std::int64_t last = 0;
    if (!StepRange(a.majorStart, a.majorDir, a.steps, a.majorLimit, first, last)) {
        return;
    }
    // The minor offset is found once for the first visible step, then carried along with its
    // remainder as in the classic error-term loop.
    const std::int64_t twiceSteps = 2 * std::max<std::int64_t>(a.steps, 1);
    const std::int64_t twiceMinor = 2 * a.minorDelta;
    const Wide numerator = Wide(twiceMinor) * first + a.steps;
    std::int64_t offset = FloorDiv(numerator, twiceSteps);
    std::int64_t remainder = std::int64_t(numerator - Wide(offset) * twiceSteps);
    std::int64_t phase = first % patternLength;
    auto* base = static_cast<std::uint8_t*>(pixels);
    for (std::int64_t k = first; k <= last; ++k) {
        const std::uint32_t word = pattern[phase];
        phase = phase + 1 == patternLength ? 0 : phase + 1;
        const std::int64_t minor = a.minorStart + a.minorDir * offset;
        if ((skipZero == 0 || word != 0) && minor >= 0 && minor < a.minorLimit) {
            const std::int64_t major = a.majorStart + a.majorDir * k;
            const std::int64_t x = a.xMajor ? major : minor;
            const std::int64_t y = a.xMajor ? minor : major;
            reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * std::size_t(stride))[x] = word;
        }
        remainder += twiceMinor;
        if (remainder >= twiceSteps) {
            remainder -= twiceSteps;
            ++offset;
        }
    }
}

}  // namespace zelk::gdi::inline common
