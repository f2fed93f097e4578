// The explorer's schedules without any line: a seed gives the same steps every time, a case file
// reads back what was written and names what it refuses, and the shrink keeps exactly the steps
// a failure needs, the link driver's and the MQTT driver's alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "MqttWorld.h"
#include "explorer/Schedule.h"
#include "explorer/Shrink.h"

namespace {

using namespace zelk::explore;

TEST(ExplorerSchedule, ASeedGivesTheSameStepsAndAnotherSeedOthers) {
    const std::vector<Step> first = GenerateSchedule(42, 60, 2);
    EXPECT_EQ(first, GenerateSchedule(42, 60, 2));
    EXPECT_NE(first, GenerateSchedule(43, 60, 2));
    ASSERT_EQ(first.size(), 60u);
    // Every module is connected first, as a user begins; one module's schedule names no other.
    EXPECT_EQ(first[0], (Step{StepKind::Connect, 0, 0}));
    EXPECT_EQ(first[1], (Step{StepKind::Connect, 1, 0}));
    for (const Step& step : GenerateSchedule(7, 200, 1)) {
        EXPECT_EQ(step.module, 0) << FormatStep(step);
    }
    // Across seeds the generator reaches every kind of step.
    std::vector<StepKind> seen;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        for (const Step& step : GenerateSchedule(seed, 60, 2)) {
            seen.push_back(step.kind);
        }
    }
    for (int kind = 0; kind <= int(StepKind::Wait); ++kind) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), StepKind(kind)), seen.end()) << StepKindName(StepKind(kind));
    }
}

// The situations the later patterns are there for, each reached across seeds: a parameter
// sequence pressed right after a module came back (while the link reconnects it), a Disconnect
// while a rate search goes, and two runs in one session with a mark in each; in the window's
// schedules, the parameter window opened before an unplug.
TEST(ExplorerSchedule, TheGeneratorReachesTheSearchTheMarksAndTheReconnection) {
    // True when a step of kind is followed by one of next, wait steps in between skipped.
    const auto followed = [](const std::vector<Step>& steps, StepKind kind, std::initializer_list<StepKind> next) {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (steps[i].kind != kind) {
                continue;
            }
            std::size_t j = i + 1;
            while (j < steps.size() && steps[j].kind == StepKind::Wait) {
                ++j;
            }
            if (j < steps.size() && std::find(next.begin(), next.end(), steps[j].kind) != next.end()) {
                return true;
            }
        }
        return false;
    };
    // Two starts in one life of the tool, each followed by a mark before the next stop.
    const auto twoMarkedRuns = [](const std::vector<Step>& steps) {
        int markedRuns = 0;
        bool inRun = false;
        bool marked = false;
        for (const Step& step : steps) {
            if (step.kind == StepKind::Start) {
                inRun = true;
                marked = false;
            } else if (step.kind == StepKind::Mark && inRun && !marked) {
                marked = true;
                ++markedRuns;
            } else if (step.kind == StepKind::Restart) {
                markedRuns = 0;
                inRun = false;
            }
            if (markedRuns >= 2) {
                return true;
            }
        }
        return false;
    };
    bool sequenceAfterReturn = false;
    bool disconnectDuringSearch = false;
    bool marks = false;
    bool paramsOpenBeforeUnplug = false;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        const std::vector<Step> steps = GenerateSchedule(seed, 40, 2);
        sequenceAfterReturn = sequenceAfterReturn ||
                              followed(steps, StepKind::Return, {StepKind::Read, StepKind::Write, StepKind::Restore});
        disconnectDuringSearch = disconnectDuringSearch || followed(steps, StepKind::RateSearch, {StepKind::Disconnect});
        marks = marks || twoMarkedRuns(steps);
        paramsOpenBeforeUnplug =
            paramsOpenBeforeUnplug || followed(GenerateWindowSchedule(seed, 40, 2), StepKind::OpenParams, {StepKind::Vanish});
    }
    EXPECT_TRUE(sequenceAfterReturn);
    EXPECT_TRUE(disconnectDuringSearch);
    EXPECT_TRUE(marks);
    EXPECT_TRUE(paramsOpenBeforeUnplug);
}

// The window driver's schedule: the link driver's steps of the same seed in the same order, with
// the window's own and the fleet window's among them, every kind of both reached, no read-only
// folder, and a case of them reads back.
TEST(ExplorerSchedule, AWindowScheduleIsTheLinkScheduleWithTheWindowsOwnStepsAmongIt) {
    const std::vector<Step> window = GenerateWindowSchedule(42, 60, 2);
    EXPECT_EQ(window, GenerateWindowSchedule(42, 60, 2));
    ASSERT_EQ(window.size(), 60u);
    const auto ownKind = [](const Step& step) { return step.kind > StepKind::Wait; };
    std::vector<Step> linkPart;
    std::copy_if(window.begin(), window.end(), std::back_inserter(linkPart), [&](const Step& s) { return !ownKind(s); });
    // (A read-only or full log folder becomes a refresh, one of the window's own; a module that comes
    // back under another node comes back on its own path.)
    std::vector<Step> link;
    for (const Step& step : GenerateSchedule(42, 60, 2)) {
        if (step.kind == StepKind::Move) {
            link.push_back({StepKind::Return, step.module, 0});
        } else if (step.kind != StepKind::ReadOnly && step.kind != StepKind::Full) {
            link.push_back(step);
        }
    }
    ASSERT_LE(linkPart.size(), link.size());
    EXPECT_TRUE(std::equal(linkPart.begin(), linkPart.end(), link.begin()));
    EXPECT_LT(linkPart.size(), window.size());
    std::vector<StepKind> seen;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        for (const Step& step : GenerateWindowSchedule(seed, 60, 2)) {
            EXPECT_NE(step.kind, StepKind::ReadOnly);
            EXPECT_NE(step.kind, StepKind::Full);
            EXPECT_NE(step.kind, StepKind::Move);
            seen.push_back(step.kind);
        }
    }
    for (StepKind kind : {StepKind::Refresh, StepKind::OpenParams, StepKind::CloseParams, StepKind::Resize,
                          StepKind::Review, StepKind::Terminate, StepKind::FleetStartAll, StepKind::FleetStopAll,
                          StepKind::FleetMark, StepKind::FleetTileStop}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << StepKindName(kind);
    }
    ExplorerCase written;
    written.steps = window;
    ExplorerCase read;
    std::string error;
    ASSERT_TRUE(ParseCase(FormatCase(written), read, error)) << error;
    EXPECT_EQ(read.steps, window);
}

TEST(ExplorerSchedule, ACaseReadsBackAsWrittenAndBadLinesAreNamed) {
    ExplorerCase written;
    written.seed = 123456789012ull;
    written.modules = 2;
    written.invariant = "not-in-command-mode";
    written.steps = GenerateSchedule(9, 40, 2);
    ExplorerCase read;
    std::string error;
    ASSERT_TRUE(ParseCase(FormatCase(written), read, error)) << error;
    EXPECT_EQ(read.seed, written.seed);
    EXPECT_EQ(read.modules, written.modules);
    EXPECT_EQ(read.invariant, written.invariant);
    EXPECT_EQ(read.steps, written.steps);

    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"seed 1\nstep frobnicate 0\n", "line 2: not a step: frobnicate 0"},
        {"step wait 0\n", "line 1: not a step: wait 0"},        // a wait needs its milliseconds
        {"step connect 0 5\n", "line 1: not a step: connect 0 5"}, // a connect takes none
        {"step connect 2\n", "line 1: not a step: connect 2"},  // no third module
        {"seed x\nstep connect 0\n", "line 1: not a number: x"},
        {"modules 3\nstep connect 0\n", "line 1: modules must be 1 to 2"},
        {"colour blue\n", "line 1: unknown key colour"},
        {"# only a comment\n", "no steps"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseCase(c.text, read, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ExplorerShrink, KeepsExactlyTheStepsTheFailureNeeds) {
    // A failure that needs a vanish of module 1 and, later, a read of module 1.
    const auto fails = [](const std::vector<Step>& steps) {
        const auto vanish = std::find(steps.begin(), steps.end(), Step{StepKind::Vanish, 1, 0});
        return vanish != steps.end() && std::find(vanish, steps.end(), Step{StepKind::Read, 1, 0}) != steps.end();
    };
    std::vector<Step> steps = GenerateSchedule(3, 80, 2);
    steps.insert(steps.begin() + 20, Step{StepKind::Vanish, 1, 0});
    steps.insert(steps.begin() + 60, Step{StepKind::Read, 1, 0});
    int runs = 0;
    const std::vector<Step> shrunk = ShrinkSteps(
        steps,
        [&](const std::vector<Step>& candidate) {
            ++runs;
            return fails(candidate);
        },
        500);
    EXPECT_EQ(shrunk, (std::vector<Step>{{StepKind::Vanish, 1, 0}, {StepKind::Read, 1, 0}}));
    EXPECT_LT(runs, 200);

    // Out of runs, it returns the smallest failing list found so far.
    const std::vector<Step> partly = ShrinkSteps(steps, fails, 3);
    EXPECT_TRUE(fails(partly));
    EXPECT_LT(partly.size(), steps.size());
}

// The MQTT driver's steps (no broker: only the list): a failure that needs the broker refusing the
// login and, later, module 1 vanishing. ShrinkWithin, the drivers' shrink, gives each candidate
// its tries and counts every run: a failure that comes only on a list's second run is found with
// two tries, and with one the shrink stops short of it.
TEST(ExplorerShrink, KeepsExactlyTheMqttStepsTheFailureNeedsAndGivesEachCandidateItsTries) {
    using namespace zelk::explore::mqttdrive;
    using Key = std::vector<std::tuple<MqttStepKind, int, int>>;
    const auto key = [](const std::vector<MqttStep>& steps) {
        Key k;
        for (const MqttStep& s : steps) {
            k.emplace_back(s.kind, s.module, s.value);
        }
        return k;
    };
    const Key needed{{MqttStepKind::BrokerRefuse, 0, 0}, {MqttStepKind::Vanish, 1, 0}};
    const auto fails = [&](const std::vector<MqttStep>& steps) {
        const auto refuse = std::find_if(steps.begin(), steps.end(),
                                         [](const MqttStep& s) { return s.kind == MqttStepKind::BrokerRefuse; });
        return std::find_if(refuse, steps.end(), [](const MqttStep& s) {
                   return s.kind == MqttStepKind::Vanish && s.module == 1;
               }) != steps.end();
    };
    // Every other kind around them, a vanish of module 1 before the refusal among them.
    std::vector<MqttStep> steps;
    const MqttStepKind others[] = {MqttStepKind::Wait,  MqttStepKind::BrokerKill, MqttStepKind::BrokerRestart,
                                   MqttStepKind::BrokerDies, MqttStepKind::Return, MqttStepKind::Quiet,
                                   MqttStepKind::Noise, MqttStepKind::Period, MqttStepKind::Heal,
                                   MqttStepKind::Term};
    for (int i = 0; i < 40; ++i) {
        steps.push_back({others[i % std::size(others)], i % 2, 100 + i});
    }
    steps.insert(steps.begin() + 4, MqttStep{MqttStepKind::Vanish, 1, 0});
    steps.insert(steps.begin() + 12, MqttStep{MqttStepKind::BrokerRefuse, 0, 0});
    steps.insert(steps.begin() + 33, MqttStep{MqttStepKind::Vanish, 1, 0});
    ASSERT_TRUE(fails(steps));
    EXPECT_EQ(key(zelk::explore::ShrinkSteps<MqttStep>(steps, fails, 500)), needed);

    std::map<Key, int> runsOf;
    int runs = 0;
    const auto failsOnItsSecondRun = [&](const std::vector<MqttStep>& candidate) {
        ++runs;
        return ++runsOf[key(candidate)] >= 2 && fails(candidate);
    };
    const auto twice = zelk::explore::ShrinkWithin<MqttStep>(steps, failsOnItsSecondRun, {300, 2});
    EXPECT_EQ(key(twice.steps), needed);
    EXPECT_FALSE(twice.outOfTime);
    EXPECT_EQ(twice.runs, runs);
    runsOf.clear();
    const auto once = zelk::explore::ShrinkWithin<MqttStep>(steps, failsOnItsSecondRun, {300, 1});
    EXPECT_GT(once.steps.size(), needed.size());
    EXPECT_TRUE(fails(once.steps));
}

} // namespace
