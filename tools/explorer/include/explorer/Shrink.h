#pragma once
// Delta debugging over a step list: the fewest steps that still fail, as far as a budget allows.
#include <functional>
#include <vector>

#include "explorer/Schedule.h"

namespace zelk::explore {

// fails(steps) runs the steps and answers whether they still break the same invariant. Starts
// from steps (which must fail) and returns a list that fails from which no single chunk of the
// current granularity can be removed, or the smallest found when maxTries runs are spent.
std::vector<Step> ShrinkSteps(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails,
                              int maxTries);

} // namespace zelk::explore
