// The serial line over the Win32 communications functions. The port is opened for overlapped
// I/O, so a wait for input is a WaitCommEvent that the caller's deadline bounds and the wake-up
// event (Close, CancelRead from another thread) cuts short with CancelIoEx. Win32 errors are put
// in the errno that means the same, so reasons and messages are those of the Linux build.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "SerialDcb_win32.h"
#include "SerialLine.h"
#include "device/LinkReason.h"

std::wstring Utf8ToWin(const std::string& text); // the utility layer's (WinText_win32.h)

namespace zelk::serial {

namespace {

HANDLE H(LineHandle line) {
    return static_cast<HANDLE>(line);
}

// Errors of an open port whose device went away (adapter pulled, driver gone).
bool IsGoneWin32Error(DWORD error) {
    switch (error) {
    // On a port that is already open, access denied is taken as a lost device;
    // OpenErrnoOfWin32Error reads the same code as a port in use.
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_READY:
    case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

} // namespace

// Sorts the errors into three answers: no such port (ENOENT), port in use (EBUSY), and EIO for
// whatever is not listed.
int OpenErrnoOfWin32Error(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY;
    default:
        return EIO;
    }
}

namespace {

// The errno of a failed read or write on an open port.
int LineErrno(DWORD error) {
    // Only a cancelled operation gives EINTR; the rest become EIO, which IsGoneError counts as a
    // lost device.
    return IsGoneWin32Error(error) ? EIO : error == ERROR_OPERATION_ABORTED ? EINTR : EIO;
}

OpenResult Failure(int error, std::string reason) {
    OpenResult result;
    result.error = error;
    result.reason = std::move(reason);
    return result;
}

std::string OpenFailureText(int error, const std::string& path) {
    return "the port " + path + ": " + LinkReasonWords(OpenFailureReason(error), error, path);
}

// An overlapped operation's event, made for one call and closed with it.
struct CallEvent {
    OVERLAPPED overlapped{};
    // Manual reset and not yet signalled: the signal outlives the wait that saw it, so
    // GetOverlappedResult can still find the operation finished.
    CallEvent() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~CallEvent() {
        if (overlapped.hEvent != nullptr) {
            CloseHandle(overlapped.hEvent);
        }
    }
    // Windows works on the address of overlapped while the operation is pending, and a copy would
    // close the event twice.
    CallEvent(const CallEvent&) = delete;
    CallEvent& operator=(const CallEvent&) = delete;
};

// How long a cancelled operation may take to settle. Drivers settle at once; one that does not
// (Wine's for a serial port with nothing behind it never completes a cancelled WaitCommEvent)
// must not hold the caller past its deadline.
constexpr DWORD kSettleMs = 50;
// How long a read the time-outs make return at once may stay pending in the driver.
constexpr DWORD kReadSettleMs = 1000;

// An operation's event and OVERLAPPED, owned by the call until the operation has settled. One
// whose operation never settled is let go on purpose: Windows may still write into it, so it is
// never freed (a few bytes and an event handle, once per such driver).
class CPendingCall {
public:
    CPendingCall() : m_call(new CallEvent) {}
    ~CPendingCall() { delete m_call; }
    CPendingCall(const CPendingCall&) = delete;
    CPendingCall& operator=(const CPendingCall&) = delete;
    OVERLAPPED& Overlapped() { return m_call->overlapped; }
    HANDLE Event() const { return m_call->overlapped.hEvent; }
    void LetGo() { m_call = nullptr; }

private:
    CallEvent* m_call;
};

// Ends a pending operation; true once Windows no longer touches its OVERLAPPED. False when the
// driver did not settle it within kSettleMs: the call is let go (see CPendingCall).
bool CancelAndSettle(HANDLE line, CPendingCall& call) {
    CancelIoEx(line, &call.Overlapped());
    if (WaitForSingleObject(call.Event(), kSettleMs) != WAIT_OBJECT_0) {
        call.LetGo();
        return false;
    }
    DWORD ignored = 0;
    GetOverlappedResult(line, &call.Overlapped(), &ignored, FALSE);
    return true;
}

} // namespace

CUniqueFd& CUniqueFd::operator=(CUniqueFd&& other) noexcept {
    if (this != &other) {
        Reset(other.Release());
    }
    return *this;
}

LineHandle CUniqueFd::Release() {
    const LineHandle handle = m_fd;
    m_fd = kNoLine;
    return handle;
}

// Closes the handle held so far, then takes over the new one, which must not be the same handle.
void CUniqueFd::Reset(LineHandle handle) {
    if (m_fd != kNoLine) {
        CloseHandle(H(m_fd));
    }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateEventW as null. Both end up as
    // kNoLine, so Valid() works for lines and wake signals alike.
    m_fd = handle == INVALID_HANDLE_VALUE ? kNoLine : handle;
}

bool IsGoneError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE;
}

CUniqueFd CreateWakeSignal() {
    // Manual reset: a raise that comes before the wait is not lost, and it keeps ending waits
    // until ClearWake.
    return CUniqueFd(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void RaiseWake(LineHandle wake) {
    if (wake != kNoLine) {
        SetEvent(H(wake));
    }
}

void ClearWake(LineHandle wake) {
    if (wake != kNoLine) {
        ResetEvent(H(wake));
    }
}

bool LineHungUp(LineHandle line) {
    DWORD errors = 0;
    COMSTAT status{};
    // ClearCommError succeeds while the device is present, so only its failure with a lost-device
    // error counts as a hang-up. An absent handle gives false. The call also resets the port's
    // error flags.
    return line != kNoLine && !ClearCommError(H(line), &errors, &status) && IsGoneWin32Error(GetLastError());
}

void DiscardInput(LineHandle line) {
    PurgeComm(H(line), PURGE_RXCLEAR);
}

int SetLineRate(LineHandle line, int baudRate) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (baudRate <= 0) {
        return EINVAL;
    }
    // Reading the current DCB first is what keeps parity, stop bits and flow control; only the
    // rate is replaced below.
    if (!GetCommState(H(line), &dcb)) {
        return LineErrno(GetLastError());
    }
    dcb.BaudRate = DWORD(baudRate);
    if (!SetCommState(H(line), &dcb)) {
        return LineErrno(GetLastError());
    }
    // Input only: output still queued is left to be sent.
    PurgeComm(H(line), PURGE_RXCLEAR);
    return 0;
}

OpenResult OpenExclusive(const std::string& path, const LineSettings& settings) {
    if (settings.baudRate <= 0) {
        return Failure(EINVAL, "invalid baud rate " + std::to_string(settings.baudRate));
    }
    if (settings.parity < 0 || settings.parity > 2 || (settings.stopBits != 1 && settings.stopBits != 2)) {
        return Failure(EINVAL, "invalid parity or stop bits");
    }
    // No sharing: Windows gives a serial port to one program at a time.
    CUniqueFd line(CreateFileW(Utf8ToWin(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr));
    // From here on line owns the handle, so the failure returns below close the port.
    if (!line.Valid()) {
        const int error = OpenErrnoOfWin32Error(GetLastError());
        return Failure(error, OpenFailureText(error, path));
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A path can open and still not be a serial port; this call fails on such a handle, before any
    // setting is changed.
    if (!GetCommState(H(line.Get()), &dcb)) {
        return Failure(ENOTTY, path + " is not a serial port");
    }
    FillLineDcb(dcb, settings);
    if (!SetCommState(H(line.Get()), &dcb)) {
        return Failure(EINVAL, "the port " + path + " does not take " + std::to_string(settings.baudRate) +
                                   " baud: " + std::strerror(EINVAL));
    }
    COMMTIMEOUTS timeouts = LineTimeouts();
    // The mask picks the events that WaitCommEvent in WaitReadable reports. Without EV_RXCHAR
    // arriving bytes would not end that wait.
    if (!SetCommTimeouts(H(line.Get()), &timeouts) || !SetCommMask(H(line.Get()), EV_RXCHAR | EV_ERR)) {
        const int error = LineErrno(GetLastError());
        return Failure(error, "cannot set up " + path + ": " + std::strerror(error));
    }
    // Purged last, so that nothing received before the new settings took hold reaches the first
    // read.
    PurgeComm(H(line.Get()), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    OpenResult result;
    result.fd = std::move(line);
    return result;
}

void CloseLine(CUniqueFd& line) {
    if (!line.Valid()) {
        return;
    }
    // Unsent output would hold the close for a line that may be gone.
    PurgeComm(H(line.Get()), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    line.Reset();
}

WaitResult WaitReadable(LineHandle line, LineHandle wake, Clock::time_point deadline) {
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(H(line), &errors, &status)) {
            return WaitResult::HungUp;
        }
        if (status.cbInQue > 0) {
            return WaitResult::Readable;
        }
        if (wake != kNoLine && WaitForSingleObject(H(wake), 0) == WAIT_OBJECT_0) {
            return WaitResult::Woken;
        }
        CPendingCall call;
        DWORD mask = 0;
        if (!WaitCommEvent(H(line), &mask, &call.Overlapped())) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                if (IsGoneWin32Error(error)) {
                    return WaitResult::HungUp;
                }
                // No wait to be had from the driver: the time passes all the same, so a reader
                // loop around this call never spins.
                return SleepUntil(wake, deadline) ? WaitResult::Woken : WaitResult::Timeout;
            }
            const HANDLE events[2] = {call.Event(), H(wake)};
            const DWORD woke = WaitForMultipleObjects(wake != kNoLine ? 2 : 1, events, FALSE,
                                                      DWORD(RemainingMs(deadline)));
            if (woke != WAIT_OBJECT_0) {
                const bool settled = CancelAndSettle(H(line), call);
                if (woke == WAIT_OBJECT_0 + 1) {
                    return WaitResult::Woken;
                }
                if (RemainingMs(deadline) == 0 || !settled) {
                    return SleepUntil(wake, deadline) ? WaitResult::Woken : WaitResult::Timeout;
                }
                continue;
            }
            DWORD ignored = 0;
            if (!GetOverlappedResult(H(line), &call.Overlapped(), &ignored, FALSE) &&
                IsGoneWin32Error(GetLastError())) {
                return WaitResult::HungUp;
            }
        }
        // An event came (or the mask was met at once): look at the queue again.
        if (RemainingMs(deadline) == 0) {
            if (ClearCommError(H(line), &errors, &status) && status.cbInQue > 0) {
                return WaitResult::Readable;
            }
            return WaitResult::Timeout;
        }
    }
}

// Windows waits on the line's overlapped reads: the wait is WaitReadable's.
bool CLineWait::Watch(LineHandle line, LineHandle wake) {
    m_line = line;
    m_wake = wake;
    return true;
}

void CLineWait::Reset() {
    m_line = kNoLine;
    m_wake = kNoLine;
}

WaitResult CLineWait::Wait(Clock::time_point deadline) {
    return WaitReadable(m_line, m_wake, deadline);
}

bool SleepUntil(LineHandle wake, Clock::time_point deadline) {
    if (wake == kNoLine) {
        Sleep(DWORD(RemainingMs(deadline)));
        return false;
    }
    // With the deadline already passed this is a wait of 0, which still returns true if the wake
    // signal is set. The cap in RemainingMs stays below INFINITE, so the wait is bounded.
    return WaitForSingleObject(H(wake), DWORD(RemainingMs(deadline))) == WAIT_OBJECT_0;
}

LineResult ReadAvailable(LineHandle line, std::uint8_t* buffer, std::size_t size) {
    CPendingCall call;
    DWORD count = 0;
    const DWORD wanted = size > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(size);
    if (!ReadFile(H(line), buffer, wanted, &count, &call.Overlapped())) {
        DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return {0, LinkReason::ReadFailed, LineErrno(error)};
        }
        // The time-outs make a read return at once; a pending one only waits for the driver, and
        // no longer than a driver that settles at all needs. The buffer stays the caller's only
        // once the read has settled, so one that never does ends the line.
        if (WaitForSingleObject(call.Event(), kReadSettleMs) != WAIT_OBJECT_0) {
            if (!CancelAndSettle(H(line), call)) {
                return {0, LinkReason::ReadFailed, EIO};
            }
            return {0, LinkReason::None, 0};
        }
        if (!GetOverlappedResult(H(line), &call.Overlapped(), &count, FALSE)) {
            return {0, LinkReason::ReadFailed, LineErrno(GetLastError())};
        }
    }
    return {long(count), LinkReason::None, 0};
}

int WriteAll(LineHandle line, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        CPendingCall call;
        DWORD count = 0;
        if (!WriteFile(H(line), data + done, DWORD(size - done), &count, &call.Overlapped())) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                return LineErrno(error);
            }
            if (WaitForSingleObject(call.Event(), DWORD(RemainingMs(deadline))) != WAIT_OBJECT_0) {
                CancelAndSettle(H(line), call);
                return ETIMEDOUT;
            }
            if (!GetOverlappedResult(H(line), &call.Overlapped(), &count, FALSE)) {
                return LineErrno(GetLastError());
            }
        }
        if (count == 0 && RemainingMs(deadline) == 0) {
            return ETIMEDOUT;
        }
        done += count;
    }
    return 0;
}

} // namespace zelk::serial
