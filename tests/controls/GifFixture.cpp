/*
 * Encodes solid-colour frames with giflib straight into a byte vector. The frames share one global
 * palette, and a frame's index is also its palette index. The calls follow the order of the
 * format: screen, then control block, image header and rows for each frame, then close. A failed
 * step throws with its name.
 */
#include "GifFixture.h"

#include <gif_lib.h>
#include <stdexcept>

namespace {

// Returns the full length because giflib treats a shorter count as a failed write.
int AppendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

void Check(int result, const char* step) {
    if (result != GIF_OK) {
        throw std::runtime_error(step);
    }
}

} // namespace

std::vector<std::uint8_t> MakeSolidFramesGif(const std::vector<QColor>& frames, int width, int height,
                                             int delayCs) {
    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendBytes, &error);
    if (!gif) {
        throw std::runtime_error("EGifOpen");
    }
    GifColorType colours[8] = {};
    for (std::size_t i = 0; i < frames.size() && i < 8; ++i) {
        colours[i] = {GifByteType(frames[i].red()), GifByteType(frames[i].green()),
                      GifByteType(frames[i].blue())};
    }
    ColorMapObject* map = GifMakeMapObject(8, colours);
    EGifSetGifVersion(gif, true);
    Check(EGifPutScreenDesc(gif, width, height, 8, 0, map), "screen");
    std::vector<GifPixelType> row(std::size_t(width), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The delay is stored low byte first: 300 hundredths becomes 0x2C, 0x01. The block must
        // precede the image it times.
        const GifByteType control[4] = {0x04, GifByteType(delayCs & 0xFF), GifByteType(delayCs >> 8), 0};
        Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), "control");
        Check(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), "image");
        std::fill(row.begin(), row.end(), GifPixelType(i));
        for (int y = 0; y < height; ++y) {
            Check(EGifPutLine(gif, row.data(), width), "line");
        }
    }
    GifFreeMapObject(map);
    Check(EGifCloseFile(gif, &error), "close");
    return bytes;
}
