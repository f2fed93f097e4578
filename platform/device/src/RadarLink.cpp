#include "RadarLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "device/RadarDevice.h"
#include "device/RadarProtocol.h"

namespace zelk::device {

using serial::Clock;
using serial::WaitResult;

namespace {

constexpr std::size_t kFillChunk = 4096;
// CleanData stops once the line has been quiet this long.
constexpr auto kQuietGap = std::chrono::milliseconds(10);

// A negative time counts as 0, which gives a deadline that is already due.
Clock::time_point DeadlineIn(int ms) {
    return Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
}

} // namespace

CRadarLink::CRadarLink() : m_wake(serial::CreateWakeSignal()) {}

CRadarLink::~CRadarLink() {
    Close();
}

void CRadarLink::Wake() {
    if (m_wake.Valid()) {
        serial::RaiseWake(m_wake.Get());
    }
}

void CRadarLink::DrainWake() {
    if (m_wake.Valid()) {
        serial::ClearWake(m_wake.Get());
    }
}

void CRadarLink::CloseLocked() {
    m_readWait.Reset();
    serial::CloseLine(m_fd);
    m_open.store(false);
    m_connected.store(false);
    m_pending.clear();
    m_lostErrno = 0;
    m_lostCode = LinkReason::None;
    m_lostReason.clear();
}

// The first reason wins: once m_connected is false or a reason is stored, later calls leave it
// alone. This locks m_state, which is not recursive, so callers must not hold it.
void CRadarLink::MarkVanished(LinkReason reason, int error) {
    {
        std::lock_guard state(m_state);
        if (m_connected.load() && m_lostReason.empty()) {
            m_lostErrno = error;
            m_lostCode = reason;
            m_lostReason = LinkReasonWords(reason, error, std::string());
        }
    }
    m_connected.store(false);
}

void CRadarLink::CancelRead() {
    // Flag and wake-up change under one lock; otherwise a waiter could take the flag before the
    // signal was raised and leave a stray wake-up behind.
    std::lock_guard cancel(m_cancelLock);
    m_readCancel = true;
    Wake();
}

bool CRadarLink::PassOnReadCancel() {
    std::lock_guard cancel(m_cancelLock);
    if (!m_readCancel) {
        return false;
    }
    // The flag stays for the next Read; only the wake-up that broke this wait is taken.
    DrainWake();
    return true;
}

// False means the wake-up came from Open or Close. It is then left raised, and they drain it
// themselves once they hold m_io.
bool CRadarLink::TakeReadCancel() {
    std::lock_guard cancel(m_cancelLock);
    if (!m_readCancel) {
        return false;
    }
    m_readCancel = false;
    DrainWake();
    return true;
}

int CRadarLink::LostErrno() {
    std::lock_guard state(m_state);
    return m_lostErrno;
}

LinkReason CRadarLink::LostReason() {
    std::lock_guard state(m_state);
    return m_lostCode;
}

std::string CRadarLink::LostReasonText() {
    std::lock_guard state(m_state);
    return m_lostReason;
}

bool CRadarLink::Open(const std::string& path, const serial::LineSettings& settings, int replyTimeoutMs) {
    Wake();
    std::lock_guard io(m_io);
    DrainWake();
    {
        std::lock_guard state(m_state);
        CloseLocked();
    }
    serial::OpenResult result = serial::OpenExclusive(path, settings);
    std::lock_guard state(m_state);
    if (!result.fd.Valid()) {
        m_lastErrno = result.error;
        m_lastError = std::move(result.reason);
        return false;
    }
    m_fd = std::move(result.fd);
    m_readWait.Watch(m_fd.Get(), m_wake.Get());
    m_replyTimeoutMs.store(std::max(replyTimeoutMs, 1));
    m_lastErrno = 0;
    m_lastError.clear();
    m_open.store(true);
    m_connected.store(true);
    return true;
}

void CRadarLink::SetOpenFailure(int error, std::string reason) {
    std::lock_guard state(m_state);
    m_lastErrno = error;
    m_lastError = std::move(reason);
}

void CRadarLink::Close() {
    Wake();
    std::lock_guard io(m_io);
    DrainWake();
    std::lock_guard state(m_state);
    CloseLocked();
}

// Raises no wake-up, so it waits until a running read or exchange lets go of the line.
bool CRadarLink::SetBaudRate(int baudRate) {
    std::lock_guard io(m_io);
    if (!m_open.load() || !m_connected.load()) {
        return false;
    }
    if (serial::SetLineRate(m_fd.Get(), baudRate) != 0) {
        return false;
    }
    // These bytes arrived at the old rate. A failed change returns earlier and keeps them.
    m_pending.clear();
    return true;
}

bool CRadarLink::IsConnected() {
    if (!m_connected.load()) {
        return false;
    }
    bool hungUp = false;
    {
        // m_state keeps the descriptor from being closed while it is checked. The block ends
        // before MarkVanished, which takes the same lock.
        std::lock_guard state(m_state);
        if (!m_fd.Valid()) {
            return false;
        }
        // A hang-up shows without reading, so an unplugged port is noticed even while nobody reads.
        hungUp = serial::LineHungUp(m_fd.Get());
    }
    if (hungUp) {
        MarkVanished();
        return false;
    }
    // Read again, because another thread may have lost or closed the line since the first check.
    return m_connected.load();
}

int CRadarLink::LastOpenErrno() {
    std::lock_guard state(m_state);
    return m_lastErrno;
}

std::string CRadarLink::LastOpenErrorText() {
    std::lock_guard state(m_state);
    return m_lastError;
}

// Adds at most 4096 bytes per call; whatever remains on the line is picked up in the caller's next
// round. The caller holds m_io.
serial::LineResult CRadarLink::Fill() {
    std::uint8_t chunk[kFillChunk];
    const serial::LineResult read = serial::ReadAvailable(m_fd.Get(), chunk, sizeof chunk);
    m_pending.insert(m_pending.end(), chunk, chunk + read.count);
    return read;
}

void CRadarLink::KeepSkipped(std::size_t count) {
    if (m_skipped != nullptr && count > 0) {
        m_skipped->insert(m_skipped->end(), m_pending.begin(), m_pending.begin() + std::ptrdiff_t(count));
    }
}

std::optional<Ack> CRadarLink::TakeAck(std::uint16_t command) {
    const std::uint16_t wanted = std::uint16_t(command | proto::kAckFlag);
    std::size_t pos = 0;
    for (;;) {
        const auto scan = proto::ScanFrame(std::span(m_pending).subspan(pos));
        const std::size_t start = pos + scan.skip;
        if (!scan.found) {
            KeepSkipped(start);
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(start));
            return std::nullopt;
        }
        if (scan.word == wanted) {
            KeepSkipped(start);
            Ack ack;
            ack.command = command;
            const auto first = m_pending.begin() + std::ptrdiff_t(start + scan.payloadOffset);
            ack.payload.assign(first, first + std::ptrdiff_t(scan.payloadSize));
            // Bytes after the acknowledgement (reports that resumed) stay for ReadData.
            m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(start + scan.frameSize));
            return ack;
        }
        pos = start + scan.frameSize;
    }
}

ExchangeError CRadarLink::Exchange(std::uint16_t command, std::span<const std::uint8_t> payload,
                                   int timeoutMs, Ack& ack) {
    const auto deadline = DeadlineIn(timeoutMs);
    std::lock_guard io(m_io);
    // The exchange reads the line too: what it leaves there no edge announces to the reader.
    m_readWait.MayHoldMore();
    if (!m_open.load() || !m_connected.load()) {
        return ExchangeError::NotConnected;
    }
    const auto frame = proto::EncodeFrame(command, payload);
    if (const int error = serial::WriteAll(m_fd.Get(), frame.data(), frame.size(), deadline); error != 0) {
        if (serial::IsGoneError(error)) {
            MarkVanished(LinkReason::SendFailed, error);
        }
        return ExchangeError::WriteFailed;
    }
    for (;;) {
        if (auto found = TakeAck(command)) {
            ack = std::move(*found);
            return ExchangeError::None;
        }
        switch (serial::WaitReadable(m_fd.Get(), m_wake.Get(), deadline)) {
        case WaitResult::Readable:
            if (const serial::LineResult read = Fill(); read.Failed()) {
                MarkVanished(read.failure, read.error);
                return ExchangeError::NotConnected;
            }
            break;
        case WaitResult::HungUp:
            MarkVanished();
            return ExchangeError::NotConnected;
        case WaitResult::Woken:
            if (PassOnReadCancel()) {
                break; // meant for a reader, not for this exchange
            }
            return ExchangeError::NotConnected;
        case WaitResult::Timeout:
            return ExchangeError::Timeout;
        }
    }
}

CommandResult CRadarLink::Command(std::uint16_t command, std::span<const std::uint8_t> payload, int timeoutMs,
                                  int attempts) {
    CommandResult outcome;
    ExchangeError error = ExchangeError::Timeout;
    // error starts as Timeout so that the first attempt runs; with attempts of 0 or less nothing
    // is sent and the result is a time-out. Each Exchange takes m_io anew, so a reader or Close
    // can get in between attempts.
    for (int i = 0; i < attempts && error == ExchangeError::Timeout; ++i) {
        error = Exchange(command, payload, timeoutMs, outcome.ack);
    }
    switch (error) {
    case ExchangeError::None:
        outcome.result =
            outcome.ack.payload.size() < 2 ? ZELK_SEND_BAD_REPLY : proto::GetU16(outcome.ack.payload.data());
        break;
    case ExchangeError::NotConnected:
        outcome.result = ZELK_SEND_NOT_CONNECTED;
        break;
    case ExchangeError::WriteFailed:
        outcome.result = ZELK_SEND_WRITE_FAILED;
        break;
    case ExchangeError::Timeout:
        outcome.result = ZELK_SEND_TIMEOUT;
        break;
    }
    m_lastCommandResult.store(outcome.result);
    return outcome;
}

int CRadarLink::Read(std::uint8_t* buffer, int size, int timeoutMs) {
    const auto deadline = DeadlineIn(timeoutMs);
    std::lock_guard io(m_io);
    if (TakeReadCancel()) {
        return -1;
    }
    if (!m_open.load() || buffer == nullptr || size <= 0) {
        // No data can come: wait anyway, so a reader loop around this call cannot spin.
        serial::SleepUntil(m_wake.Get(), deadline);
        TakeReadCancel();
        return -1;
    }
    if (!m_pending.empty()) {
        const std::size_t n = std::min(m_pending.size(), std::size_t(size));
        std::memcpy(buffer, m_pending.data(), n);
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(n));
        return int(n);
    }
    if (!m_connected.load()) {
        // Gone before this call: wait anyway, so a reader loop around this call cannot spin.
        if (serial::SleepUntil(m_wake.Get(), deadline)) {
            TakeReadCancel();
            return -1;
        }
        return 0;
    }
    for (;;) {
        switch (m_readWait.Wait(deadline)) {
        case WaitResult::Readable: {
            const serial::LineResult read = serial::ReadAvailable(m_fd.Get(), buffer, std::size_t(size));
            if (read.count > 0) {
                if (std::size_t(read.count) == std::size_t(size)) {
                    m_readWait.MayHoldMore(); // the buffer was full: more may wait
                }
                return int(read.count);
            }
            if (read.Failed()) {
                // The port went away during this call: say so at once (IsConnected reads 0 now);
                // the next call waits out its time-out.
                MarkVanished(read.failure, read.error);
                return 0;
            }
            break;
        }
        case WaitResult::HungUp:
            MarkVanished();
            return 0;
        case WaitResult::Woken:
            TakeReadCancel();
            return -1;
        case WaitResult::Timeout:
            return 0;
        }
    }
}

bool CRadarLink::Clean(int ms) {
    const auto deadline = DeadlineIn(ms);
    std::lock_guard io(m_io);
    if (!m_open.load()) {
        return false;
    }
    m_pending.clear();
    m_readWait.MayHoldMore(); // what comes after the clean-up's last read waits for the reader
    if (!m_connected.load()) {
        return true;
    }
    serial::DiscardInput(m_fd.Get());
    std::uint8_t scratch[kFillChunk];
    for (;;) {
        const auto quietUntil = std::min(deadline, Clock::now() + kQuietGap);
        switch (serial::WaitReadable(m_fd.Get(), m_wake.Get(), quietUntil)) {
        case WaitResult::Readable:
            if (const serial::LineResult read = serial::ReadAvailable(m_fd.Get(), scratch, sizeof scratch);
                read.Failed()) {
                MarkVanished(read.failure, read.error);
                return true;
            }
            if (Clock::now() >= deadline) {
                return true;
            }
            break;
        case WaitResult::HungUp:
            MarkVanished();
            return true;
        case WaitResult::Woken:
            if (PassOnReadCancel()) {
                break; // meant for a reader, not for this clean-up
            }
            return false;
        case WaitResult::Timeout:
            return true;
        }
    }
}

} // namespace zelk::device
