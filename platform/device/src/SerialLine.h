#pragma once
// Serial line primitives of the device library: exclusive open, line settings at any baud rate,
// and reads and writes that wait against a deadline and can be woken from another thread.
// SerialLine.cpp implements them over POSIX termios and poll(), SerialLine_win32.cpp over the
// Win32 communications functions and overlapped I/O; the device object above sees no difference.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/LinkReason.h"

namespace zelk::serial {

using Clock = std::chrono::steady_clock;

// What the system hands out for an open line or a wake-up signal: a file descriptor on Linux,
// a HANDLE on Windows.
#ifdef _WIN32
using LineHandle = void*;
inline const LineHandle kNoLine = nullptr;
#else
using LineHandle = int;
inline constexpr LineHandle kNoLine = -1;
#endif

// Character framing of the line.
struct LineSettings {
    int baudRate = 256000;
    int parity = 2;   // 0 odd, 1 even, 2 none
    int stopBits = 1; // 1 or 2
};

// Owns a line or a wake-up signal.
class CUniqueFd {
public:
    CUniqueFd() = default;
    explicit CUniqueFd(LineHandle fd) { Reset(fd); }
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd&& other) noexcept : m_fd(other.Release()) {}
    CUniqueFd& operator=(CUniqueFd&& other) noexcept;
    CUniqueFd(const CUniqueFd&) = delete;
    CUniqueFd& operator=(const CUniqueFd&) = delete;

    LineHandle Get() const { return m_fd; }
    bool Valid() const { return m_fd != kNoLine; }
    LineHandle Release();
    void Reset(LineHandle fd = kNoLine);

private:
    LineHandle m_fd = kNoLine;
};

// Result of opening a port: the line, or the errno and plain words of the failure (Win32 errors
// are put in the errno that means the same, so reasons and messages are the same everywhere).
struct OpenResult {
    CUniqueFd fd;
    int error = 0;
    std::string reason;
};

// Opens path read/write, non-blocking, as no controlling terminal, checks that it is a terminal,
// takes an exclusive flock and sets TIOCEXCL so a second program cannot share the port, and
// applies raw 8-bit settings. Input and output queued before the open are discarded.
OpenResult OpenExclusive(const std::string& path, const LineSettings& settings);
// Releases the exclusive mode and closes the port without waiting for unsent output.
void CloseLine(CUniqueFd& fd);
#ifndef _WIN32
// Sets the speed through termios2/BOTHER (any rate). Returns 0 or an errno value.
int SetBaudRate(int fd, int baudRate);
#endif
// Sets the rate of an open line, keeping its other settings, and drops the input not yet read
// (heard at the old rate). Returns 0 or an errno value.
int SetLineRate(LineHandle line, int baudRate);

// A wake-up signal for WaitReadable and SleepUntil (an eventfd; a manual-reset event on Windows):
// Raise sets it from any thread, Clear takes it back.
CUniqueFd CreateWakeSignal();
void RaiseWake(LineHandle wake);
void ClearWake(LineHandle wake);
// True when the line has hung up or its device is gone; looks without reading or waiting, from
// any thread, also while another thread waits on the line.
bool LineHungUp(LineHandle fd);
// Discards what was received and not yet read.
void DiscardInput(LineHandle fd);
// Milliseconds from now until deadline, at least 0, rounded up so a wait never ends early.
int RemainingMs(Clock::time_point deadline);

// What a wait for input saw.
enum class WaitResult { Readable, Timeout, HungUp, Woken };
// Waits until fd has input, reports a hang-up, wakeFd becomes readable or deadline passes.
// EINTR restarts the wait with the time that is left.
WaitResult WaitReadable(LineHandle fd, LineHandle wakeFd, Clock::time_point deadline);
// Sleeps until deadline unless wakeFd becomes readable first. Returns true when woken.
bool SleepUntil(LineHandle wakeFd, Clock::time_point deadline);

// The reader's wait on one open line and its wake-up signal, as WaitReadable waits, made once per
// open. On Linux an epoll set that hears of the line's new bytes as they come: a wait adds nothing
// to the line's wait queues, and the line is not looked at again after its bytes were read (a
// terminal's poll, finding nothing, waits for the bytes still being handed to it, one more sleep
// and wake-up per report). So bytes that may still wait unread when a wait begins must be
// announced with MayHoldMore (a read that filled its buffer, a read of the line by anyone else, a
// wake that ended the wait): the next wait then looks at the line first. On Windows it is
// WaitReadable. Not thread-safe: its owner's lock guards it, as it guards the line's reads.
class CLineWait {
public:
    CLineWait() = default;
    CLineWait(const CLineWait&) = delete;
    CLineWait& operator=(const CLineWait&) = delete;

    // Waits on line and wake from now on (both stay open while it is used); false when the system
    // refused, and the wait is WaitReadable's then.
    bool Watch(LineHandle line, LineHandle wake);
    // Waits on nothing (the line closes).
    void Reset();
    void MayHoldMore() { m_look = true; }
    WaitResult Wait(Clock::time_point deadline);

private:
    CUniqueFd m_set; // Linux: the epoll set
    LineHandle m_line = kNoLine;
    LineHandle m_wake = kNoLine;
    bool m_look = true;
};

// What a read did: the bytes it took, or why the line failed.
struct LineResult {
    long count = 0;                        // bytes read; 0 when nothing was waiting
    LinkReason failure = LinkReason::None; // LineEnded or ReadFailed when the line failed
    int error = 0;                         // errno of a ReadFailed
    bool Failed() const { return failure != LinkReason::None; }
};

// Reads what is there, at most size bytes: the count (0 when nothing was waiting), or the end of
// the line (the other end has gone) or the errno of a failed read (EIO, ENXIO, ENODEV ...).
LineResult ReadAvailable(LineHandle fd, std::uint8_t* buffer, std::size_t size);
// Writes every byte before deadline. Returns 0, or the errno of the failure (ETIMEDOUT when the
// line did not take the bytes in time).
int WriteAll(LineHandle fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline);
// True when errno value error means the device is no longer there.
bool IsGoneError(int error);

} // namespace zelk::serial
