/*
 * Turns the module's answer to a read command into a RadarParam. ReadParamCallback checks the size
 * and the optional leading status word, then DecodeParamBlock reads the fields at fixed offsets
 * into the record passed as context. That record is written only after both checks, so a refused
 * answer leaves it unchanged.
 */
#include <cstring>

#include "params/ParamProtocol.h"

namespace {

std::uint16_t U16At(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t U32At(const std::uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
    // reach the sign bit.
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// The module sends IEEE singles little-endian and unaligned: rebuild the bits, then copy them.
float FloatAt(const std::uint8_t* p) {
    const std::uint32_t bits = U32At(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// The last field ends at offset 50, so b needs 50 readable bytes after any status word.
void DecodeParamBlock(const std::uint8_t* b, RadarParam& param) {
    param.nMotionRangeMax = U16At(b + 0);
    param.nMotionRangeMin = U16At(b + 2);
    param.nMotionlessRangeMax = U16At(b + 4);
    param.nMotionlessRangeMin = U16At(b + 6);
    param.nOffTime = U16At(b + 8);
    param.fMotionNearEndCoef = FloatAt(b + 10);
    param.fMotionFarEndCoef = FloatAt(b + 14);
    param.fMotionlessNearEndCoef = FloatAt(b + 18);
    param.fMotionlessFarEndCoef = FloatAt(b + 22);
    param.nMotionIIR = b[26];
    param.nMotionlessIIR = b[27];
    param.nMotionWindowRange = b[28];
    param.nMotionlessWindowRange = b[29];
    param.fKalman1 = FloatAt(b + 30);
    param.fKalman2 = FloatAt(b + 34);
    param.fKalman3 = FloatAt(b + 38);
    param.fKalman4 = FloatAt(b + 42);
    // Signed: bytes FF FF FF FF give -1.
    param.nDistanceCalibration = std::int32_t(U32At(b + 46));
}

std::uint16_t ReadParamCallback(int hasStatus, const std::uint8_t* data, int length, void* context) {
    if (length != kReadParamAnswerSize || data == nullptr || context == nullptr) {
        return kReadParamBadSize;
    }
    const std::uint8_t* block = data;
    if (hasStatus != 0) {
        const std::uint16_t status = U16At(data);
        if (status != 0) {
            return status;
        }
        block += 2;
    }
    DecodeParamBlock(block, *static_cast<RadarParam*>(context));
    return 0;
}
