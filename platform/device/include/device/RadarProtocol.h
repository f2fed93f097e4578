#pragma once
// The command framing on the serial line between the PC and the radar module (docs/device-protocol.md):
// frame layout, command words, status words and a scanner that finds frames in a byte stream that
// may also carry report frames and line noise. Shared by the device library and the simulator.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zelk::proto {

inline constexpr std::uint8_t kHeader[4] = {0xFD, 0xFC, 0xFB, 0xFA};
inline constexpr std::uint8_t kTail[4] = {0x04, 0x03, 0x02, 0x01};
// Bytes of a frame around its body: header, length field, tail.
inline constexpr std::size_t kFrameOverhead = 4 + 2 + 4;
// Smallest and largest value of the length field (command word plus payload).
inline constexpr std::size_t kMinBody = 2;
inline constexpr std::size_t kMaxBody = 1024;
inline constexpr std::size_t kMaxPayload = kMaxBody - 2;
// An acknowledgement carries the command word with this bit set.
inline constexpr std::uint16_t kAckFlag = 0x0100;
// Command words at or above this value cannot be sent: their acknowledgement word would collide.
inline constexpr std::uint16_t kFirstInvalidCommand = 0x0100;

// Command words of the module.
enum Command : std::uint16_t {
    CmdWriteGeneral = 0x0067,     // group 103: ranges and hold time
    CmdWriteNoiseFloor = 0x0068,  // group 104: noise-floor coefficients
    CmdWriteIir = 0x0069,         // group 105: clutter-suppression coefficients
    CmdWriteWindow = 0x0070,      // group 112: sliding-window sizes
    CmdWriteFilter = 0x0071,      // group 113: alpha-beta filter coefficients
    CmdWriteCalibration = 0x0072, // group 114: distance calibration
    CmdReadAll = 0x0073,          // read every detection parameter
    CmdReadVersion = 0x00A0,      // firmware version text
    CmdStartReport = 0x00A1,      // start the report stream
    CmdStopReport = 0x00A2,       // stop the report stream
    CmdLeaveCommandMode = 0x00FE, // resume normal operation
    CmdEnterCommandMode = 0x00FF, // accept configuration commands, pause reports
};

// Status words of an acknowledgement.
enum Status : std::uint16_t {
    StatusOk = 0,
    StatusRefused = 1,
    StatusUnknownCommand = 2,
    StatusMalformed = 3,
    StatusNotInCommandMode = 4,
    StatusOutOfRange = 5,
};

// Protocol revision sent with CmdEnterCommandMode and echoed by the module.
inline constexpr std::uint16_t kProtocolRevision = 0x0001;
// Size of the parameter block of the read-all answer (without its status word).
inline constexpr std::size_t kParamBlockSize = 50;
// Entering command mode before a configuration exchange (a start, a parameter read or write): this
// many tries after the first, each waiting this long for the acknowledgement, then this long of
// dropping the reports still on their way.
inline constexpr int kCommandModeRetries = 2;
inline constexpr int kCommandModeTimeoutMs = 150;
inline constexpr int kStaleInputDrainMs = 500;
// Longest version text the module sends.
inline constexpr std::size_t kMaxVersionLength = 64;

// True for the six parameter group ids.
bool IsParameterGroup(std::uint16_t command);

// The whole frame for a command word and payload. The payload must fit kMaxPayload.
std::vector<std::uint8_t> EncodeFrame(std::uint16_t word, std::span<const std::uint8_t> payload);
// An acknowledgement frame: word | kAckFlag, then the status word and data.
std::vector<std::uint8_t> EncodeAck(std::uint16_t command, std::uint16_t status,
                                    std::span<const std::uint8_t> data);

// What the scanner found at the front of a byte stream.
struct ScanResult {
    // Leading bytes that can never belong to a frame; the caller drops them.
    std::size_t skip = 0;
    // True when a complete, well-formed frame starts right after the skipped bytes.
    bool found = false;
    // Size of that frame (header to tail inclusive); 0 when none was found.
    std::size_t frameSize = 0;
    std::uint16_t word = 0;
    // Offset (from the start of the frame) and size of the payload.
    std::size_t payloadOffset = 0;
    std::size_t payloadSize = 0;
};

// Looks for the first complete frame in bytes. A header with an impossible length or a wrong tail
// is passed over one byte later, so a broken frame costs nothing but itself. When no frame is
// complete, skip covers every byte that cannot start one and the rest waits for more input.
ScanResult ScanFrame(std::span<const std::uint8_t> bytes);

// Little-endian helpers for payloads.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value);
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint16_t GetU16(const std::uint8_t* p);
std::uint32_t GetU32(const std::uint8_t* p);

// Payload of a group write: count, then index and value for each item.
std::vector<std::uint8_t> EncodeGroupPayload(std::span<const std::uint16_t> ids,
                                             std::span<const std::uint32_t> values);

} // namespace zelk::proto
