#pragma once
// The radar module's device library: the serial link to the module and its command protocol
// (docs/device-protocol.md). Every function takes the handle made by
// ZELK_Interface_RadarDevice_Serial_Create first; a null, closed or destroyed handle gets a failure
// result, never a crash.
//
// Threads: every function may be called from any thread. Calls that use the line (open, close,
// commands, ReadData) run one at a time per handle; IsConnected never waits for them, so it may
// run while another thread sits in ReadData. Close wakes a ReadData that is waiting.
#include <cstdint>

#include "common/Strings.h"

using ZELK_HANDLE = void*;
// Reply handler of Protocol_SendCommand: hasStatus is non-zero when data starts with the 16-bit
// status word; returns 0 when the reply was accepted.
using ZELK_ReplyCallback = std::uint16_t (*)(int hasStatus, const std::uint8_t* data, int length,
                                             void* context);

// Results of Protocol_SendCommand besides the status of the module and the callback's result.
inline constexpr std::uint16_t ZELK_SEND_NOT_CONNECTED = 0xA001; // bad handle or port not open
inline constexpr std::uint16_t ZELK_SEND_WRITE_FAILED = 0xA002;  // the line did not take the command
inline constexpr std::uint16_t ZELK_SEND_TIMEOUT = 0xA003;       // no acknowledgement in time
inline constexpr std::uint16_t ZELK_SEND_BAD_ARGUMENT = 0xA005;  // command word or data not sendable
inline constexpr std::uint16_t ZELK_SEND_BAD_REPLY = 0xA006;     // acknowledgement without status word

// A new device object with no port open; never null.
ZELK_HANDLE ZELK_Interface_RadarDevice_Serial_Create();
// Opens the port listed as COM<portNum> at baudRate (any rate above 0). parity: 0 odd, 1 even,
// 2 none; stopBits: 1 or 2; flushInput: non-zero discards input that arrived before the open
// (it always is); timeoutMs: reply time-out of the calls that take none (GetVersion, Start, Stop,
// StopCmdMode). An open port of this handle is closed first. Non-zero when the port is open.
int ZELK_Interface_RadarDevice_Serial_OpenByPortNum(ZELK_HANDLE h, int portNum, int baudRate, int parity,
                                                    int stopBits, int flushInput, int timeoutMs);
// As OpenByPortNum, for a device path (a serial device or a simulator's published link) whether or
// not the port list has shown it. Non-zero when the port is open.
int ZELK_Interface_RadarDevice_Serial_OpenByPath(ZELK_HANDLE h, const char* path, int baudRate, int parity,
                                                 int stopBits, int flushInput, int timeoutMs);
// Sets the open port to baudRate (any rate above 0) and drops what was received and not yet read
// (bytes heard at the old rate mean nothing at the new one); the port stays open and held, and
// its other settings stay. Non-zero when the port runs at the new rate.
int ZELK_Interface_RadarDevice_Serial_SetBaudRate(ZELK_HANDLE h, int baudRate);
// Non-zero while the port is open and still present (a vanished port reads 0).
int ZELK_Interface_RadarDevice_IsConnected(ZELK_HANDLE h);
// Closes the port; the handle can be opened again. Non-zero when the handle is valid.
int ZELK_Interface_RadarDevice_Serial_Close(ZELK_HANDLE h);
// Closes and frees the device object; the handle is invalid afterwards.
void ZELK_Interface_RadarDevice_Serial_Destroy(ZELK_HANDLE h);
// Asks the module for its firmware version. Non-zero on success; on failure version is unchanged.
int ZELK_Interface_RadarDevice_GetVersion(ZELK_HANDLE h, CBaseStringA* version);
// Puts the module into command mode: up to 1 + retries attempts, each waiting timeoutMs for the
// acknowledgement. Non-zero when the module accepted.
int ZELK_Interface_RadarDevice_StartCmdMode(ZELK_HANDLE h, int retries, int timeoutMs);
// Discards everything received and not yet read, then keeps discarding until the line has been
// quiet for 10 ms or ms milliseconds have passed. Non-zero when the port is open.
int ZELK_Interface_RadarDevice_Protocol_CleanData(ZELK_HANDLE h, int ms);
// The module leaves command mode (reports resume if reporting is on). Non-zero when accepted.
int ZELK_Interface_RadarDevice_StopCmdMode(ZELK_HANDLE h);
// The module starts its report stream. Non-zero when accepted.
int ZELK_Interface_RadarDevice_Start(ZELK_HANDLE h);
// The module stops its report stream (accepted in any mode). Non-zero when accepted.
int ZELK_Interface_RadarDevice_Stop(ZELK_HANDLE h);
// Size of the block a reader should hand to ReadData (4096); 0 for an invalid handle.
int ZELK_Interface_RadarDevice_GetReadBlockBufferSize(ZELK_HANDLE h);
// Waits up to timeoutMs (negative: 0) for received bytes and copies at most size of them.
// Returns as soon as any byte is there. Without data it returns only at the time-out, so a reader
// loop never spins: 0 when the time ran out, or at once when the port vanished during this call
// (a call on a port already gone waits out its time-out); -1 for an invalid or closed handle or
// bad arguments, at once when Close or CancelRead wakes it. flags is reserved (0).
int ZELK_Interface_RadarDevice_ReadData(ZELK_HANDLE h, std::uint8_t* buffer, int size, int timeoutMs,
                                        int flags);
// Makes a ReadData of this handle that is waiting return -1 at once, or, when none is waiting, the
// next one to start (the cancel is used up by that call). Commands and CleanData are not broken
// off by it. Lets a reader's owner stop a reader loop without waiting out its read time-out.
// Non-zero for a valid handle.
int ZELK_Interface_RadarDevice_CancelRead(ZELK_HANDLE h);
// Why the open port stopped working, once IsConnected reads 0 for a port that was open: the
// errno (0 for a hang-up or an end of the line) and plain words, e.g. "the line hung up
// (POLLHUP)" or "reading from the line failed: Input/output error". 0 and "" while the port works
// or after a close. The text is the calling thread's copy, valid until its next call of this function; never null.
int ZELK_Interface_RadarDevice_GetLostErrno(ZELK_HANDLE h);
const char* ZELK_Interface_RadarDevice_GetLostReasonText(ZELK_HANDLE h);
// The same reason as a LinkReason code (device/LinkReason.h), for callers that put it in their
// own words; LinkReason::None while the port works or after a close.
int ZELK_Interface_RadarDevice_GetLostReason(ZELK_HANDLE h);
// Sends command with dataLength bytes of data, waits timeoutMs for its acknowledgement (skipping
// report frames and other bytes before it) and hands the acknowledgement's status word and data to
// callback with hasStatus 1. Returns 0 only when the callback returned 0 (or, without a callback,
// the status word was 0); otherwise the callback's result, the module's status or a ZELK_SEND_ code.
std::uint16_t ZELK_Interface_RadarDevice_Protocol_SendCommand(ZELK_HANDLE h, std::uint16_t command,
                                                              const void* data, int dataLength,
                                                              ZELK_ReplyCallback callback, void* context,
                                                              int timeoutMs);
// Writes one parameter group (command = group id): count items of a 16-bit index and a 32-bit
// value. Non-zero when the module accepted the whole group.
int ZELK_Interface_RadarDevice_Protocol_SetParameter(ZELK_HANDLE h, std::uint16_t command, int count,
                                                     const std::uint16_t* ids, const std::uint32_t* values,
                                                     int timeoutMs);
// The result of the last command exchange of this handle (GetVersion, StartCmdMode, StopCmdMode,
// Start, Stop, SendCommand, SetParameter): 0 when the module accepted, else its status word or a
// ZELK_SEND_ code, e.g. telling a refused SetParameter (status) from a silent module
// (ZELK_SEND_TIMEOUT). SendCommand's callback does not change it. 0 before any command;
// ZELK_SEND_NOT_CONNECTED for an invalid handle.
std::uint16_t ZELK_Interface_RadarDevice_GetLastCommandResult(ZELK_HANDLE h);
// errno of the last failed open of this handle; 0 after a successful open.
int ZELK_Interface_RadarDevice_GetLastOpenErrno(ZELK_HANDLE h);
// Plain words for the last failed open ("" after success, never null): the calling thread's copy,
// valid until its next call of this function.
const char* ZELK_Interface_RadarDevice_GetLastOpenErrorText(ZELK_HANDLE h);
