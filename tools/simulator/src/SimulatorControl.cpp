// The public side of RadarSimulator: start and stop, settings, faults and observation. Every
// member takes the simulator's lock and wakes its thread when the change affects the line.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SimulatorImpl.h"
#include "common/SerialPorts.h"

namespace zelk::sim {

RadarSimulator::RadarSimulator(SimulatorConfig config) : m_impl(std::make_unique<Impl>(std::move(config))) {
    // Non-blocking, so a Wake under the lock cannot stall its caller. A failure leaves a negative
    // descriptor, which Start turns into an error.
    m_impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_impl->periodMs = m_impl->config.periodMs;
    m_impl->baudRate = m_impl->config.baudRate;
    m_impl->module.version = m_impl->config.version;
    m_impl->stream.SetPeriodMs(m_impl->periodMs);
}

RadarSimulator::~RadarSimulator() {
    // The thread polls wakeFd, so it has to be joined before the descriptor is closed.
    Stop();
    if (m_impl->wakeFd >= 0) {
        ::close(m_impl->wakeFd);
    }
}

bool RadarSimulator::Start(std::string* error) {
    std::lock_guard lock(m_impl->mutex);
    std::string reason;
    if (m_impl->running) {
        reason = "the simulator is already running";
    } else if (m_impl->wakeFd < 0) {
        reason = "cannot create the wake-up descriptor";
    } else {
        const std::string folder =
            m_impl->config.folder.empty() ? VirtualPortFolder() : m_impl->config.folder;
        // Success is judged by reason alone: text in it means there is no port, and the state of
        // the run below is left as it was.
        m_impl->port.Open(folder, m_impl->config.linkName, reason);
    }
    if (!reason.empty()) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    }
    // Only the state of one run is reset. Refused groups, reply faults, the report log and the
    // frame count carry over from an earlier run.
    m_impl->module.commandMode = false;
    m_impl->module.reporting = m_impl->config.reportAtStart;
    m_impl->stopRequested = false;
    m_impl->vanishRequested = false;
    m_impl->vanished = false;
    m_impl->running = true;
    // Run begins by taking the mutex, which is still held here, so the thread sees the finished
    // state. It gets Impl as a raw pointer; Stop joins it before Impl can go away.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
    return true;
}

void RadarSimulator::Stop() {
    {
        // The lock is held only to set the flag. Run needs the mutex to come back from poll and
        // see it, so joining with the lock held would deadlock.
        std::lock_guard lock(m_impl->mutex);
        if (!m_impl->running) {
            return;
        }
        m_impl->stopRequested = true;
    }
    m_impl->Wake();
    m_impl->thread.join();
    std::lock_guard lock(m_impl->mutex);
    m_impl->CloseLine();
    m_impl->running = false;
    // Lets a waiting VanishPort go, whose condition also accepts a simulator that no longer runs.
    m_impl->changed.notify_all();
}

bool RadarSimulator::IsRunning() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->running;
}

std::string RadarSimulator::PublishedPath() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->port.LinkPath();
}

std::string RadarSimulator::PtyPath() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->port.PtyPath();
}

std::uint32_t RadarSimulator::GetParamWord(ParamField field) const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->module.words[std::size_t(field)];
}

void RadarSimulator::SetParamWord(ParamField field, std::uint32_t word) {
    std::lock_guard lock(m_impl->mutex);
    // No wake is needed: Emit reads the words afresh for each report, so a new off time counts
    // from the next one.
    m_impl->module.words[std::size_t(field)] = word;
}

SimParams RadarSimulator::GetParams() const {
    std::lock_guard lock(m_impl->mutex);
    return FromWords(m_impl->module.words);
}

void RadarSimulator::SetParams(const SimParams& params) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->module.words = ToWords(params);
}

void RadarSimulator::SetVersion(const std::string& version) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->module.version = version;
}

void RadarSimulator::UseScene() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.UseScene();
}

void RadarSimulator::UseWalkInScene() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.UseWalkIn();
}

void RadarSimulator::UseGuidedScene() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.UseGuided();
}

bool RadarSimulator::UseReplayFile(const std::string& path, bool loop, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (error != nullptr) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
        }
        return false;
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Takes the lock itself. The mutex is not recursive, so it must not be held here; reading the
    // file first also keeps the thread from waiting on the disk.
    UseReplayBytes(std::move(bytes), loop);
    return true;
}

void RadarSimulator::UseReplayBytes(std::vector<std::uint8_t> bytes, bool loop) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.UseReplay(std::move(bytes), loop);
    m_impl->Wake();
}

void RadarSimulator::UseFixedFrames(std::vector<ReportFrame> frames, bool fromTheTopAtEachStart) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.UseFixed(std::move(frames), fromTheTopAtEachStart);
}

void RadarSimulator::SetPeriodMs(int periodMs) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->periodMs = std::max(periodMs, 1);
    m_impl->stream.SetPeriodMs(m_impl->periodMs);
    // Drops the old schedule: while reporting, a report is made at once and the new period counts
    // from there. Going from 1000 ms to 50 ms could otherwise leave up to a second of waiting.
    m_impl->paced = false;
    m_impl->Wake();
}

void RadarSimulator::SetBaudRate(int baudRate) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->baudRate = std::max(baudRate, 10);
    // A saturated line compares the bytes made with the time passed at the current rate. Ten
    // seconds at 256000 baud make 256000 bytes; at 9600 baud those stand for about 267 s, and
    // reports would pause until then.
    m_impl->paced = false;
    m_impl->Wake();
}

void RadarSimulator::SetSaturate(bool saturate) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->saturate = saturate;
    m_impl->paced = false;
    m_impl->Wake();
}

void RadarSimulator::SetReporting(bool reporting) {
    std::lock_guard lock(m_impl->mutex);
    // Counts changes from off to on, so it must come before the new value is stored. The thread
    // compares the count with startsSeen and so notices a stop and start that both fall between
    // two of its steps.
    m_impl->module.reportingStarts += reporting && !m_impl->module.reporting ? 1 : 0;
    m_impl->module.reporting = reporting;
    m_impl->Wake();
}

void RadarSimulator::InjectReportBytes(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(m_impl->mutex);
    // Injected bytes skip the line faults and the backlog limit and go out behind what is queued,
    // even while reporting is off. One call counts as one frame in FramesSent, whatever it holds.
    if (!m_impl->running || m_impl->vanished || bytes.empty()) {
        return;
    }
    // The size is taken before the move empties bytes.
    m_impl->queuedBytes += bytes.size();
    m_impl->queue.push_back(detail::MakeChunk(std::move(bytes), Clock::now(), true, true));
    m_impl->Wake();
}

void RadarSimulator::SetLineFaults(const LineFaults& faults) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->stream.SetFaults(faults);
}

void RadarSimulator::RefuseGroup(std::uint16_t group, bool refuse) {
    std::lock_guard lock(m_impl->mutex);
    if (refuse) {
        m_impl->module.refusedGroups.insert(group);
    } else {
        m_impl->module.refusedGroups.erase(group);
    }
}

void RadarSimulator::SetReplyFault(std::uint16_t command, ReplyFault fault) {
    std::lock_guard lock(m_impl->mutex);
    if (fault == ReplyFault::None) {
        m_impl->module.replyFaults.erase(command);
    } else {
        m_impl->module.replyFaults[command] = fault;
    }
}

void RadarSimulator::VanishPort() {
    std::unique_lock lock(m_impl->mutex);
    if (!m_impl->running || m_impl->vanished) {
        return;
    }
    // The thread keeps running without a line and vanished stays set until the next Start, so a
    // new run needs Stop first.
    m_impl->vanishRequested = true;
    m_impl->Wake();
    // The thread owns the line; wait until it has pulled the plug.
    m_impl->changed.wait(lock, [&] { return m_impl->vanished || !m_impl->running; });
}

bool RadarSimulator::IsVanished() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->vanished;
}

bool RadarSimulator::InCommandMode() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->module.commandMode;
}

bool RadarSimulator::IsReporting() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->module.reporting;
}

std::vector<std::uint8_t> RadarSimulator::SentReportBytes() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->sentReports;
}

void RadarSimulator::ClearSentReportBytes() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->sentReports.clear();
}

std::uint64_t RadarSimulator::FramesSent() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->framesSent;
}

std::chrono::steady_clock::time_point RadarSimulator::LastReportWriteTime() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->lastReportWrite;
}

std::vector<std::uint16_t> RadarSimulator::ReceivedCommands() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->module.commands;
}

std::vector<GroupWrite> RadarSimulator::ReceivedGroupWrites() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->module.groupWrites;
}

void RadarSimulator::ClearReceived() {
    std::lock_guard lock(m_impl->mutex);
    // WaitForCommands looks at the size of this list, so its count starts from zero again after
    // this.
    m_impl->module.commands.clear();
    m_impl->module.groupWrites.clear();
}

bool RadarSimulator::WaitForFrames(std::uint64_t count, int timeoutMs) const {
    std::unique_lock lock(m_impl->mutex);
    // The count is the total since construction, not since this call: to wait for five more, pass
    // FramesSent() + 5. A timeout of zero or less checks without waiting.
    return m_impl->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                    [&] { return m_impl->framesSent >= count; });
}

bool RadarSimulator::WaitForCommands(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                    [&] { return m_impl->module.commands.size() >= count; });
}

} // namespace zelk::sim
