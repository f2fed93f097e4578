#include "simulator/Scene.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "tuning/GuidedTests.h"

namespace zelk::sim {

namespace {

// Eases from 0 to 1 without a jump in speed at either end.
double Smooth(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

double Lerp(double from, double to, double x) {
    return from + (to - from) * Smooth(x);
}

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Phases of the loop, in seconds from its start.
constexpr double kWalkIn = 4.0;
constexpr double kMoveAbout = 10.0;
constexpr double kSitDown = 18.0;
constexpr double kStandUp = 30.0;
constexpr double kGone = 36.0;

constexpr double kDoor = 650.0;  // where the person enters and leaves, cm
constexpr double kRoom = 250.0;  // where they move about
constexpr double kChair = 190.0; // where they sit

ReportFrame Frame(std::uint8_t state, double distance) {
    return {state, std::uint16_t(std::lround(std::clamp(distance, 0.0, 65535.0)))};
}

} // namespace

ReportFrame SceneAt(double seconds) {
    const double t = std::fmod(std::max(seconds, 0.0), kSceneLoopSeconds);
    if (t < kWalkIn) {
        return Frame(StateNobody, 0);
    }
    if (t < kMoveAbout) {
        return Frame(StateMotion, Lerp(kDoor, kRoom, (t - kWalkIn) / (kMoveAbout - kWalkIn)));
    }
    if (t < kSitDown) {
        return Frame(StateMotion,
                     kRoom + 60.0 * std::sin(kTwoPi * (t - kMoveAbout) / (kSitDown - kMoveAbout)));
    }
    if (t < kStandUp) {
        // Sitting down takes two seconds; then only breathing moves the target a little.
        const double settle = Lerp(kRoom, kChair, (t - kSitDown) / 2.0);
        return Frame(StateMotionless, settle + 2.0 * std::sin(kTwoPi * (t - kSitDown) / 3.0));
    }
    if (t < kGone) {
        return Frame(StateMotion, Lerp(kChair, kDoor, (t - kStandUp) / (kGone - kStandUp)));
    }
    return Frame(StateNobody, 0);
}

double HoldSecondsOf(std::int32_t offTime) {
    return double(std::max(offTime, 0)) * 50.0 / 1000.0;
}

double WalkInLoopSeconds(double holdSeconds) {
    return kWalkOutAtSeconds + std::max(holdSeconds, 0.0) + kWalkInQuietSeconds;
}

ReportFrame WalkInSceneAt(double seconds, double holdSeconds) {
    const double hold = std::max(holdSeconds, 0.0);
    // A whole number of milliseconds into the loop, so frame times do not drift past a boundary.
    const double t = std::fmod(std::max(seconds, 0.0), WalkInLoopSeconds(hold)) + 1e-9;
    if (t < kWalkInAtSeconds + kWalkInDetectSeconds || t >= kWalkOutAtSeconds + hold) {
        return Frame(StateNobody, 0);
    }
    return Frame(t < kWalkInStillAtSeconds ? StateMotion : StateMotionless, kWalkInReportedCm);
}

namespace {

// The step of presence of the panel's walk-in test.
constexpr std::size_t GuidedPresentStep() {
    for (std::size_t i = 0; i < std::size(kWalkInSteps); ++i) {
        if (kWalkInSteps[i].truth == Truth::Present) {
            return i;
        }
    }
    return std::size(kWalkInSteps);
}
static_assert(GuidedPresentStep() < std::size(kWalkInSteps), "the walk-in test has a step of presence");

} // namespace

double GuidedWalkInAtSeconds() {
    return GuidedStepStartSeconds(kWalkInSteps, GuidedPresentStep());
}

double GuidedWalkOutAtSeconds() {
    return GuidedStepStartSeconds(kWalkInSteps, GuidedPresentStep() + 1);
}

double GuidedLoopSeconds(double holdSeconds) {
    return std::max(double(GuidedTestSeconds(kWalkInSteps)),
                    GuidedWalkOutAtSeconds() + std::max(holdSeconds, 0.0) + kWalkInQuietSeconds);
}

ReportFrame GuidedSceneAt(double seconds, double holdSeconds) {
    const double hold = std::max(holdSeconds, 0.0);
    // As the walk-in: a whole number of milliseconds into the loop does not drift past a boundary.
    const double t = std::fmod(std::max(seconds, 0.0), GuidedLoopSeconds(hold)) + 1e-9;
    const double in = GuidedWalkInAtSeconds();
    if (t < in + kWalkInDetectSeconds || t >= GuidedWalkOutAtSeconds() + hold) {
        return Frame(StateNobody, 0);
    }
    return Frame(t < in + kGuidedStillAfterSeconds ? StateMotion : StateMotionless, kWalkInReportedCm);
}

std::vector<std::uint8_t> EncodeReport(const ReportFrame& frame) {
    return {0xAA, 0xAA, frame.state, std::uint8_t(frame.distance & 0xFF), std::uint8_t(frame.distance >> 8),
            0x55, 0x55};
}

} // namespace zelk::sim
