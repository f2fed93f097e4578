/*
 * Builds and finds the frames of a byte-stream protocol: header, 16-bit body length, 16-bit word,
 * payload, tail, with numbers low byte first. EncodeAck wraps its payload through EncodeFrame,
 * while EncodeGroupPayload returns a bare payload that still needs a frame. ScanFrame goes the
 * other way and looks for a frame in bytes that may start or stop in the middle of one. It copies
 * nothing and keeps no state: the caller holds the buffer, drops what ScanFrame skips and calls
 * again when more has arrived.
 */
#include "device/RadarProtocol.h"

#include <algorithm>
#include <cstring>

namespace zelk::proto {

bool IsParameterGroup(std::uint16_t command) {
    switch (command) {
    case CmdWriteGeneral:
    case CmdWriteNoiseFloor:
    case CmdWriteIir:
    case CmdWriteWindow:
    case CmdWriteFilter:
    case CmdWriteCalibration:
        return true;
    default:
        return false;
    }
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value & 0xFF));
    out.push_back(std::uint8_t(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Low byte first: 0x12345678 goes out as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(std::uint8_t((value >> shift) & 0xFF));
    }
}

std::uint16_t GetU16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    // The casts come before the shifts because a byte promotes to int, where a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

std::vector<std::uint8_t> EncodeFrame(std::uint16_t word, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(kFrameOverhead + 2 + payload.size());
    frame.insert(frame.end(), std::begin(kHeader), std::end(kHeader));
    // The length counts the word and the payload, not the header, itself or the tail: a 4-byte
    // payload gives 6. It has 16 bits, and ScanFrame takes only bodies from kMinBody to kMaxBody.
    PutU16(frame, std::uint16_t(2 + payload.size()));
    PutU16(frame, word);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.insert(frame.end(), std::begin(kTail), std::end(kTail));
    return frame;
}

std::vector<std::uint8_t> EncodeAck(std::uint16_t command, std::uint16_t status,
                                    std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> payload;
    payload.reserve(2 + data.size());
    PutU16(payload, status);
    payload.insert(payload.end(), data.begin(), data.end());
    return EncodeFrame(std::uint16_t(command | kAckFlag), payload);
}

std::vector<std::uint8_t> EncodeGroupPayload(std::span<const std::uint16_t> ids,
                                             std::span<const std::uint32_t> values) {
    std::vector<std::uint8_t> payload;
    // Pairs are formed up to the shorter list: 3 ids with 2 values give a count of 2 and 2 + 2 * 6
    // = 14 bytes.
    const std::size_t count = std::min(ids.size(), values.size());
    payload.reserve(2 + count * 6);
    PutU16(payload, std::uint16_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        PutU16(payload, ids[i]);
        PutU32(payload, values[i]);
    }
    return payload;
}

namespace {

// Length of the longest suffix of bytes that is a prefix of the header: those bytes may begin a
// frame whose rest has not arrived yet.
std::size_t HeaderPrefixAtEnd(std::span<const std::uint8_t> bytes) {
    const std::size_t most = std::min<std::size_t>(bytes.size(), 3);
    // Longest first, so that a short match does not hide a longer one and cause bytes of a begun
    // header to be dropped.
    for (std::size_t n = most; n > 0; --n) {
        if (std::memcmp(bytes.data() + bytes.size() - n, kHeader, n) == 0) {
            return n;
        }
    }
    return 0;
}

} // namespace

ScanResult ScanFrame(std::span<const std::uint8_t> bytes) {
    ScanResult result;
    const std::size_t size = bytes.size();
    for (std::size_t p = 0; p + 4 <= size; ++p) {
        if (std::memcmp(bytes.data() + p, kHeader, 4) != 0) {
            continue;
        }
        // The header is there but its length field is not complete: skip what precedes it and wait
        // for more.
        if (p + 6 > size) {
            result.skip = p;
            return result;
        }
        const std::size_t body = GetU16(bytes.data() + p + 4);
        // An impossible length means these bytes only looked like a header, so the search resumes
        // one byte further on.
        if (body < kMinBody || body > kMaxBody) {
            continue;
        }
        const std::size_t frameSize = kFrameOverhead + body;
        if (p + frameSize > size) {
            result.skip = p;
            return result;
        }
        if (std::memcmp(bytes.data() + p + 6 + body, kTail, 4) != 0) {
            continue;
        }
        result.skip = p;
        result.found = true;
        result.frameSize = frameSize;
        result.word = GetU16(bytes.data() + p + 6);
        // Counted from the start of the frame, which is itself skip bytes into the buffer: 4
        // header, 2 length and 2 word bytes come first.
        result.payloadOffset = 8;
        result.payloadSize = body - 2;
        return result;
    }
    // No frame can start before the kept suffix. With 10 bytes whose last 2 match the start of the
    // header, skip is 8.
    result.skip = size - HeaderPrefixAtEnd(bytes);
    return result;
}

} // namespace zelk::proto
