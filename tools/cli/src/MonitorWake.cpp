/*
 * Lets a monitor sleep until a deadline, a notification or a stop signal. Notify and the signal
 * handler both write to one eventfd, which Wait polls; the handler also sets the flag Interrupted
 * reports. The handler's state is global, so one object at a time may exist.
 */
#include "cli/MonitorWake.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace zelk::cli {

namespace {

// The handler may only touch these: a descriptor to write to and a flag.
std::atomic<int> g_wakeEvent{-1};
volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

void OnStopSignal(int) {
    g_interrupted = 1;
    const int fd = g_wakeEvent.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof(one));
    }
}

} // namespace

CMonitorWake::CMonitorWake() : m_event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    g_interrupted = 0;
    // Stored before the handlers are installed, so an early signal already finds the descriptor.
    g_wakeEvent.store(m_event);
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previousInt);
    sigaction(SIGTERM, &action, &g_previousTerm);
}

CMonitorWake::~CMonitorWake() {
    // The old handlers return before the descriptor is closed.
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    g_wakeEvent.store(-1);
    if (m_event >= 0) {
        close(m_event);
    }
}

void CMonitorWake::Notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_event, &one, sizeof(one));
}

void CMonitorWake::Wait(std::optional<std::chrono::steady_clock::time_point> deadline) {
    int timeoutMs = -1;
    if (deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        // Rounded up: 0.4 ms left waits 1 ms instead of spinning with 0. A past deadline gives 0.
        timeoutMs = left.count() > 0 ? int(std::min<long long>(left.count(), 1 << 30)) : 0;
    }
    pollfd fd{m_event, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) > 0) {
        std::uint64_t count = 0;
        // Reading resets the counter, so several notifications cause one wake-up.
        [[maybe_unused]] const ssize_t n = read(m_event, &count, sizeof(count));
    }
}

bool CMonitorWake::Interrupted() const {
    return g_interrupted != 0;
}

} // namespace zelk::cli
