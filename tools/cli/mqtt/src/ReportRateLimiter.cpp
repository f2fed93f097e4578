/*
 * Decides whether a report is worth publishing by comparing it with the last one published, which
 * is replaced only when a new one goes out, so slow drift adds up until it exceeds the deadband.
 */
#include "mqtt/ReportRateLimiter.h"

#include <cmath>
#include <cstdlib>

namespace zelk::mqtt {

PublishReason DecidePublish(const std::optional<PublishedReport>& last, int state, int distanceCm,
                            std::int64_t nowMs, const RateLimits& limits) {
    if (!last) {
        return PublishReason::First;
    }
    if (state != last->state) {
        return PublishReason::State;
    }
    // At 4 per second, a distance change waits until 250 ms after the last publication, whatever
    // its reason; state changes skip this wait.
    const std::int64_t intervalMs = std::llround(1000.0 / limits.distancePerSecond);
    if (std::abs(distanceCm - last->distanceCm) > limits.deadbandCm && nowMs - last->timeMs >= intervalMs) {
        return PublishReason::Distance;
    }
    if (limits.refreshMs > 0 && nowMs - last->timeMs >= limits.refreshMs) {
        return PublishReason::Refresh;
    }
    return PublishReason::None;
}

PublishReason CReportRateLimiter::Offer(int state, int distanceCm, std::int64_t nowMs) {
    const PublishReason reason = DecidePublish(m_last, state, distanceCm, nowMs, m_limits);
    if (reason != PublishReason::None) {
        m_last = PublishedReport{state, distanceCm, nowMs};
    }
    return reason;
}

} // namespace zelk::mqtt
