/*
 * Turns RGB rows into a complete PNG in memory. EncodePngRgb filters each row, Deflate packs the
 * filtered bytes into a zlib stream through CBitWriter, and Chunk wraps header, data and end mark
 * with their lengths and checksums. Two byte orders meet here: deflate fills each byte from its
 * lowest bit, while PNG and zlib numbers are written with the highest byte first by Put32 and the
 * Adler loop.
 */
#include "PngEncoder.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace {

// Table-driven CRC-32 as PNG uses it. The value is inverted on entry and on return, so passing an
// earlier result as crc continues that sum over further data.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : data) {
        // Reducing after every byte keeps both sums below 65521, so neither can overflow and b
        // fits the upper 16 bits. A single byte of 97 gives a = b = 98.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Bits of a deflate stream, least significant first.
class CBitWriter {
public:
    void Bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            Bit((value >> i) & 1);
        }
    }
    // A Huffman code goes out from its most significant bit.
    void Code(std::uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            Bit((code >> i) & 1);
        }
    }
    // Writes out a partly filled last byte, its unused high bits 0. The bytes are moved out, so
    // the writer is done after this call.
    std::vector<std::uint8_t> Finish() {
        if (m_used > 0) {
            m_bytes.push_back(m_current);
        }
        return std::move(m_bytes);
    }

private:
    void Bit(std::uint32_t bit) {
        m_current |= std::uint8_t(bit << m_used);
        if (++m_used == 8) {
            m_bytes.push_back(m_current);
            m_current = 0;
            m_used = 0;
        }
    }
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t m_current = 0;
    int m_used = 0;
};

// The fixed literal/length code of RFC 1951, 3.2.6.
void LiteralOrLength(CBitWriter& out, int symbol) {
    if (symbol <= 143) {
        out.Code(0x30 + symbol, 8);
    } else if (symbol <= 255) {
        out.Code(0x190 + (symbol - 144), 9);
    } else if (symbol <= 279) {
        out.Code(symbol - 256, 7);
    } else {
        out.Code(0xC0 + (symbol - 280), 8);
    }
}

// A match of length 3..258 at distance 1.
void RunOfLength(CBitWriter& out, int length) {
    static constexpr int kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Searches down for the largest base not above length; a length under 3 would run off the
    // table, and Deflate never passes one. Length 30 stops at base 27, index 14: symbol 271, then
    // the remaining 3 in two extra bits.
    int code = 28;
    while (kBase[code] > length) {
        --code;
    }
    LiteralOrLength(out, 257 + code);
    out.Bits(std::uint32_t(length - kBase[code]), kExtra[code]);
    out.Code(0, 5); // distance code 0: distance 1
}

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& data) {
    CBitWriter out;
    out.Bits(1, 1); // the last block
    out.Bits(1, 2); // fixed codes
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 0;
        if (i > 0) {
            // Compares with the byte before i, which the decoder already has and can repeat by
            // copying from distance 1. Of 300 equal bytes the first is a literal, followed by
            // matches of 258 and 41.
            while (run < 258 && i + run < data.size() && data[i + run] == data[i - 1]) {
                ++run;
            }
        }
        // The format has no match shorter than 3, so shorter runs go out as literals.
        if (run >= 3) {
            RunOfLength(out, int(run));
            i += run;
        } else {
            LiteralOrLength(out, data[i]);
            ++i;
        }
    }
    LiteralOrLength(out, 256);
    // The zlib header: deflate with a 32K window, and check bits that make the two bytes a
    // multiple of 31.
    std::vector<std::uint8_t> stream = {0x78, 0x01};
    const std::vector<std::uint8_t> block = out.Finish();
    stream.insert(stream.end(), block.begin(), block.end());
    // The checksum is of the data before compression, not of the block.
    const std::uint32_t adler = Adler32(data);
    for (int shift = 24; shift >= 0; shift -= 8) {
        stream.push_back(std::uint8_t(adler >> shift));
    }
    return stream;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(std::uint8_t(value >> shift));
    }
}

void Chunk(std::vector<std::uint8_t>& file, std::string_view type, const std::vector<std::uint8_t>& data) {
    Put32(file, std::uint32_t(data.size()));
    // Taken after the length is written: the CRC covers type and data but not the length, and the
    // length counts the data alone.
    const std::size_t start = file.size();
    file.insert(file.end(), type.begin(), type.end());
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, Crc32(file.data() + start, file.size() - start));
}

} // namespace

std::vector<std::uint8_t> EncodePngRgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t stride = std::size_t(width) * 3;
    std::vector<std::uint8_t> filtered;
    filtered.reserve((stride + 1) * std::size_t(height));
    std::vector<std::uint8_t> sub(stride);
    std::vector<std::uint8_t> up(stride);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb.data() + std::size_t(y) * stride;
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        long subCost = 0;
        long upCost = 0;
        for (std::size_t i = 0; i < stride; ++i) {
            // Differences are taken modulo 256 from the unfiltered bytes, the pixel to the left
            // being 3 bytes back. Neighbours outside the picture count as 0.
            sub[i] = std::uint8_t(row[i] - (i >= 3 ? row[i - 3] : 0));
            up[i] = std::uint8_t(row[i] - (above ? above[i] : 0));
            // Read as signed, so that 255, a step of -1, costs 1. In a white first row Sub costs
            // 3, for its first pixel, and Up costs 1 per byte, so Sub wins; in a white row below
            // another Up costs 0.
            subCost += std::abs(int(std::int8_t(sub[i])));
            upCost += std::abs(int(std::int8_t(up[i])));
        }
        const bool useUp = upCost < subCost;
        // Each row begins with its filter type, 1 for Sub or 2 for Up; the reserve above counts
        // this byte.
        filtered.push_back(useUp ? 2 : 1);
        const std::vector<std::uint8_t>& chosen = useUp ? up : sub;
        filtered.insert(filtered.end(), chosen.begin(), chosen.end());
    }
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Put32(header, std::uint32_t(width));
    Put32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
    Chunk(file, "IHDR", header);
    Chunk(file, "IDAT", Deflate(filtered));
    Chunk(file, "IEND", {});
    return file;
}
