/*
 * Words a port's line figures and keeps the schedule for showing them. A caller waits until the
 * time Earliest gives, then asks Due, which moves the schedule on when it answers true.
 */
#include "cli/LineStats.h"

#include "cli/DeviceConnection.h"

namespace zelk::cli {

std::string DescribeLineFigures(const std::string& label, const AcquisitionLineFigures& figures,
                                int baudRate) {
    std::string line = label + ": " + std::to_string(figures.bytesReceived) + " bytes, " +
                       std::to_string(figures.reportsAccepted) + " reports, " +
                       std::to_string(figures.wrongTails) + " wrong tails, " +
                       std::to_string(figures.bytesSkipped) + " bytes skipped";
    if (figures.reportsAccepted > 0) {
        return line;
    }
    // No bytes at all points to power or wiring, while bytes without a report point to the baud
    // rate.
    if (figures.bytesReceived == 0) {
        return line + " (no byte: is the module powered, and its TX wired to the adapter's RX?)";
    }
    return line + " (bytes but no report at " + std::to_string(baudRate) + " baud: the module reports at " +
           std::to_string(kDefaultBaudRate) + "; zelk-radar find tells the rate)";
}

CLineStatsClock::CLineStatsClock(bool enabled, double intervalSeconds, int baudRate)
    : m_enabled(enabled && intervalSeconds > 0),
      m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(intervalSeconds))),
      m_next(Clock::now() + m_interval), m_baudRate(baudRate) {}

std::optional<CLineStatsClock::Clock::time_point>
CLineStatsClock::Earliest(std::optional<Clock::time_point> deadline) const {
    // A disabled clock hands the deadline back as it is, and an empty one means there is nothing
    // to wake for.
    if (!m_enabled || (deadline && *deadline < m_next)) {
        return deadline;
    }
    return m_next;
}

bool CLineStatsClock::Due(Clock::time_point now) {
    if (!m_enabled || now < m_next) {
        return false;
    }
    // Missed ticks merge into one: with a 10 s interval, a tick due at 10 s and a call at 35 s,
    // the next is at 40 s.
    while (m_next <= now) {
        m_next += m_interval;
    }
    return true;
}

} // namespace zelk::cli
