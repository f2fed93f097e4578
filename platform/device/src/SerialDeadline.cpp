/*
 * Turns a steady-clock deadline into the whole milliseconds a wait call takes, from 0 up to
 * 0x7FFFFFFF.
 */
#include "SerialLine.h"

namespace zelk::serial {

int RemainingMs(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    // With 0.2 ms left this gives 1, so 0 means the deadline has passed.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : int(ms);
}

} // namespace zelk::serial
