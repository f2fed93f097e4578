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

// A scripted walk-in whose every moment is known, for checking how the tool measures the module:
// nobody until kWalkInAtSeconds, when someone walks in and stands kWalkInStandCm away; the module
// sees them kWalkInDetectSeconds later (moving, then still from kWalkInStillAtSeconds), always
// reporting kWalkInReportedCm; they leave at kWalkOutAtSeconds and the module lets go after its
// hold time (the nOffTime parameter, in units of 50 ms). Nobody then until the loop ends,
// kWalkInQuietSeconds after the hold ran out.
inline constexpr double kWalkInAtSeconds = 5.0;
inline constexpr double kWalkInDetectSeconds = 0.5;
inline constexpr double kWalkInStillAtSeconds = 10.0;
inline constexpr double kWalkOutAtSeconds = 15.0;
inline constexpr double kWalkInQuietSeconds = 5.0;
inline constexpr std::uint16_t kWalkInStandCm = 200;
inline constexpr std::uint16_t kWalkInReportedCm = 210;

// The hold time of the module for its nOffTime parameter.
double HoldSecondsOf(std::int32_t offTime);
// Length of one loop of the walk-in for a hold time.
double WalkInLoopSeconds(double holdSeconds);
// The walk-in's report for the moment `seconds` after it began (repeats every loop).
ReportFrame WalkInSceneAt(double seconds, double holdSeconds);

// The tuning panel's guided walk-in test (tuning/GuidedTests.h) played by the module, with the
// test's own steps: nobody during its first step; when its step of presence begins someone walks
// in and stands kWalkInStandCm away (the panel's distance box as it starts), the module sees them
// kWalkInDetectSeconds later (moving, then still from kGuidedStillAfterSeconds after they came),
// always reporting kWalkInReportedCm; they leave when that step ends and the module lets go after
// its hold time. Nobody then until the test's end (kWalkInQuietSeconds after the hold ran out
// when that is later), where the loop begins again.
inline constexpr double kGuidedStillAfterSeconds = 10.0;
// When someone walks in and when they leave, from the start of the loop.
double GuidedWalkInAtSeconds();
double GuidedWalkOutAtSeconds();
// Length of one loop of the guided walk-in for a hold time.
double GuidedLoopSeconds(double holdSeconds);
// The guided walk-in's report for the moment `seconds` after it began (repeats every loop).
ReportFrame GuidedSceneAt(double seconds, double holdSeconds);

// The 7 bytes of a report frame: AA AA state distance-low distance-high 55 55.
std::vector<std::uint8_t> EncodeReport(const ReportFrame& frame);

} // namespace zelk::sim
