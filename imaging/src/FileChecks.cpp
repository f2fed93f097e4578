/*
 * Reads the raw bytes of encoded pictures to tell whether their pixel data is all there, without
 * decoding it. The JPEG test searches for marker bytes, the BMP test computes from the header
 * where the last row ends, and the GIF test steps from block to block. The PNG function walks the
 * chunk list instead and returns a colour together with the place of its chunk. The functions
 * share no state, and they compare offsets with the size before reading there.
 */
#include "FileChecks.h"

#include <cstring>

#include "common/CheckedMath.h"

namespace imaging {
namespace {

// Builds the value from the last byte down, so 28 00 00 00 (hex) gives 40. The caller must have
// checked that the bytes exist, and 4 is the most that fit. The uchar cast stops bytes from 0x80
// up from being sign-extended.
quint32 LittleEndian(const char* p, int bytes) {
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | uchar(p[i]);
    }
    return value;
}

quint32 BigEndian(const char* p, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | uchar(p[i]);
    }
    return value;
}

// Skips a chain of GIF data sub-blocks starting at pos; false when the data ends inside it.
bool SkipSubBlocks(const char* data, qint64 size, qint64* pos) {
    while (*pos < size) {
        // A length of 5 moves pos by 6, the length byte included; a length of 0 ends the chain and
        // leaves pos just after it.
        const int length = uchar(data[*pos]);
        *pos += 1 + length;
        if (length == 0) {
            return *pos <= size;
        }
    }
    return false;
}

} // namespace

bool JpegComplete(const char* data, qint64 size) {
    qint64 lastScan = -1;
    for (qint64 i = 0; i + 1 < size; ++i) {
        if (uchar(data[i]) == 0xFF && uchar(data[i + 1]) == 0xDA) {
            lastScan = i;
        }
    }
    if (lastScan < 0) {
        return false;
    }
    // The search starts after the last scan marker because an embedded thumbnail can carry an end
    // marker of its own, which would make a cut-off file look whole.
    for (qint64 i = lastScan + 2; i + 1 < size; ++i) {
        if (uchar(data[i]) == 0xFF && uchar(data[i + 1]) == 0xD9) {
            return true;
        }
    }
    return false;
}

bool BmpComplete(const char* data, qint64 size) {
    if (size < 26) {
        return false;
    }
    const qint64 pixelsAt = LittleEndian(data + 10, 4);
    const quint32 headerSize = LittleEndian(data + 14, 4);
    qint64 width = 0;
    qint64 height = 0;
    int bitsPerPixel = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        width = LittleEndian(data + 18, 2);
        height = LittleEndian(data + 20, 2);
        bitsPerPixel = int(LittleEndian(data + 24, 2));
    } else if (headerSize >= 40 && size >= 34) {
        width = qint32(LittleEndian(data + 18, 4));
        // Signed, because a negative height marks rows stored from the top down.
        height = qint32(LittleEndian(data + 22, 4));
        bitsPerPixel = int(LittleEndian(data + 28, 2));
        compression = LittleEndian(data + 30, 4);
    } else {
        return false;
    }
    // Run-length data has no fixed size; the decoder checks it as it goes.
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed) {
        return true;
    }
    if (width <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 32) {
        return false;
    }
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 = 12
    // bytes.
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    const qint64 rows = height < 0 ? -height : height;
    // Width and height come from the file: their product may not fit, and a wrapped one would
    // pass for a small file.
    const std::optional<qint64> pixelBytes = CheckedMul(rowBytes, rows);
    const std::optional<qint64> end = pixelBytes ? CheckedAdd(pixelsAt, *pixelBytes) : std::nullopt;
    return rows > 0 && end && *end <= size;
}

bool GifFirstFrameComplete(const char* data, qint64 size) {
    if (size < 13) {
        return false;
    }
    qint64 pos = 13;
    const int flags = uchar(data[10]);
    if (flags & 0x80) {
        // The low three bits give the table size: 7 means 256 colours, so 768 bytes are skipped.
        pos += 3 * (qint64(1) << ((flags & 7) + 1));
    }
    while (pos < size) {
        const int introducer = uchar(data[pos]);
        if (introducer == 0x21) { // extension: label, then sub-blocks
            pos += 2;
            if (!SkipSubBlocks(data, size, &pos)) {
                return false;
            }
        } else if (introducer == 0x2C) { // image: descriptor, colour table, code size, data
            if (pos + 10 > size) {
                return false;
            }
            const int imageFlags = uchar(data[pos + 9]);
            pos += 10;
            if (imageFlags & 0x80) {
                pos += 3 * (qint64(1) << ((imageFlags & 7) + 1));
            }
            pos += 1;
            // The first image decides; later frames are not looked at.
            return SkipSubBlocks(data, size, &pos);
        } else {
            return false;
        }
    }
    return false;
}

std::optional<PngColourKey> PngTransparentRgb16(const char* data, qint64 size) {
    qint64 pos = 8;
    bool rgb16 = false;
    while (pos + 12 <= size) {
        const qint64 length = BigEndian(data + pos, 4);
        const char* type = data + pos + 4;
        const char* body = data + pos + 8;
        // A chunk that claims more than the data holds ends the walk. The 12 bytes are its length,
        // type and checksum.
        if (length > size - pos - 12) {
            return std::nullopt;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            rgb16 = uchar(body[8]) == 16 && uchar(body[9]) == 2;
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            if (!rgb16 || length != 6) {
                return std::nullopt;
            }
            return PngColourKey{{quint16(BigEndian(body, 2)), quint16(BigEndian(body + 2, 2)),
                                 quint16(BigEndian(body + 4, 2))},
                                pos,
                                12 + length};
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // A tRNS chunk must come before the pixel data, so there is no need to search further.
            return std::nullopt;
        }
        pos += 12 + length;
    }
    return std::nullopt;
}

} // namespace imaging
