/*
 * Decodes a complete GIF with giflib into frames of palette indices, then plays them by composing
 * one frame after another on a single 32-bit canvas. Loading from a file or from memory ends in
 * Decode, which checks the sizes before the canvas is allocated. Each DecNextFrame undoes the
 * frame before it as its disposal mode asks, draws the next one and advances the index, wrapping
 * at the end. The canvas is blank until the first DecNextFrame, and the delay belongs to the frame
 * composed last.
 */
#include "common/GifDecoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/Files.h"
#include "common/PixelLayer.h"

namespace {

// Applies to frames and canvas alike. It also keeps width * height within int, at most 2^28, as
// ReadPixels needs for its single DGifGetLine call.
constexpr int kMaxSide = 16384;
// Decoded index pixels of all frames together; a hostile file cannot make us hold more.
constexpr std::size_t kMaxIndexBytes = std::size_t(1) << 30;
// The composed canvas, like every other picture of the utility layer. Frames placed widely spread on a
// file without a logical screen would otherwise ask a few dozen bytes to stand for hundreds of MiB.
constexpr std::size_t kMaxCanvasBytes = std::size_t(256) << 20;

// One LZW code of at most 12 bits yields at most 4096 pixels, so no byte of a GIF stands for more
// than 4096 pixels; a frame larger than that allows for the bytes left is cut short.
constexpr std::size_t kMaxPixelsPerByte = 4096;

constexpr int kDisposeBackground = DISPOSE_BACKGROUND;
constexpr int kDisposePrevious = DISPOSE_PREVIOUS;

struct GifFrame {
    RECT area;                        // on the canvas, may reach outside it
    std::vector<std::uint8_t> pixels; // colour indices, area.Width() per row
    // A copy, because giflib's colour maps do not outlive the handle that Decode closes.
    std::vector<std::uint32_t> palette;
    int transparent = NO_TRANSPARENT_COLOR;
    int disposal = 0;
    int delayMs = 0;
};

// The bytes are borrowed for the time of one Decode. position never exceeds size, so the unsigned
// subtraction of the two cannot wrap.
struct MemorySource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

// The read callback for giflib. Near the end it hands out fewer bytes than wanted, which giflib
// takes as a failed read.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<MemorySource*>(gif->UserData);
    if (wanted <= 0) {
        return 0;
    }
    const std::size_t take = std::min(std::size_t(wanted), source->size - source->position);
    std::memcpy(out, source->data + source->position, take);
    source->position += take;
    return int(take);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::vector<std::uint32_t> ToArgb(const ColorMapObject* map) {
    std::vector<std::uint32_t> palette;
    if (map == nullptr || map->Colors == nullptr) {
        return palette;
    }
    for (int i = 0; i < map->ColorCount; ++i) {
        const GifColorType& c = map->Colors[i];
        // Entries are opaque: red 0x12, green 0x34, blue 0x56 becomes 0xFF123456.
        palette.push_back(0xFF000000u | (std::uint32_t(c.Red) << 16) | (std::uint32_t(c.Green) << 8) |
                          c.Blue);
    }
    return palette;
}

// Reads the colour indices of the current image, putting interlaced rows in their place.
bool ReadPixels(GifFileType* gif, GifFrame& frame) {
    const int width = frame.area.Width();
    const int height = frame.area.Height();
    frame.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    if (!gif->Image.Interlace) {
        return DGifGetLine(gif, frame.pixels.data(), width * height) == GIF_OK;
    }
    // Interlaced rows arrive in four passes. With a height of 10 these are rows 0 and 8, then 4,
    // then 2 and 6, then 1, 3, 5, 7 and 9.
    static const int kOffsets[] = {0, 4, 2, 1};
    static const int kJumps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = kOffsets[pass]; row < height; row += kJumps[pass]) {
            if (DGifGetLine(gif, frame.pixels.data() + std::size_t(row) * width, width) != GIF_OK) {
                return false;
            }
        }
    }
    return true;
}

struct DecodedGif {
    int width = 0;
    int height = 0;
    std::vector<GifFrame> frames;
};

// Appends a frame only once it is read completely; a failure here makes DecodeAll refuse the whole
// file.
bool ReadImage(GifFileType* gif, const GraphicsControlBlock& control, std::size_t& budget, DecodedGif& out) {
    if (DGifGetImageDesc(gif) != GIF_OK) {
        return false;
    }
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > kMaxSide || desc.Height > kMaxSide ||
        desc.Left < 0 || desc.Top < 0) {
        return false;
    }
    const std::size_t bytes = std::size_t(desc.Width) * std::size_t(desc.Height);
    const auto* source = static_cast<const MemorySource*>(gif->UserData);
    // Checked before ReadPixels allocates anything. With 100 bytes left the quotient may be at
    // most 100, so up to 413695 pixels pass.
    if (bytes > budget || bytes / kMaxPixelsPerByte > source->size - source->position) {
        return false;
    }
    budget -= bytes;
    GifFrame frame;
    SetRectXY(&frame.area, desc.Left, desc.Top, desc.Width, desc.Height);
    // A frame's own colour map takes precedence over the one shared by the file.
    frame.palette = ToArgb(desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap);
    if (frame.palette.empty()) {
        return false;
    }
    frame.transparent = control.TransparentColor;
    frame.disposal = control.DisposalMode;
    // GIF delays count hundredths of a second, so a DelayTime of 10 becomes 100 ms.
    frame.delayMs = control.DelayTime * 10;
    if (!ReadPixels(gif, frame)) {
        return false;
    }
    out.frames.push_back(std::move(frame));
    return true;
}

// Reads an extension; a graphics control block sets how the next image is shown.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        return false;
    }
    // giflib puts the length of a block in its first byte, and a graphics control block has 4
    // bytes of content.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
    }
    // The remaining sub-blocks must be read up to the null that ends them, or the next record
    // would start in the middle of this extension.
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
            return false;
        }
    }
    return true;
}

bool DecodeAll(GifFileType* gif, DecodedGif& out) {
    std::size_t budget = kMaxIndexBytes;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) != GIF_OK) {
            return false;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (!ReadImage(gif, control, budget, out)) {
                return false;
            }
            // A graphics control block applies to one image only, so the next image must not
            // inherit its delay, transparency or disposal.
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        } else if (type == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, control)) {
                return false;
            }
        }
    } while (type != TERMINATE_RECORD_TYPE);
    // Reaching the terminator without any image counts as failure too.
    return !out.frames.empty();
}

bool Decode(const void* data, std::size_t size, DecodedGif& out) {
    MemorySource source{static_cast<const std::uint8_t*>(data), size, 0};
    int error = 0;
    GifHandle gif(DGifOpen(&source, &ReadFromMemory, &error));
    if (!gif) {
        return false;
    }
    if (gif->SWidth < 0 || gif->SHeight < 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide) {
        return false;
    }
    if (!DecodeAll(gif.get(), out)) {
        return false;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    if (out.width == 0 || out.height == 0) {
        // No logical screen given: the canvas is what the frames cover.
        for (const GifFrame& frame : out.frames) {
            out.width = std::max<int>(out.width, frame.area.right);
            out.height = std::max<int>(out.height, frame.area.bottom);
        }
    }
    // The sides are checked again because frame offsets can push a derived canvas past the limit.
    // The byte limit is tighter than the side limit: 8192 x 8192 pixels need exactly 256 MiB and
    // still pass.
    return out.width > 0 && out.height > 0 && out.width <= kMaxSide && out.height <= kMaxSide &&
           std::size_t(out.width) * std::size_t(out.height) * sizeof(std::uint32_t) <= kMaxCanvasBytes;
}

} // namespace

struct CGifDecoder::Impl {
    DecodedGif gif;
    std::vector<std::uint32_t> canvas;
    std::vector<std::uint32_t> saved; // canvas under the last frame, for "restore previous"
    // Says which part of the canvas saved holds; empty when the last frame saved nothing.
    RECT savedArea{};
    int nextIndex = 0;
    // Is -1 until a frame has been composed after loading or a reset, so that there is nothing to
    // dispose of.
    int lastComposed = -1;
    int lastDelayMs = 0;

    // Dispose, SaveUnder and Draw index the canvas by the clipped area, since a frame's own area
    // may reach outside it.
    RECT Clip(const RECT& area) const {
        RECT clipped{};
        BoundRect(&clipped, area, RECT{0, 0, gif.width, gif.height});
        return clipped;
    }
    std::uint32_t* Row(int y) { return canvas.data() + std::size_t(y) * std::size_t(gif.width); }
    void Clear() { std::fill(canvas.begin(), canvas.end(), 0u); }
    void Dispose(const GifFrame& frame);
    void SaveUnder(const RECT& area);
    void Draw(const GifFrame& frame);
    void Compose(int index, bool skipDisposal);
};

// Runs just before the following frame is drawn. Disposal modes other than the two handled here
// leave the frame on the canvas.
void CGifDecoder::Impl::Dispose(const GifFrame& frame) {
    const RECT area = Clip(frame.area);
    if (frame.disposal == kDisposeBackground) {
        // The background is shown as transparent, as every current viewer does.
        for (int y = area.top; y < area.bottom; ++y) {
            std::fill(Row(y) + area.left, Row(y) + area.right, 0u);
        }
    } else if (frame.disposal == kDisposePrevious && savedArea == area) {
        const std::size_t width = std::size_t(area.Width());
        for (int y = area.top; y < area.bottom; ++y) {
            std::copy_n(saved.data() + std::size_t(y - area.top) * width, width, Row(y) + area.left);
        }
    }
}

// Expects an area already clipped to the canvas.
void CGifDecoder::Impl::SaveUnder(const RECT& area) {
    const std::size_t width = std::size_t(area.Width());
    saved.resize(width * std::size_t(std::max(area.Height(), 0)));
    for (int y = area.top; y < area.bottom; ++y) {
        std::copy_n(Row(y) + area.left, width, saved.data() + std::size_t(y - area.top) * width);
    }
    savedArea = area;
}

void CGifDecoder::Impl::Draw(const GifFrame& frame) {
    const RECT area = Clip(frame.area);
    const int frameWidth = frame.area.Width();
    for (int y = area.top; y < area.bottom; ++y) {
        // Rows count from the frame's own top, so clipping does not shift the picture: a frame
        // with its top at 90 reads its row 5 for canvas row 95.
        const std::uint8_t* source = frame.pixels.data() + std::size_t(y - frame.area.top) * frameWidth;
        std::uint32_t* target = Row(y);
        for (int x = area.left; x < area.right; ++x) {
            const int index = source[x - frame.area.left];
            // Transparent pixels and indices past the palette leave the canvas as it is.
            if (index != frame.transparent && std::size_t(index) < frame.palette.size()) {
                target[x] = frame.palette[std::size_t(index)];
            }
        }
    }
}

// The order matters: the last frame is disposed of while savedArea still describes it, and the new
// area is saved only afterwards, so that it does not contain a picture that was due to be removed.
void CGifDecoder::Impl::Compose(int index, bool skipDisposal) {
    if (index == 0) {
        Clear(); // each pass of the animation starts on an empty canvas
    } else if (!skipDisposal && lastComposed >= 0) {
        Dispose(gif.frames[std::size_t(lastComposed)]);
    }
    const GifFrame& frame = gif.frames[std::size_t(index)];
    savedArea = RECT{};
    if (frame.disposal == kDisposePrevious) {
        SaveUnder(Clip(frame.area));
    }
    Draw(frame);
    lastComposed = index;
    lastDelayMs = frame.delayMs;
}

CGifDecoder::CGifDecoder() : m_impl(std::make_unique<Impl>()) {}

CGifDecoder::~CGifDecoder() = default;

BOOL CGifDecoder::LoadFromFile(const char* path) {
    Unload();
    std::uint8_t* data = nullptr;
    const std::int64_t size = ReadFileDataA(path, &data);
    // Takes ownership before the size is tested, because an empty file returns size 0 together
    // with an allocated buffer. Freeing it after the load is fine, as the frames hold their own
    // pixels.
    std::unique_ptr<std::uint8_t[], void (*)(std::uint8_t*)> owned(data, &ReleaseFileData);
    if (size <= 0) {
        return 0;
    }
    return LoadFromMemory(data, std::size_t(size));
}

// The former animation is dropped first, so a failed load leaves nothing loaded.
BOOL CGifDecoder::LoadFromMemory(const void* data, std::size_t size) {
    Unload();
    if (data == nullptr || size == 0) {
        return 0;
    }
    try {
        DecodedGif decoded;
        if (!Decode(data, size, decoded)) {
            return 0;
        }
        // Allocated before the frames are moved in, so IsLoaded cannot report a GIF that lacks its
        // canvas.
        m_impl->canvas.assign(std::size_t(decoded.width) * std::size_t(decoded.height), 0u);
        m_impl->gif = std::move(decoded);
    } catch (const std::bad_alloc&) {
        Unload();
        return 0;
    }
    return 1;
}

void CGifDecoder::Unload() {
    // Replacing Impl frees the canvas, so pointers from GetGifFrameBuffer end here.
    m_impl = std::make_unique<Impl>();
}

BOOL CGifDecoder::IsLoaded() const {
    return m_impl->gif.frames.empty() ? 0 : 1;
}

BOOL CGifDecoder::DecNextFrame(bool skipDisposal) {
    if (!IsLoaded()) {
        return 0;
    }
    m_impl->Compose(m_impl->nextIndex, skipDisposal);
    // With three frames the index runs 0, 1, 2, 0; IsLoaded above rules out a division by zero.
    m_impl->nextIndex = (m_impl->nextIndex + 1) % GetFrameCount();
    return 1;
}

int CGifDecoder::GetCurFrameIndex() const {
    // This is the frame to be composed next: after the first DecNextFrame of a three-frame GIF it
    // is 1, though frame 0 is on the canvas.
    return m_impl->nextIndex;
}

void CGifDecoder::ResetGifFrameIndex() {
    m_impl->nextIndex = 0;
    m_impl->lastComposed = -1;
    m_impl->lastDelayMs = 0;
    m_impl->savedArea = RECT{};
    // The canvas is blank until the next DecNextFrame, which composes frame 0.
    m_impl->Clear();
}

int CGifDecoder::GetFrameCount() const {
    return int(m_impl->gif.frames.size());
}

int CGifDecoder::GetFrameDelayMs() const {
    return m_impl->lastDelayMs;
}

std::uint32_t* CGifDecoder::GetGifFrameBuffer() {
    // Points at the live canvas, so later calls of DecNextFrame change the pixels in place.
    return IsLoaded() ? m_impl->canvas.data() : nullptr;
}

int CGifDecoder::GetGifWidth() const {
    return m_impl->gif.width;
}

int CGifDecoder::GetGifHeight() const {
    return m_impl->gif.height;
}
