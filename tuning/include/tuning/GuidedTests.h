#pragma once
// The guided tests' timing: what is true in front of the module in each step, for how long, and
// whether the distance typed goes with the step's mark. The tuning panel counts its steps down from
// this table, and the simulator's guided scene plays the same steps, so a guided test against it
// has answers known beforehand. Header only: no library to link.
#include <span>

#include "tuning/TruthMarks.h"

struct GuidedTestStep {
    Truth truth;
    int seconds;
    bool withDistance; // the mark carries the distance typed in the panel
};

// Nobody there for a minute.
inline constexpr GuidedTestStep kEmptyRoomSteps[] = {{Truth::Empty, 60, false}};
// Stay out for 10 s, walk in and stay for 20 s at the distance typed, leave, 15 s more.
inline constexpr GuidedTestStep kWalkInSteps[] = {
    {Truth::Empty, 10, false}, {Truth::Present, 20, true}, {Truth::Empty, 15, false}};

// Seconds from the test's start to the start of step index, and the whole test's length.
constexpr int GuidedStepStartSeconds(std::span<const GuidedTestStep> steps, std::size_t index) {
    int seconds = 0;
    for (std::size_t i = 0; i < index && i < steps.size(); ++i) {
        seconds += steps[i].seconds;
    }
    return seconds;
}
constexpr int GuidedTestSeconds(std::span<const GuidedTestStep> steps) {
    return GuidedStepStartSeconds(steps, steps.size());
}
