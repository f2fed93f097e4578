#pragma once
// What ends a monitor's wait: Ctrl-C or SIGTERM, a run that ended by itself, or the duration.
#include <chrono>
#include <optional>

namespace zelk::cli {

// While it exists, SIGINT and SIGTERM no longer end the process but wake Wait; the previous
// handlers come back when it is destroyed. One at a time per process.
class CMonitorWake {
public:
    CMonitorWake();
    ~CMonitorWake();
    CMonitorWake(const CMonitorWake&) = delete;
    CMonitorWake& operator=(const CMonitorWake&) = delete;

    // Wakes Wait (any thread).
    void Notify();
    // Waits for a Notify or a signal since the last Wait, at most until deadline (none: no limit).
    void Wait(std::optional<std::chrono::steady_clock::time_point> deadline);
    // True once SIGINT or SIGTERM arrived.
    bool Interrupted() const;

private:
    int m_event = -1;
};

} // namespace zelk::cli
