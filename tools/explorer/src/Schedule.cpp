#include "explorer/Schedule.h"

#include <array>
#include <sstream>
#include <stdexcept>

#include "device/RadarProtocol.h"
#include "explorer/SeededGenerator.h"

namespace zelk::explore {
namespace {

struct KindName {
    StepKind kind;
    const char* name;
    // Decides both that FormatStep writes the number and that ParseStep demands it.
    bool hasValue;
};

constexpr std::array kKinds{
    KindName{StepKind::Connect, "connect", false},   KindName{StepKind::Disconnect, "disconnect", false},
    KindName{StepKind::Start, "start", false},       KindName{StepKind::Stop, "stop", false},
    KindName{StepKind::Read, "read", false},         KindName{StepKind::Write, "write", true},
    KindName{StepKind::Restore, "restore", false},   KindName{StepKind::Vanish, "vanish", false},
    KindName{StepKind::Return, "return", false},     KindName{StepKind::Silent, "silent", true},
    KindName{StepKind::Short, "short", true},        KindName{StepKind::Heal, "heal", false},
    KindName{StepKind::Noise, "noise", true},        KindName{StepKind::Split, "split", false},
    KindName{StepKind::Broken, "broken", true},      KindName{StepKind::Period, "period", true},
    KindName{StepKind::Baud, "baud", true},          KindName{StepKind::ReadOnly, "readonly", true},
    KindName{StepKind::Restart, "restart", false},   KindName{StepKind::Full, "full", true},
    KindName{StepKind::Move, "move", false},         KindName{StepKind::Wait, "wait", true},
    KindName{StepKind::RateSearch, "rate-search", false}, KindName{StepKind::Mark, "mark", true},
    KindName{StepKind::Refresh, "refresh", false},   KindName{StepKind::OpenParams, "open-params", false},
    KindName{StepKind::CloseParams, "close-params", false}, KindName{StepKind::Resize, "resize", true},
    KindName{StepKind::Review, "review", false},     KindName{StepKind::Terminate, "sigterm", false},
    KindName{StepKind::FleetStartAll, "fleet-start-all", true},
    KindName{StepKind::FleetStopAll, "fleet-stop-all", false},
    KindName{StepKind::FleetMark, "fleet-mark", true},
    KindName{StepKind::FleetTileStop, "fleet-tile-stop", true},
};

const KindName& Entry(StepKind kind) {
    for (const KindName& entry : kKinds) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    // A kind without a row gets the last one, sigterm, so a new StepKind needs its own row before
    // it is formatted.
    return kKinds.back();
}

// The link driver's steps come from the number unscrambled.
using Generator = SeededGenerator;

// The steps added later (the rate search, the marks, the patterns around them) come from a stream
// of their own, so the steps a number drew before they came are still drawn in the same order.
class LaterGenerator : public SeededGenerator {
public:
    explicit LaterGenerator(std::uint64_t seed) : SeededGenerator(seed ^ 0xC2B2AE3D27D4EB4Full) {}
};

// The commands a reply fault may hit: those of a connect, a start, a stop and the sequences.
constexpr std::array<int, 7> kFaultCommands{proto::CmdReadVersion, proto::CmdEnterCommandMode,
                                            proto::CmdStartReport, proto::CmdLeaveCommandMode,
                                            proto::CmdStopReport,  proto::CmdReadAll,
                                            proto::CmdWriteGeneral};
// 256000 is left out: it is the rate the window run types into the baud box, so a drawn Baud step
// moves the module off it.
constexpr std::array<int, 4> kOtherRates{115200, 57600, 9600, 460800};

// Weights: the user's steps most, waits often (they move the next step against the link's own
// timing), faults less.
struct Weighted {
    StepKind kind;
    int weight;
};
// The weights add up to 88, so a wait comes in 14 of 88 draws. Kinds without a row, such as
// Refresh or Terminate, are not drawn here; the window's schedule mixes them in.
constexpr std::array kWeights{
    Weighted{StepKind::Connect, 10}, Weighted{StepKind::Disconnect, 4}, Weighted{StepKind::Start, 10},
    Weighted{StepKind::Stop, 5},     Weighted{StepKind::Read, 5},       Weighted{StepKind::Write, 4},
    Weighted{StepKind::Restore, 2},  Weighted{StepKind::Vanish, 5},     Weighted{StepKind::Return, 7},
    Weighted{StepKind::Silent, 2},   Weighted{StepKind::Short, 1},      Weighted{StepKind::Heal, 3},
    Weighted{StepKind::Noise, 2},    Weighted{StepKind::Split, 1},      Weighted{StepKind::Broken, 1},
    Weighted{StepKind::Period, 2},   Weighted{StepKind::Baud, 1},       Weighted{StepKind::ReadOnly, 2},
    Weighted{StepKind::Restart, 2},  Weighted{StepKind::Full, 2},        Weighted{StepKind::Move, 3},
    Weighted{StepKind::Wait, 14},
};

constexpr Step UserStep(StepKind kind, int module) { return {kind, module, 0}; }
constexpr Step WaitStep(int ms) { return {StepKind::Wait, 0, ms}; }

// One of the patterns of the later steps, on module, drawn from later:
// - a rate search alone, or after the module went to another rate (the search finds it), or with
//   a Disconnect pressed while it goes, or with a parameter sequence pressed behind it;
// - a tuning mark, or two runs in one session with marks in each, or marks before and after a
//   loss during a run (the resumed run records into a new file: its marks count from 0 there);
// - a parameter sequence pressed while the link reconnects a module that came back.
void AddLaterPattern(SeededGenerator& later, int module, std::vector<Step>& steps) {
    constexpr StepKind kSequences[] = {StepKind::Read, StepKind::Write, StepKind::Restore};
    const auto mark = [&] { return Step{StepKind::Mark, module, later.Below(3)}; };
    const auto add = [&](std::initializer_list<Step> list) { steps.insert(steps.end(), list); };
    // A search needs a connected link: the patterns with one connect first (nothing when the
    // link is connected already, as the button then reads Disconnect).
    switch (later.Below(7)) {
    case 0: add({UserStep(StepKind::Connect, module), UserStep(StepKind::RateSearch, module)}); break;
    case 1:
        add({UserStep(StepKind::Connect, module),
             Step{StepKind::Baud, module, kOtherRates[std::size_t(later.Below(int(kOtherRates.size())))]},
             UserStep(StepKind::RateSearch, module), WaitStep(1500 + later.Below(2500)),
             UserStep(StepKind::Heal, module)});
        break;
    case 2: {
        // At another rate the search takes its time (about 0.6 s a rate): the Disconnect meets it.
        const bool slow = later.Below(2) == 0;
        add({UserStep(StepKind::Connect, module)});
        if (slow) {
            add({Step{StepKind::Baud, module, kOtherRates[std::size_t(later.Below(int(kOtherRates.size())))]}});
        }
        add({UserStep(StepKind::RateSearch, module), WaitStep(later.Below(700)), UserStep(StepKind::Disconnect, module)});
        if (slow) {
            add({UserStep(StepKind::Heal, module)});
        }
        if (later.Below(2) == 0) {
            add({WaitStep(later.Below(300)), UserStep(StepKind::Connect, module)});
        }
        break;
    }
    case 3:
        add({UserStep(StepKind::Connect, module), UserStep(StepKind::RateSearch, module),
             UserStep(kSequences[later.Below(3)], module)});
        break;
    case 4: {
        add({mark()});
        break;
    }
    case 5:
        add({UserStep(StepKind::Start, module), WaitStep(200 + later.Below(700)), mark(), WaitStep(later.Below(400)),
             mark(), UserStep(StepKind::Stop, module), UserStep(StepKind::Start, module),
             WaitStep(100 + later.Below(600)), mark()});
        if (later.Below(2) == 0) {
            add({UserStep(StepKind::Stop, module)});
        }
        break;
    default:
        // A loss during a run with marks before and after; the user's sequence during the
        // reconnection (the link looks for the port about once a second).
        add({UserStep(StepKind::Start, module), WaitStep(100 + later.Below(400)), mark(),
             UserStep(StepKind::Vanish, module), WaitStep(100 + later.Below(400)), UserStep(StepKind::Return, module)});
        if (later.Below(2) == 0) {
            add({WaitStep(later.Below(1200)), UserStep(kSequences[later.Below(3)], module)});
        }
        add({WaitStep(1000 + later.Below(800)), mark(), WaitStep(later.Below(300)), mark()});
        break;
    }
}

} // namespace

const char* StepKindName(StepKind kind) { return Entry(kind).name; }

// Gives "wait 0 250" for a wait of 250 and "connect 1" for a connect of module 1; the value of a
// kind that takes none is dropped.
std::string FormatStep(const Step& step) {
    std::string text = std::string(StepKindName(step.kind)) + " " + std::to_string(step.module);
    if (Entry(step.kind).hasValue) {
        text += " " + std::to_string(step.value);
    }
    return text;
}

std::optional<Step> ParseStep(const std::string& text) {
    std::istringstream in(text);
    std::string name;
    Step step;
    // The module must lie in 0 to kMaxModules - 1. Whether the case at hand has that many modules
    // is not checked here.
    if (!(in >> name >> step.module) || step.module < 0 || step.module >= kMaxModules) {
        return std::nullopt;
    }
    for (const KindName& entry : kKinds) {
        if (name == entry.name) {
            step.kind = entry.kind;
            if (entry.hasValue && !(in >> step.value)) {
                return std::nullopt;
            }
            std::string rest;
            // Left-over text makes the step invalid: "connect 0 5" fails because connect takes no
            // value, and "wait 0 1.5" because reading 1 leaves ".5".
            if (in >> rest) {
                return std::nullopt;
            }
            return step;
        }
    }
    return std::nullopt;
}

std::vector<Step> GenerateSchedule(std::uint64_t seed, int stepCount, int modules) {
    Generator random(seed);
    int total = 0;
    for (const Weighted& w : kWeights) {
        total += w.weight;
    }
    std::vector<Step> steps;
    // Every schedule begins connected to module 0, the way a user begins.
    for (int module = 0; module < modules; ++module) {
        steps.push_back({StepKind::Connect, module, 0});
    }
    int lastModule = 0;
    // Steps that follow the one just drawn (see below), made before drawing anew.
    std::vector<Step> followUps;
    LaterGenerator later(seed);
    while (int(steps.size()) < stepCount) {
        if (!followUps.empty()) {
            steps.push_back(followUps.front());
            followUps.erase(followUps.begin());
            continue;
        }
        // Now and then, between two drawn steps, one of the later patterns (its own stream).
        if (int(steps.size()) > modules && later.Below(8) == 0) {
            AddLaterPattern(later, steps.back().kind == StepKind::Wait ? lastModule : steps.back().module, steps);
        }
        int pick = random.Below(total);
        StepKind kind = StepKind::Wait;
        for (const Weighted& w : kWeights) {
            if (pick < w.weight) {
                kind = w.kind;
                break;
            }
            pick -= w.weight;
        }
        // Mostly the module of the step before: a fault and the user's answer to it meet.
        const int previousModule = steps.back().kind == StepKind::Wait ? lastModule : steps.back().module;
        const int module = modules > 1 && random.Below(4) == 0 ? random.Below(modules) : previousModule;
        lastModule = module;
        Step step{kind, module, 0};
        switch (kind) {
        case StepKind::Write: step.value = random.Below(4) == 0 ? 1 : 0; break;
        case StepKind::Silent:
        case StepKind::Short: step.value = kFaultCommands[std::size_t(random.Below(int(kFaultCommands.size())))]; break;
        case StepKind::Noise: step.value = 1 + random.Below(6); break;
        case StepKind::Broken: step.value = 3 + random.Below(20); break;
        case StepKind::Period: step.value = 10 + random.Below(300); break;
        case StepKind::Baud: step.value = kOtherRates[std::size_t(random.Below(int(kOtherRates.size())))]; break;
        case StepKind::ReadOnly:
        case StepKind::Full: step.value = random.Below(2); break;
        case StepKind::Wait: {
            // Mostly short, sometimes past the link's look for a lost port (about a second).
            const int shape = random.Below(4);
            step.value = shape == 0 ? random.Below(50) : shape == 3 ? 800 + random.Below(1200) : random.Below(600);
            step.module = 0;
            break;
        }
        default: break;
        }
        if (kind == StepKind::ReadOnly || kind == StepKind::Full) {
            step.module = 0;
        }
        if (kind == StepKind::Vanish && random.Below(2) == 0) {
            // An unplug during a run: the link then starts a new run when the port is back.
            steps.push_back({StepKind::Start, step.module, 0});
            steps.push_back({StepKind::Wait, 0, 100 + random.Below(500)});
        }
        steps.push_back(step);
        // Where the link's own threads are busy, the user's next step comes often: a run after a
        // connect, a return soon after an unplug, and a button pressed at any moment of the wait
        // for the port and of the reconnection (the link looks for a lost port about once a second).
        constexpr StepKind kUserSteps[] = {StepKind::Read,       StepKind::Write, StepKind::Restore,
                                           StepKind::Disconnect, StepKind::Stop,  StepKind::Start};
        if (kind == StepKind::Disconnect && random.Below(10) < 7) {
            followUps.push_back({StepKind::Wait, 0, random.Below(300)});
            followUps.push_back({StepKind::Connect, step.module, 0});
        } else if (kind == StepKind::Connect && random.Below(2) == 0) {
            followUps.push_back({StepKind::Start, step.module, 0});
        } else if (kind == StepKind::Vanish && random.Below(5) < 3) {
            followUps.push_back({StepKind::Wait, 0, 100 + random.Below(500)});
            followUps.push_back({random.Below(3) == 0 ? StepKind::Move : StepKind::Return, step.module, 0});
        } else if ((kind == StepKind::Return || kind == StepKind::Move) && random.Below(5) < 3) {
            followUps.push_back({StepKind::Wait, 0, random.Below(1600)});
            followUps.push_back({kUserSteps[random.Below(6)], step.module, 0});
        }
    }
    steps.resize(std::size_t(stepCount));
    return steps;
}

std::string FormatCase(const ExplorerCase& c) {
    std::ostringstream out;
    out << "# A schedule of zelk_explorer, replayed by the explorer's tests (tests/explorer).\n"
        << "# One step a line: kind, module, value. Lines starting with # are comments.\n"
        << "seed " << c.seed << "\n"
        << "modules " << c.modules << "\n"
        << "invariant " << c.invariant << "\n";
    for (const Step& step : c.steps) {
        out << "step " << FormatStep(step) << "\n";
    }
    return out.str();
}

bool ParseCase(const std::string& text, ExplorerCase& c, std::string& error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Cleared first, so nothing of an earlier case remains; after a failure it holds what was read
    // up to the bad line.
    c = ExplorerCase{};
    while (std::getline(in, line)) {
        ++number;
        // Skipped lines are counted already, so the number in an error is the line's place in the
        // text.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        // A key without a space gets an empty rest, so a bare "seed" ends in the "not a number"
        // error below.
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        try {
        if (key == "seed") {
            c.seed = std::stoull(rest);
        } else if (key == "modules") {
            c.modules = std::stoi(rest);
            if (c.modules < 1 || c.modules > kMaxModules) {
                error = "line " + std::to_string(number) + ": modules must be 1 to " + std::to_string(kMaxModules);
                return false;
            }
        } else if (key == "invariant") {
            c.invariant = rest;
        } else if (key == "step") {
            const std::optional<Step> step = ParseStep(rest);
            if (!step) {
                error = "line " + std::to_string(number) + ": not a step: " + rest;
                return false;
            }
            c.steps.push_back(*step);
        } else {
            error = "line " + std::to_string(number) + ": unknown key " + key;
            return false;
        }
        } catch (const std::exception&) {
            // std::stoull and std::stoi throw for text without a number and for one out of range;
            // both end here.
            error = "line " + std::to_string(number) + ": not a number: " + rest;
            return false;
        }
    }
    // Seed, modules and invariant may be missing and keep their defaults, but a case without steps
    // has nothing to replay.
    if (c.steps.empty()) {
        error = "no steps";
        return false;
    }
    return true;
}

} // namespace zelk::explore
