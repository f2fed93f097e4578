#pragma once
// String-table ids of the messages the parameter sequences show.
#include <cstdint>

inline constexpr std::uint32_t kMsgCaptionPrompt = 50001; // caption of success boxes
inline constexpr std::uint32_t kMsgCaptionError = 50002;  // caption of failure boxes
inline constexpr std::uint32_t kMsgReadOk = 50020;
inline constexpr std::uint32_t kMsgReadFailed = 50021;
inline constexpr std::uint32_t kMsgWriteOk = 50022;
inline constexpr std::uint32_t kMsgNotConnected = 50043;
inline constexpr std::uint32_t kMsgWriteGeneralFailed = 50044;     // group 103
inline constexpr std::uint32_t kMsgWriteNoiseFloorFailed = 50045;  // group 104
inline constexpr std::uint32_t kMsgWriteIirFailed = 50046;         // group 105
inline constexpr std::uint32_t kMsgWriteWindowFailed = 50047;      // group 112
inline constexpr std::uint32_t kMsgWriteKalmanFailed = 50048;      // group 113
inline constexpr std::uint32_t kMsgWriteCalibrationFailed = 50049; // group 114
inline constexpr std::uint32_t kMsgRestoreOk = 50050;
