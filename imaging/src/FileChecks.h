#pragma once
// Structure checks on encoded pictures that Qt's decoders let through: a cut-off file must not come
// back as a picture with grey or black where its missing part was.
#include <QtGlobal>
#include <array>
#include <optional>

namespace imaging {

// A JPEG carries its end-of-image marker after its last start-of-scan marker.
bool JpegComplete(const char* data, qint64 size);
// An uncompressed BMP holds every row its header declares.
bool BmpComplete(const char* data, qint64 size);
// A GIF holds its first image up to the end of its pixel data.
bool GifFirstFrameComplete(const char* data, qint64 size);
// The transparent colour of a 16-bit truecolour PNG and where its tRNS chunk lies in the file.
struct PngColourKey {
    std::array<quint16, 3> rgb; // red, green, blue
    qint64 chunkAt;
    qint64 chunkBytes;
};
// The colour key of a 16-bit truecolour PNG with a tRNS chunk; nothing for other pictures.
std::optional<PngColourKey> PngTransparentRgb16(const char* data, qint64 size);

} // namespace imaging
