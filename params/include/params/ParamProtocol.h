#pragma once
// How the parameter record travels to and from the radar module: the read-all answer and the six
// parameter groups of a write.
#include <array>
#include <cstdint>

#include "device/RadarProtocol.h"
#include "params/RadarParam.h"

// The device library's reply callback: hasStatus is non-zero when data starts with a 16-bit status
// word. Returns 0 when the reply was taken, otherwise a non-zero code.
using ParamReplyCallback = std::uint16_t (*)(int hasStatus, const std::uint8_t* data, int length,
                                             void* context);

// The read-all answer: the status word, then the parameter block.
inline constexpr int kReadParamAnswerSize = 2 + int(zelk::proto::kParamBlockSize);
// Returned by ReadParamCallback for an answer that is not 52 bytes (or missing).
inline constexpr std::uint16_t kReadParamBadSize = 0xA004;
// A command that was not sent because its sequence was given up (the device library's answer for a
// port that is not open).
inline constexpr std::uint16_t kParamCommandNotSent = 0xA001;
// Time-out of every parameter command, ms.
inline constexpr int kParamCommandTimeoutMs = 2000;

// Takes the read-all answer into the RadarParam that context points to. Returns 0 when taken,
// kReadParamBadSize for a length other than 52 (or null data or context), else the answer's
// non-zero status word; the record is untouched unless 0 is returned. ReportTimeMS is never touched.
std::uint16_t ReadParamCallback(int hasStatus, const std::uint8_t* data, int length, void* context);

// Decodes the 50 parameter bytes (little-endian, floats unaligned) into the module fields of param.
void DecodeParamBlock(const std::uint8_t* block, RadarParam& param);

// Most items one group carries.
inline constexpr int kMaxGroupItems = 5;

// One parameter group as the module takes it: indexes 0 .. count-1, each value a 32-bit item
// (a signed integer, or the bits of an IEEE single float).
struct ParamGroup {
    std::uint16_t id = 0;
    int count = 0;
    std::array<std::uint16_t, kMaxGroupItems> ids{};
    std::array<std::uint32_t, kMaxGroupItems> values{};
    // String id of the message shown when the module refuses the group.
    std::uint32_t failureMessageId = 0;
};

inline constexpr int kParamGroupCount = 6;

// The six groups of a write, in the protocol's sending order (CmdWriteGeneral .. CmdWriteCalibration),
// filled from param.
std::array<ParamGroup, kParamGroupCount> BuildParamGroups(const RadarParam& param);
