#pragma once
// What the simulated radar sees: a 40-second loop in which nobody is there, someone walks in,
// moves about, sits still, and leaves again. Distances are in centimetres and change smoothly.
#include <cstdint>
#include <vector>

namespace zelk::sim {

// Presence states of a report frame.
enum PresenceState : std::uint8_t { StateNobody = 0, StateMotion = 1, StateMotionless = 2 };

// The content of one 7-byte report frame.
struct ReportFrame {
    std::uint8_t state = StateNobody;
    std::uint16_t distance = 0;
    friend bool operator==(const ReportFrame&, const ReportFrame&) = default;
};

// Length of one loop of the scene, in seconds.
inline constexpr double kSceneLoopSeconds = 40.0;

// The report for the moment `seconds` after the scene began (repeats every loop).
ReportFrame SceneAt(double seconds);

// The 7 bytes of a report frame: AA AA state distance-low distance-high 55 55.
std::vector<std::uint8_t> EncodeReport(const ReportFrame& frame);

} // namespace zelk::sim
