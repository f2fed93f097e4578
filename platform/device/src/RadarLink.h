#pragma once
// One device object: the open serial line, the bytes received but not yet handed out, and the
// command exchanges with the module.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SerialLine.h"

namespace zelk::device {

// An acknowledgement as it came off the line.
struct Ack {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload; // status word first, when the module sent one
};

// Outcome of one command exchange.
enum class ExchangeError { None, NotConnected, WriteFailed, Timeout };

// A command with its retries: the acknowledgement, or why there is none. result is 0 when the
// module accepted (status word 0), else the module's status word or a ZELK_SEND_ code.
struct CommandResult {
    std::uint16_t result = 0;
    Ack ack; // the acknowledgement, when one came
    bool Accepted() const { return result == 0; }
};

class CRadarLink {
public:
    CRadarLink();
    ~CRadarLink();
    CRadarLink(const CRadarLink&) = delete;
    CRadarLink& operator=(const CRadarLink&) = delete;

    // Opens path exclusively; closes an open port first. True on success.
    bool Open(const std::string& path, const serial::LineSettings& settings, int replyTimeoutMs);
    // Records a failed open that never reached the port (e.g. an unknown port number).
    void SetOpenFailure(int error, std::string reason);
    // Wakes a waiting reader, then closes the port.
    void Close();
    // Sets the open line's rate, dropping input not yet handed out. True when set.
    bool SetBaudRate(int baudRate);
    // Open and not vanished. Never waits for the line.
    bool IsConnected();
    int LastOpenErrno();
    // Copies, taken under the lock: an open or close on another thread cannot change them.
    std::string LastOpenErrorText();
    int ReplyTimeoutMs() const { return m_replyTimeoutMs.load(); }

    // Sends command with payload and waits for its acknowledgement until timeoutMs has passed.
    ExchangeError Exchange(std::uint16_t command, std::span<const std::uint8_t> payload, int timeoutMs,
                           Ack& ack);
    // Sends command up to attempts times, the next attempt only after a time-out, and checks the
    // acknowledgement's status word. The result is kept for LastCommandResult.
    CommandResult Command(std::uint16_t command, std::span<const std::uint8_t> payload, int timeoutMs,
                          int attempts);
    // The result of the last Command of this link; 0 before any.
    std::uint16_t LastCommandResult() const { return m_lastCommandResult.load(); }
    // A command refused before anything was sent (bad arguments) counts as the last one too.
    void SetLastCommandResult(std::uint16_t result) { m_lastCommandResult.store(result); }
    // See ZELK_Interface_RadarDevice_ReadData.
    int Read(std::uint8_t* buffer, int size, int timeoutMs);
    // See ZELK_Interface_RadarDevice_CancelRead.
    void CancelRead();
    // Takes back a read cancel that no Read has used up yet.
    void DropReadCancel() { TakeReadCancel(); }
    // Where the bytes a command passes over before its acknowledgement go (null: dropped), for the
    // caller's commands until it is set back; the reports of a run being stopped, for instance.
    void SetSkippedSink(std::vector<std::uint8_t>* sink) {
        std::lock_guard io(m_io);
        m_skipped = sink;
    }
    // Why the open port stopped working: errno (0 for a hang-up or end of file) and plain words;
    // 0 and "" while it works.
    int LostErrno();
    LinkReason LostReason();
    std::string LostReasonText();
    // See ZELK_Interface_RadarDevice_Protocol_CleanData.
    bool Clean(int ms);

private:
    // Records the first reason the port went away; error is its errno, 0 where there is none.
    void MarkVanished(LinkReason reason = LinkReason::HungUp, int error = 0);
    // Takes a pending read cancel, emptying the wake-up descriptor with it. True when one was
    // pending.
    bool TakeReadCancel();
    // A command or clean-up woken by a read cancel: empties the wake-up descriptor and leaves the
    // cancel pending for the next Read. True when a cancel was pending.
    bool PassOnReadCancel();
    void Wake();
    void DrainWake();
    // Reads what the line holds into m_pending; a failed result when the port is gone.
    serial::LineResult Fill();
    // Takes the acknowledgement of command out of m_pending, dropping everything before it.
    std::optional<Ack> TakeAck(std::uint16_t command);
    // The first count bytes of m_pending, about to be passed over, to the skipped sink.
    void KeepSkipped(std::size_t count);
    void CloseLocked();

    std::mutex m_io;    // one user of the line at a time
    std::mutex m_state; // the descriptor's lifetime (for IsConnected) and the open failure
    serial::CUniqueFd m_fd;
    serial::CUniqueFd m_wake; // eventfd that ends a reader's wait when the port is closed
    serial::CLineWait m_readWait; // Read's wait on m_fd and m_wake (under m_io)
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_replyTimeoutMs{150};
    std::atomic<std::uint16_t> m_lastCommandResult{0};
    std::vector<std::uint8_t> m_pending; // received, not yet handed out (under m_io)
    std::vector<std::uint8_t>* m_skipped = nullptr; // under m_io
    int m_lastErrno = 0;
    std::string m_lastError;
    // A read cancel shares the wake-up descriptor with Close; the flag, set and taken together
    // with the descriptor's count under m_cancelLock, tells the two apart, so a cancel meant for
    // the reader never breaks off a command exchange.
    std::mutex m_cancelLock;
    bool m_readCancel = false;
    int m_lostErrno = 0;                      // under m_state
    LinkReason m_lostCode = LinkReason::None; // under m_state
    std::string m_lostReason;                 // under m_state
};

} // namespace zelk::device
