// The structure checks that run before any decoder sees a file: a header whose sizes do not add up
// (cut-off pixels, or a product too large to compute) must be refused.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdint>

#include "FileChecks.h"

namespace {

void PutLittleEndian(QByteArray& bytes, int at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[at + i] = char((value >> (8 * i)) & 0xFF);
    }
}

struct BmpHeader {
    std::int32_t width;
    std::int32_t height; // negative: rows stored top-down
    int bitsPerPixel;
    std::uint32_t pixelsAt = 54;
    std::uint32_t compression = 0;
};

// A BITMAPINFOHEADER file of fileSize bytes; the bytes after the header are zero.
QByteArray Bmp(const BmpHeader& h, int fileSize) {
    QByteArray bytes(fileSize, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittleEndian(bytes, 2, std::uint32_t(fileSize), 4);
    PutLittleEndian(bytes, 10, h.pixelsAt, 4);
    PutLittleEndian(bytes, 14, 40, 4);
    PutLittleEndian(bytes, 18, std::uint32_t(h.width), 4);
    PutLittleEndian(bytes, 22, std::uint32_t(h.height), 4);
    PutLittleEndian(bytes, 26, 1, 2);
    PutLittleEndian(bytes, 28, std::uint32_t(h.bitsPerPixel), 2);
    PutLittleEndian(bytes, 30, h.compression, 4);
    return bytes;
}

TEST(BmpComplete, HeaderSizesAgainstTheFile) {
    // 5 pixels of 24 bits: 15 bytes, padded to 16 a row.
    const struct {
        const char* name;
        BmpHeader header;
        int fileSize;
        bool complete;
    } cases[] = {
        {"every row present", {5, 3, 24}, 54 + 16 * 3, true},
        {"top-down rows, every row present", {5, -3, 24}, 54 + 16 * 3, true},
        {"last row one byte short", {5, 3, 24}, 54 + 16 * 3 - 1, false},
        {"1-bit rows padded to 4 bytes", {33, 2, 1}, 54 + 8 * 2, true},
        {"no rows", {5, 0, 24}, 200, false},
        {"no width", {0, 3, 24}, 200, false},
        {"run-length data is left to the decoder", {5, 3, 8, 54, 1}, 60, true},
        // Row bytes 5638914072 times 2143539200 rows does not fit in 64 bits; wrapped, it went
        // negative and the 64-byte file passed for complete.
        {"rows times row bytes wraps", {1409728518, 2143539200, 32}, 64, false},
        {"rows times row bytes wraps, top-down", {1409728518, -2143539200, 32}, 64, false},
        {"top-down with the most negative height", {2147483647, INT32_MIN, 32}, 64, false},
        // 9223372036854775800 pixel bytes fit, but not once the 4 GiB pixel offset is added.
        {"pixel offset plus pixel bytes wraps", {2147483646, 1073741825, 32, 0xFFFFFFFFu}, 64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Bmp(c.header, c.fileSize);
        EXPECT_EQ(imaging::BmpComplete(bytes.constData(), bytes.size()), c.complete);
    }
}

} // namespace
