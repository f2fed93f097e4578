#pragma once
// Which reports of a module go to the broker. The module reports 20 times a second or more; a
// subscriber wants each change of presence or state at once, and the distance only when it moved
// by more than a deadband, at most a few times a second. Recording and the table still see every
// report; only publishing is thinned.
#include <cstdint>
#include <optional>

namespace zelk::mqtt {

struct RateLimits {
    double distancePerSecond = 2; // most distance-only messages a second (> 0)
    int deadbandCm = 5;           // a distance-only message needs a move of more than this
    // An unchanged report goes out again once this long passed since the last message, so a
    // subscriber can tell a still room from a silent module (0: never).
    std::int64_t refreshMs = 0;
};

struct PublishedReport {
    int state = 0;
    int distanceCm = 0;
    std::int64_t timeMs = 0; // steady time of the message
};

enum class PublishReason {
    None,     // held back
    First,    // nothing published yet
    State,    // the state (and so perhaps the presence) changed
    Distance, // moved beyond the deadband, and the interval since the last message has passed
    Refresh,  // nothing changed, but the refresh interval since the last message has passed
};

// The decision for one report, given the last message sent (none yet: nullopt).
PublishReason DecidePublish(const std::optional<PublishedReport>& last, int state, int distanceCm,
                            std::int64_t nowMs, const RateLimits& limits);

// DecidePublish with the last message kept. Not thread-safe: one per module, used by its reader.
class CReportRateLimiter {
public:
    explicit CReportRateLimiter(const RateLimits& limits) : m_limits(limits) {}
    // Whether this report goes out; when it does it becomes the last message.
    PublishReason Offer(int state, int distanceCm, std::int64_t nowMs);
    // A message sent for another reason (the newest state republished after a reconnection).
    void Sent(int state, int distanceCm, std::int64_t nowMs) {
        m_last = PublishedReport{state, distanceCm, nowMs};
    }

private:
    RateLimits m_limits;
    std::optional<PublishedReport> m_last;
};

} // namespace zelk::mqtt
