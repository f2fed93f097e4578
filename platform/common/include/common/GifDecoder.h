#pragma once
// Frame-by-frame GIF decoding into a 32-bit canvas (0xAARRGGBB words, top-down, width * 4 bytes a
// row), honouring each frame's disposal method and transparency.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/BaseTypes.h"

class CGifDecoder {
public:
    CGifDecoder();
    virtual ~CGifDecoder();
    CGifDecoder(const CGifDecoder&) = delete;
    CGifDecoder& operator=(const CGifDecoder&) = delete;

    // Load a GIF; the previous one is unloaded first. Returns 0 for a missing, truncated or
    // corrupt file, or a canvas above 16384 x 16384 or 256 MiB.
    BOOL LoadFromFile(const char* path);
    BOOL LoadFromMemory(const void* data, std::size_t size);
    void Unload();
    BOOL IsLoaded() const;

    // Composes the frame at the current index onto the canvas and advances the index, wrapping to
    // 0 after the last frame. skipDisposal true ignores the previous frame's disposal. Returns 0
    // when nothing is loaded.
    BOOL DecNextFrame(bool skipDisposal);
    // Index of the frame the next DecNextFrame composes.
    int GetCurFrameIndex() const;
    // Back to frame 0 with a cleared canvas.
    void ResetGifFrameIndex();
    int GetFrameCount() const;
    // Delay of the last composed frame in milliseconds (GIF centiseconds x 10).
    int GetFrameDelayMs() const;
    // The canvas; null when nothing is loaded.
    std::uint32_t* GetGifFrameBuffer();
    int GetGifWidth() const;
    int GetGifHeight() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
