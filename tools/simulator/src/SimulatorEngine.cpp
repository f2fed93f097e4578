// The simulated module's thread: reads commands, answers them, paces the reports and writes
// everything into the pseudo-terminal.
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "SimulatorImpl.h"
#include "device/RadarProtocol.h"
#include "simulator/UartModel.h"

namespace zelk::sim {

using Clock = std::chrono::steady_clock;

namespace {

int MsUntil(Clock::time_point when, Clock::time_point now) {
    if (when <= now) {
        return 0;
    }
    // Rounded up: cut down to 0 ms, a wait of 0.4 ms would make poll return early and the loop
    // spin until the moment came.
    return int(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

} // namespace

using detail::Chunk;
using detail::kBacklogLimit;
using detail::kInboxLimit;
using detail::kSaturateTick;
using detail::kSentLogLimit;
using detail::kSplitDelay;

void RadarSimulator::Impl::Wake() const {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, so several wakes before the thread reads it merge into one.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void RadarSimulator::Impl::CloseLine() {
    port.Close();
    queue.clear();
    queuedBytes = 0;
    inbox.clear();
    paced = false;
}

void RadarSimulator::Impl::Emit(Clock::time_point now) {
    ReportUnit unit;
    // Read for each report, so a changed parameter acts on the running scene. An off time of 20
    // gives 20 * 50 / 1000 = 1 s.
    stream.SetHoldSeconds(HoldSecondsOf(FromWords(module.words).nOffTime));
    if (!stream.Next(unit)) {
        return;
    }
    paceBytes += double(unit.bytes.size());
    queuedBytes += unit.bytes.size();
    if (unit.splitAt == 0) {
        queue.push_back(detail::MakeChunk(std::move(unit.bytes), now, true, true));
        return;
    }
    // Copied out before the resize cuts it off. A 7-byte report split at 3 becomes 3 bytes now and
    // 4 bytes kSplitDelay later; only the second piece ends the unit, so the report counts as one
    // frame.
    std::vector<std::uint8_t> rest(unit.bytes.begin() + std::ptrdiff_t(unit.splitAt), unit.bytes.end());
    unit.bytes.resize(unit.splitAt);
    queue.push_back(detail::MakeChunk(std::move(unit.bytes), now, true, false));
    queue.push_back(detail::MakeChunk(std::move(rest), now + kSplitDelay, true, true));
}

void RadarSimulator::Impl::GenerateReports(Clock::time_point now) {
    if (vanished || !module.reporting || module.commandMode) {
        // The next report allowed then starts a fresh rhythm, and Step sets no report timer
        // meanwhile.
        paced = false;
        return;
    }
    if (startsSeen != module.reportingStarts) {
        // A start of reporting (however quickly it followed a stop), not a new pace after a
        // change of rate or period mid-run.
        stream.ReportingStarted();
        startsSeen = module.reportingStarts;
    }
    const auto period = std::chrono::milliseconds(std::max(periodMs, 1));
    if (!paced) {
        paced = true;
        paceStart = now;
        paceBytes = 0;
        nextReport = now;
    }
    if (saturate) {
        // Ten bits carry a byte: at 256000 baud, 2 ms after paceStart, 51.2 bytes are due, so the
        // loop makes eight 7-byte reports (56 bytes).
        const double due = std::chrono::duration<double>(now - paceStart).count() * baudRate / 10.0;
        while (paceBytes < due && queuedBytes < kBacklogLimit) {
            // Emit adds nothing once a replay without loop is over; without this comparison the
            // loop would never end.
            const double before = paceBytes;
            Emit(now);
            if (paceBytes == before) {
                break; // the recording has ended
            }
        }
        if (queuedBytes >= kBacklogLimit) {
            paceStart = now; // nobody reads: no burst to catch up later
            paceBytes = 0;
        }
        nextReport = now + kSaturateTick;
        return;
    }
    // With a 50 ms period, a thread 80 ms late still makes both due reports and sets the next at
    // 100 ms; more than 100 ms late, the missed ones are skipped.
    if (now - nextReport > 2 * period) {
        nextReport = now; // the thread was held up: resume the rhythm instead of bursting
    }
    while (now >= nextReport) {
        // On a full backlog the report is not made at all, so the stream stays where it is while
        // the schedule moves on.
        if (queuedBytes < kBacklogLimit) {
            Emit(now);
        }
        nextReport += period;
    }
}

void RadarSimulator::Impl::PrepareForLine(Chunk& chunk) const {
    // Settled once, just before the first write: the program may set its rate after the chunk was
    // queued, and written must keep counting in the same array.
    chunk.prepared = true;
    const int programRate = port.ProgramRate();
    if (programRate > 0 && programRate != baudRate) {
        chunk.line = ReceiveAtRate(chunk.bytes, baudRate, programRate);
        chunk.converted = true;
    }
}

void RadarSimulator::Impl::LogReportBytes(const std::uint8_t* data, std::size_t size) {
    if (sentReports.size() + size <= kSentLogLimit) {
        sentReports.insert(sentReports.end(), data, data + size);
    }
    lastReportWrite = Clock::now();
}

// Returns true when the terminal takes no more for now, which makes Run poll for room. The queue
// goes out strictly in order: a front chunk that is not due yet holds back everything behind it,
// answers included, so nothing lands inside a split report.
bool RadarSimulator::Impl::Flush(Clock::time_point now) {
    while (!queue.empty() && queue.front().notBefore <= now) {
        Chunk& chunk = queue.front();
        if (!chunk.prepared) {
            PrepareForLine(chunk);
        }
        const std::vector<std::uint8_t>& out = chunk.converted ? chunk.line : chunk.bytes;
        ssize_t n = 0;
        if (chunk.written < out.size()) {
            n = ::write(port.MasterFd(), out.data() + chunk.written, out.size() - chunk.written);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // The log holds what the module sent at its own rate, whatever the line made of it.
        if (chunk.report && !chunk.converted) {
            LogReportBytes(chunk.bytes.data() + chunk.written, std::size_t(n));
        }
        chunk.written += std::size_t(n);
        // queuedBytes counts the module's own bytes. A converted line can have another length, so
        // such a chunk is taken off as a whole when it is done.
        if (!chunk.converted) {
            queuedBytes -= std::min(queuedBytes, std::size_t(n));
        }
        if (chunk.written == out.size()) {
            if (chunk.converted) {
                queuedBytes -= std::min(queuedBytes, chunk.bytes.size());
                if (chunk.report) {
                    LogReportBytes(chunk.bytes.data(), chunk.bytes.size());
                }
            }
            if (chunk.report && chunk.endsUnit) {
                ++framesSent;
                changed.notify_all();
            }
            // Comes last, because chunk and out refer to the front element.
            queue.pop_front();
        }
    }
    return false;
}

void RadarSimulator::Impl::ReadCommands() {
    std::uint8_t buffer[4096];
    for (;;) {
        // Reads until nothing is left, which relies on a non-blocking descriptor; a blocking read
        // would hold up the thread with the lock taken.
        const ssize_t n = ::read(port.MasterFd(), buffer, sizeof buffer);
        if (n > 0) {
            // The module's UART reads the program's bytes at the module's rate.
            const int programRate = port.ProgramRate();
            if (programRate > 0 && programRate != baudRate) {
                const auto heard = ReceiveAtRate(std::span(buffer, std::size_t(n)), programRate, baudRate);
                inbox.insert(inbox.end(), heard.begin(), heard.end());
            } else {
                inbox.insert(inbox.end(), buffer, buffer + n);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    if (inbox.size() > kInboxLimit) {
        inbox.erase(inbox.begin(), inbox.end() - std::ptrdiff_t(kInboxLimit));
    }
    const auto now = Clock::now();
    for (;;) {
        const auto scan = proto::ScanFrame(inbox);
        if (!scan.found) {
            inbox.erase(inbox.begin(), inbox.begin() + std::ptrdiff_t(scan.skip));
            break;
        }
        const std::uint8_t* frame = inbox.data() + scan.skip;
        // The payload points into inbox, so the frame is erased only after it has been handled.
        auto answer =
            HandleCommand(module, scan.word, std::span(frame + scan.payloadOffset, scan.payloadSize));
        if (!answer.empty()) {
            queue.push_back(detail::MakeChunk(std::move(answer), now, false, false));
        }
        inbox.erase(inbox.begin(), inbox.begin() + std::ptrdiff_t(scan.skip + scan.frameSize));
    }
    changed.notify_all();
}

void RadarSimulator::Impl::Step(Clock::time_point now, bool& wantOut, int& timeoutMs) {
    if (vanishRequested && !vanished) {
        CloseLine();
        vanished = true;
        changed.notify_all();
    }
    wantOut = false;
    timeoutMs = -1;
    if (vanished) {
        return;
    }
    GenerateReports(now);
    wantOut = Flush(now);
    if (paced) {
        timeoutMs = MsUntil(nextReport, now);
    }
    // The front chunk waits for its time, as the second half of a split report does. With a report
    // due in 40 ms and the half in 3 ms, poll sleeps 3 ms.
    if (!wantOut && !queue.empty()) {
        const int chunkMs = MsUntil(queue.front().notBefore, now);
        timeoutMs = timeoutMs < 0 ? chunkMs : std::min(timeoutMs, chunkMs);
    }
}

void RadarSimulator::Impl::Run() {
    std::unique_lock lock(mutex);
    while (!stopRequested) {
        bool wantOut = false;
        int timeoutMs = -1;
        Step(Clock::now(), wantOut, timeoutMs);
        // The line is only touched by this thread, so its descriptor stays valid while unlocked.
        const int master = vanished ? -1 : port.MasterFd();
        // Control calls get the lock while poll sleeps. A wake that comes between the unlock and
        // poll is not lost, as the eventfd stays readable until it is read.
        lock.unlock();
        // POLLOUT is asked for only when Flush was held up: a terminal with room would otherwise
        // end each poll at once.
        struct pollfd fds[2] = {{wakeFd, POLLIN, 0}, {master, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}};
        ::poll(fds, master >= 0 ? 2 : 1, timeoutMs);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        }
        lock.lock();
        if (master >= 0 && !vanished && (fds[1].revents & POLLIN)) {
            ReadCommands();
        }
    }
}

} // namespace zelk::sim
