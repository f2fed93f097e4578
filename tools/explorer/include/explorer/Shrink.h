#pragma once
// Delta debugging over a step list: the fewest steps that still fail, as far as a budget allows.
// Over any step type: the link and window drivers' Step, the MQTT driver's MqttStep.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace zelk::explore {

// fails(steps) runs the steps and answers whether they still break the same invariant. Starts
// from steps (which must fail) and returns a list that fails from which no single chunk of the
// current granularity can be removed, or the smallest found when maxTries runs are spent.
template <typename StepT>
std::vector<StepT> ShrinkSteps(std::vector<StepT> steps,
                               const std::function<bool(const std::vector<std::type_identity_t<StepT>>&)>& fails,
                               int maxTries) {
    // ddmin, complements only: remove one of n chunks at a time; on success keep the rest and
    // go on at the same granularity, else split finer; done when the chunks are single steps.
    int tries = 0;
    std::size_t chunks = 2;
    while (steps.size() >= 2 && tries < maxTries) {
        chunks = std::min(chunks, steps.size());
        const std::size_t size = (steps.size() + chunks - 1) / chunks;
        bool removed = false;
        for (std::size_t start = 0; start < steps.size() && tries < maxTries; start += size) {
            std::vector<StepT> rest(steps.begin(), steps.begin() + long(start));
            rest.insert(rest.end(), steps.begin() + long(std::min(start + size, steps.size())), steps.end());
            if (rest.empty()) {
                continue;
            }
            ++tries;
            if (fails(rest)) {
                steps = std::move(rest);
                chunks = std::max<std::size_t>(chunks - 1, 2);
                removed = true;
                break;
            }
        }
        if (!removed) {
            if (chunks >= steps.size()) {
                break;
            }
            chunks = std::min(chunks * 2, steps.size());
        }
    }
    return steps;
}

// What a driver's shrink may spend.
struct ShrinkBudget {
    double seconds = 300; // past it every candidate counts as passing
    int tries = 2;        // runs of a candidate before it counts as passing
    int candidates = 200; // ShrinkSteps' maxTries
};

template <typename StepT>
struct Shrunk {
    std::vector<StepT> steps;
    int runs = 0;           // of the candidates, every try counted
    bool outOfTime = false; // the budget's seconds ran out before the shrink was done
};

// The drivers' shrink of a failing schedule: breaksSame(candidate) runs it once and answers
// whether it broke the same invariant. A failure that hangs on real time may not come every run,
// so a candidate gets budget.tries runs before it counts as passing.
template <typename StepT>
Shrunk<StepT> ShrinkWithin(std::vector<StepT> steps,
                           const std::function<bool(const std::vector<std::type_identity_t<StepT>>&)>& breaksSame,
                           const ShrinkBudget& budget) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::int64_t(budget.seconds * 1000));
    Shrunk<StepT> shrunk;
    const auto fails = [&](const std::vector<StepT>& candidate) {
        if (Clock::now() > deadline) {
            return false;
        }
        for (int attempt = 0; attempt < budget.tries && Clock::now() <= deadline; ++attempt) {
            ++shrunk.runs;
            if (breaksSame(candidate)) {
                return true;
            }
        }
        return false;
    };
    shrunk.steps = ShrinkSteps<StepT>(std::move(steps), fails, budget.candidates);
    shrunk.outOfTime = Clock::now() > deadline;
    return shrunk;
}

// The options every driver takes for its shrink and its saved case (--save-case DIR, --no-shrink,
// --shrink-seconds S, --shrink-tries N): true when arg is one of them, its value taken by value().
bool TakeShrinkOption(const std::string& arg, const std::function<std::string()>& value, std::string& saveDir,
                      bool& shrink, double& shrinkSeconds, int& shrinkTries);

// Writes a failing schedule's case file as dir/name, the folder made if need be. Returns the
// path written, empty when it could not be written.
std::string SaveCaseFile(const std::string& dir, const std::string& name, const std::string& text);

} // namespace zelk::explore
