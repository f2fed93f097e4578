#pragma once
// The explorer's random numbers: splitmix64, small, fast and alike on every machine, so one number
// always makes one list of steps. The window and MQTT drivers scramble that number first, so
// each program's steps for it are its own and do not change when another program changes.
#include <cstdint>

namespace zelk::explore {

class SeededGenerator {
public:
    explicit SeededGenerator(std::uint64_t state) : m_state(state) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    int Below(int n) { return int(Next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

} // namespace zelk::explore
