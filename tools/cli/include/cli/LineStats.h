#pragma once
// monitor --stats: each port's line figures on standard error, every interval and at the end, so a
// wrong rate (bytes but no report) or a silent module (no byte) shows while the monitor runs.
#include <chrono>
#include <optional>
#include <string>

#include "session/AcquisitionRun.h"

namespace zelk::cli {

// "<label>: 1234 bytes, 170 reports, 1 wrong tails, 4 bytes skipped", with a hint in brackets when
// no report came: no byte at all, or bytes but no report frame (the rate, most likely).
std::string DescribeLineFigures(const std::string& label, const AcquisitionLineFigures& figures,
                                int baudRate);

// When the figures are due next: every intervalSeconds from construction; never when disabled.
class CLineStatsClock {
public:
    using Clock = std::chrono::steady_clock;
    CLineStatsClock(bool enabled, double intervalSeconds, int baudRate);
    // The earlier of deadline and the next moment the figures are due (deadline when disabled).
    std::optional<Clock::time_point> Earliest(std::optional<Clock::time_point> deadline) const;
    // True when now has reached the next moment, which then moves on by whole intervals.
    bool Due(Clock::time_point now);
    // The rate the ports were opened at, for the hint of DescribeLineFigures.
    int BaudRate() const { return m_baudRate; }

private:
    bool m_enabled;
    Clock::duration m_interval;
    Clock::time_point m_next;
    int m_baudRate;
};

} // namespace zelk::cli
