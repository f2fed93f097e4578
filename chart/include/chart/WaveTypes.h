#pragma once
// Small types shared by the chart's buffer, axes and window.
#include <cstdint>

#include "common/BaseTypes.h"

// Encoding of the samples of one curve buffer.
enum WaveSampleType {
    SampleInt16 = 0,  // signed 16-bit
    SampleInt32 = 1,  // signed 32-bit
    SampleDouble = 2, // IEEE double
};

// The four axis strips around the plot.
enum WaveAxis {
    AxisLeft = 0,
    AxisRight = 1,
    AxisTop = 2,
    AxisBottom = 3,
};

// Curve slots of one chart.
inline constexpr int WAVE_MAX_CURVES = 256;

// Pixel format number of 32-bit ARGB pixels (bytes B, G, R, A in memory).
inline constexpr int WAVE_PIXEL_FORMAT_ARGB32 = 0x26200A;

static_assert(sizeof(void*) == 8, "packed points need pointer-sized items of 64 bits");

// Packs a point of a curve's point list: x in the low, y in the high 32 bits of the item.
inline void* PackWavePoint(std::int32_t x, std::int32_t y) {
    const std::uint64_t packed = std::uint64_t(std::uint32_t(x)) | (std::uint64_t(std::uint32_t(y)) << 32);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(packed));
}

// Unpacks an item made by PackWavePoint.
inline POINT UnpackWavePoint(const void* item) {
    const auto packed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item));
    return POINT{std::int32_t(std::uint32_t(packed & 0xFFFFFFFFu)),
                 std::int32_t(std::uint32_t(packed >> 32))};
}

// DrawText format bits (the values of the classic text-drawing call) used by the axis labels and
// the counter text.
inline constexpr unsigned WAVE_DT_LEFT = 0x0000;
inline constexpr unsigned WAVE_DT_TOP = 0x0000;
inline constexpr unsigned WAVE_DT_CENTER = 0x0001;
inline constexpr unsigned WAVE_DT_RIGHT = 0x0002;
inline constexpr unsigned WAVE_DT_VCENTER = 0x0004;
inline constexpr unsigned WAVE_DT_BOTTOM = 0x0008;
inline constexpr unsigned WAVE_DT_WORDBREAK = 0x0010;
inline constexpr unsigned WAVE_DT_SINGLELINE = 0x0020;
inline constexpr unsigned WAVE_DT_NOCLIP = 0x0100;
inline constexpr unsigned WAVE_DT_END_ELLIPSIS = 0x8000;
