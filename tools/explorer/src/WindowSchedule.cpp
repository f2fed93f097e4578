// The window driver's schedules: the link driver's steps, with the window's own steps (the port
// list's refresh, the parameter window opened and closed, a resize, a review, SIGTERM) and the
// fleet window's (Start all, Stop all, a mark for all, a tile's Stop) among them.
// The link's steps include the rate search and the tuning marks, which the window makes through
// its chart menu and its tuning panel.
#include <algorithm>
#include <array>

#include "explorer/Schedule.h"
#include "explorer/SeededGenerator.h"

namespace zelk::explore {
namespace {

// The window driver's stream of its own: the link's steps stay those of the same seed there.
class WindowGenerator : public SeededGenerator {
public:
    explicit WindowGenerator(std::uint64_t seed) : SeededGenerator(seed ^ 0x5DEECE66Dull) {}
};

// Sizes a resize step picks from (value = index): smaller, the design size, larger, very wide.
constexpr int kWindowSizes = 4;

// One of the fleet window's patterns, drawn from fleet: Start all and, a moment later, marks for
// all, or a mark, a tile's Stop and Stop all; or one of those presses alone (on whatever the fleet
// does then). The moments are the presses' own (their value), so every wait of a schedule stays
// the link driver's.
void AddFleetPattern(SeededGenerator& fleet, std::vector<Step>& steps) {
    const auto startAll = [&] { return Step{StepKind::FleetStartAll, 0, 300 + fleet.Below(1500)}; };
    const auto mark = [&] { return Step{StepKind::FleetMark, 0, fleet.Below(3)}; };
    const auto tileStop = [&] { return Step{StepKind::FleetTileStop, fleet.Below(kFleetModules), fleet.Below(500)}; };
    switch (fleet.Below(5)) {
    case 0: steps.insert(steps.end(), {startAll(), mark(), mark()}); break;
    case 1: steps.insert(steps.end(), {startAll(), mark(), tileStop(), Step{StepKind::FleetStopAll, 0, 0}}); break;
    case 2: steps.push_back(mark()); break;
    case 3: steps.push_back(tileStop()); break;
    default: steps.push_back(fleet.Below(2) == 0 ? startAll() : Step{StepKind::FleetStopAll, 0, 0}); break;
    }
}

} // namespace

std::vector<Step> GenerateWindowSchedule(std::uint64_t seed, int stepCount, int modules) {
    const std::vector<Step> linkSteps = GenerateSchedule(seed, stepCount, modules);
    WindowGenerator random(seed);
    constexpr std::array kWindowKinds{StepKind::Refresh, StepKind::OpenParams, StepKind::OpenParams,
                                      StepKind::CloseParams, StepKind::Resize, StepKind::Review,
                                      StepKind::Terminate};
    // The parameter window opened before an unplug, so that a sequence pressed during the
    // reconnection finds it open (its button in the main window is off then); its own stream.
    SeededGenerator later(seed ^ 0x27D4EB2F165667C5ull);
    SeededGenerator fleet(seed ^ 0x165667B19E3779F9ull);
    std::vector<Step> steps;
    for (const Step& linkStep : linkSteps) {
        Step step = linkStep;
        if (step.kind == StepKind::Vanish && int(steps.size()) > modules && later.Below(2) == 0) {
            steps.push_back({StepKind::OpenParams, step.module, 0});
        }
        if (step.kind == StepKind::ReadOnly || step.kind == StepKind::Full) {
            step = {StepKind::Refresh, step.module, 0}; // no read-only or full log folder under the window
        } else if (step.kind == StepKind::Move) {
            step = {StepKind::Return, step.module, 0}; // the window's modules sit behind no USB adapter
        }
        steps.push_back(step);
        // After the opening connects, about one step in four is the window's own.
        if (int(steps.size()) > modules && random.Below(4) == 0) {
            Step own{kWindowKinds[std::size_t(random.Below(int(kWindowKinds.size())))], step.module, 0};
            if (own.kind == StepKind::Resize) {
                own.value = random.Below(kWindowSizes);
            }
            steps.push_back(own);
        }
        // Now and then the fleet window's presses, beside the main window's.
        if (int(steps.size()) > modules && fleet.Below(6) == 0) {
            AddFleetPattern(fleet, steps);
        }
    }
    steps.resize(std::min(steps.size(), std::size_t(stepCount)));
    return steps;
}

} // namespace zelk::explore
