// zelk_explorer: runs seeded schedules of user steps and module faults against the link, each in a
// child process of its own, checks the invariants after every step, shrinks a failing schedule to
// the fewest steps that still fail and saves it as a regression case.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "explorer/Schedule.h"
#include "explorer/Shrink.h"
#include "explorer/World.h"
#ifdef ZELK_EXPLORER_WINDOW
// zelk_explorer_window: the same explorer with the window driver (the real main window offscreen).
#include "explorer/WindowWorld.h"
#endif

namespace {

using namespace zelk::explore;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: zelk_explorer [--seed N] [--seconds S | --minutes M | --count C] [--steps K] [--modules 1|2]\n"
    "                     [--case FILE] [--inject NAME] [--save-case DIR] [--no-shrink]\n"
    "                     [--shrink-seconds S] [--shrink-tries T] [--keep-going] [--verbose]\n"
    "  --seed N          the first schedule's seed (default: a fresh one); alone, only that schedule\n"
    "  --seconds S       schedules of seeds N, N+1, ... until S seconds are spent (--minutes M likewise)\n"
    "  --count C         exactly C schedules, seeds N to N+C-1 (a fixed set, for the test command)\n"
    "  --steps K         steps per schedule (default 40); --modules: simulated modules (default 2)\n"
    "  --case FILE       replays a saved case instead (exit 0 when every invariant held)\n"
    "  --inject NAME     a fault from outside the link, to show its invariant trips: hidden-stop-reporting,\n"
    "                    stay-in-command-mode, hidden-unplug, leak-descriptor, mute-recording-failures,\n"
    "                    hidden-reconnect, mixed-sequence, mute-state-change, stray-start,\n"
    "                    marks-count-the-session, hidden-rate-change, crash\n"
    "  --save-case DIR   where a shrunk failing schedule is written (default: the current folder)\n"
    "  --no-shrink       report a failure without shrinking it; --shrink-seconds: its budget (default 300);\n"
    "                    --shrink-tries: runs of each candidate before it counts as passing (default 2)\n"
    "  --keep-going      after a failure (shrunk and saved), go on with the next seed; exit 1 at the end\n"
#ifdef ZELK_EXPLORER_WINDOW
    "  --ui-gap-ms MS    the window driver: the UI thread's longest allowed gap of its own (default 50)\n"
    "  --ui-paint-gap-ms MS  the same in a resize, a review or the fleet window's opening, which paint a\n"
    "                    window anew (default 250)\n"
    "                    (--inject: ui-stall, undrawn-state, stray-start, stray-command-mode,\n"
    "                    marks-count-the-session, fleet-foreign-frame, fleet-mark-past-the-end, crash)\n"
#endif
    ;

struct Options {
    std::optional<std::uint64_t> seed;
    double seconds = 0;
    int count = 0;
    int steps = 40;
    int modules = 2;
    std::string caseFile;
    std::string inject;
    std::string saveDir = ".";
    bool shrink = true;
    double shrinkSeconds = 300;
    int shrinkTries = 2;
    bool verbose = false;
    bool keepGoing = false;
#ifdef ZELK_EXPLORER_WINDOW
    WindowInjection windowInjection = WindowInjection::None;
    int uiGapMs = 50; // the UI thread's longest allowed gap of its own
    int uiPaintGapMs = 250; // the same in a step that paints a window anew
#endif
};

bool ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--seed") {
            options.seed = std::stoull(value());
        } else if (arg == "--seconds") {
            options.seconds = std::stod(value());
        } else if (arg == "--minutes") {
            options.seconds = std::stod(value()) * 60;
        } else if (arg == "--count") {
            options.count = std::stoi(value());
        } else if (arg == "--steps") {
            options.steps = std::stoi(value());
        } else if (arg == "--modules") {
            options.modules = std::stoi(value());
        } else if (arg == "--case") {
            options.caseFile = value();
        } else if (arg == "--inject") {
            options.inject = value();
        } else if (TakeShrinkOption(arg, value, options.saveDir, options.shrink, options.shrinkSeconds,
                                    options.shrinkTries)) {
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
#ifdef ZELK_EXPLORER_WINDOW
        } else if (arg == "--ui-gap-ms") {
            options.uiGapMs = std::max(20, std::stoi(value()));
        } else if (arg == "--ui-paint-gap-ms") {
            options.uiPaintGapMs = std::max(20, std::stoi(value()));
#endif
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (options.modules < 1 || options.modules > kMaxModules || options.steps < 1) {
        throw std::invalid_argument("--modules is 1 or 2, --steps at least 1");
    }
    return true;
}

// One schedule in a child process: the child tells each step before it makes it and its verdict
// at the end; a child that dies or exits otherwise (a signal, a sanitizer's report) broke no-crash.
Verdict RunInChild(const std::vector<Step>& steps, int modules, const Options& options, Injection injection,
                   bool crash) {
    int channel[2];
    if (::pipe(channel) != 0) {
        return {false, -1, kNoCrash, std::string("no pipe: ") + std::strerror(errno)};
    }
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        return {false, -1, kNoCrash, std::string("no child process: ") + std::strerror(errno)};
    }
    if (child == 0) {
        ::close(channel[0]);
        FILE* out = ::fdopen(channel[1], "w");
        WorldOptions world;
        world.modules = modules;
        world.injection = injection;
        // The full-disk step's small disk: a mount nobody else sees (as root; otherwise the step
        // changes nothing and says so in --verbose).
        std::string mountError;
        world.ownMounts = EnterOwnMountNamespace(mountError);
        if (!world.ownMounts && options.verbose) {
            std::fprintf(stderr, "explore: %s: the full step changes nothing\n", mountError.c_str());
        }
        world.onStep = [out](int index) {
            std::fprintf(out, "step %d\n", index);
            std::fflush(out);
        };
        if (options.verbose) {
            world.log = [](const std::string& line) { std::fprintf(stderr, "explore:   %s\n", line.c_str()); };
        }
        Verdict verdict;
        try {
#ifdef ZELK_EXPLORER_WINDOW
            verdict = RunWindowSchedule(steps, world, options.windowInjection, options.uiGapMs,
                                        options.uiPaintGapMs);
#else
            verdict = RunSchedule(steps, world);
#endif
        } catch (const std::exception& error) {
            verdict = {false, -1, kNoCrash, std::string("the explorer's world failed: ") + error.what()};
        }
        std::string detail = verdict.detail;
        for (char& c : detail) {
            c = c == '\n' ? ' ' : c;
        }
        std::fprintf(out, "verdict %d %d %s\t%s\n", verdict.ok ? 1 : 0, verdict.step, verdict.invariant.c_str(),
                     detail.c_str());
        std::fclose(out);
        std::exit(0);
    }
    ::close(channel[1]);
    FILE* in = ::fdopen(channel[0], "r");
    int lastStep = -1;
    std::optional<Verdict> told;
    char buffer[8192];
    while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        if (line.rfind("step ", 0) == 0) {
            lastStep = std::stoi(line.substr(5));
            if (options.verbose) {
                std::cerr << "explore: step " << lastStep << ": " << FormatStep(steps[std::size_t(lastStep)]) << "\n";
            }
            if (crash && lastStep >= int(steps.size()) / 2) {
                ::kill(child, SIGSEGV); // the injected crash, from outside the code under test
            }
        } else if (line.rfind("verdict ", 0) == 0) {
            std::istringstream fields(line.substr(8));
            Verdict verdict;
            int ok = 0;
            fields >> ok >> verdict.step >> verdict.invariant;
            std::getline(fields, verdict.detail);
            if (!verdict.detail.empty() && verdict.detail.front() == '\t') {
                verdict.detail.erase(0, 1);
            }
            verdict.ok = ok != 0;
            told = verdict;
        }
    }
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool exitedClean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (told && exitedClean) {
        return *told;
    }
    Verdict verdict;
    verdict.ok = false;
    verdict.invariant = kNoCrash;
    verdict.step = told ? told->step : lastStep;
    if (WIFSIGNALED(status)) {
        verdict.detail = std::string("the run died of signal ") + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
    } else {
        verdict.detail = "the run ended with exit status " + std::to_string(WEXITSTATUS(status)) +
                         (told ? " after its verdict (a sanitizer's report above)" : " before its verdict");
    }
    if (told && !told->ok) {
        verdict.detail += "; it had found: " + told->invariant + ": " + told->detail;
    }
    return verdict;
}

std::string StepName(const std::vector<Step>& steps, int index) {
    if (index < 0) {
        return "before the first step";
    }
    if (index >= int(steps.size())) {
        return "at the end";
    }
    return "after step " + std::to_string(index + 1) + " (" + FormatStep(steps[std::size_t(index)]) + ")";
}

void PrintSteps(const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::cout << "explore:   " << (i + 1) << ". " << FormatStep(steps[i]) << "\n";
    }
}

// A failing schedule: shrunk, printed and saved. Returns 1.
int ReportFailure(const Options& options, std::uint64_t seed, int modules, std::vector<Step> steps,
                  const Verdict& verdict, Injection injection, bool crash) {
    std::cout << "explore: FAILED: seed " << seed << " broke " << verdict.invariant << " "
              << StepName(steps, verdict.step) << ": " << verdict.detail << "\n";
    if (verdict.step >= 0 && verdict.step < int(steps.size())) {
        steps.resize(std::size_t(verdict.step) + 1); // nothing after the failing step matters
    }
    if (options.shrink && !crash) {
        const std::size_t before = steps.size();
        const Shrunk<Step> shrunk = ShrinkWithin<Step>(
            steps,
            [&](const std::vector<Step>& candidate) {
                const Verdict again = RunInChild(candidate, modules, options, injection, false);
                return !again.ok && again.invariant == verdict.invariant;
            },
            {options.shrinkSeconds, options.shrinkTries});
        steps = shrunk.steps;
        std::cout << "explore: shrunk from " << before << " to " << steps.size() << " steps in " << shrunk.runs
                  << " runs" << (shrunk.outOfTime ? " (the shrink budget ran out)" : "") << ":\n";
    } else {
        std::cout << "explore: the steps:\n";
    }
    PrintSteps(steps);
    ExplorerCase saved;
    saved.seed = seed;
    saved.modules = modules;
    saved.invariant = verdict.invariant;
    saved.steps = steps;
    const std::string path = SaveCaseFile(
        options.saveDir, "seed-" + std::to_string(seed) + "-" + verdict.invariant + ".case", FormatCase(saved));
    if (path.empty()) {
        std::cout << "explore: the case could not be saved in " << options.saveDir << "\n";
    } else {
        std::cout << "explore: saved as " << path << " (replay: zelk_explorer --case " << path << ")\n";
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        ParseArguments(argc, argv, options);
    } catch (const std::exception& error) {
        std::cerr << "zelk_explorer: " << error.what() << "\n" << kUsage;
        return 2;
    }
    Injection injection = Injection::None;
    const bool crash = options.inject == "crash";
#ifdef ZELK_EXPLORER_WINDOW
    // The window driver's faults: ui-stall, undrawn-state (and crash).
    if (!options.inject.empty() && !crash && !ParseWindowInjection(options.inject, options.windowInjection)) {
#else
    if (!options.inject.empty() && !crash && !ParseInjection(options.inject, injection)) {
#endif
        std::cerr << "zelk_explorer: unknown fault to inject: " << options.inject << "\n" << kUsage;
        return 2;
    }

    if (!options.caseFile.empty()) {
        std::ifstream in(options.caseFile);
        std::stringstream text;
        text << in.rdbuf();
        ExplorerCase replay;
        std::string error;
        if (!in || !ParseCase(text.str(), replay, error)) {
            std::cerr << "zelk_explorer: " << options.caseFile << ": " << (in ? error : "cannot be read") << "\n";
            return 2;
        }
        std::cout << "explore: case " << options.caseFile << " (seed " << replay.seed << ", " << replay.steps.size()
                  << " steps, once broke " << replay.invariant << ")\n";
        const Verdict verdict = RunInChild(replay.steps, replay.modules, options, injection, crash);
        if (!verdict.ok) {
            Options noShrink = options;
            noShrink.shrink = false;
            return ReportFailure(noShrink, replay.seed, replay.modules, replay.steps, verdict, injection, crash);
        }
        std::cout << "explore: every invariant held\n";
        return 0;
    }

    const std::uint64_t firstSeed = options.seed ? *options.seed : std::random_device{}() % 1000000000u;
    const Clock::time_point start = Clock::now();
    const auto budget = std::chrono::milliseconds(std::int64_t(options.seconds * 1000));
    std::uint64_t seed = firstSeed;
    int schedules = 0;
    std::vector<std::string> failures;
    do {
#ifdef ZELK_EXPLORER_WINDOW
        const std::vector<Step> steps = GenerateWindowSchedule(seed, options.steps, options.modules);
#else
        const std::vector<Step> steps = GenerateSchedule(seed, options.steps, options.modules);
#endif
        const Clock::time_point began = Clock::now();
        const Verdict verdict = RunInChild(steps, options.modules, options, injection, crash);
        ++schedules;
        if (!verdict.ok) {
            ReportFailure(options, seed, options.modules, steps, verdict, injection, crash);
            if (!options.keepGoing) {
                return 1;
            }
            failures.push_back("seed " + std::to_string(seed) + ": " + verdict.invariant);
            ++seed;
            continue;
        }
        std::cout << "explore: seed " << seed << ": " << steps.size() << " steps, every invariant held ("
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count() << " ms)\n";
        std::cout.flush();
        ++seed;
    } while (options.count > 0 ? schedules < options.count : Clock::now() - start < budget);
    std::cout << "explore: " << schedules << " schedules (seeds " << firstSeed << " to " << (seed - 1) << ") in "
              << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() << " s, ";
    if (failures.empty()) {
        std::cout << "every invariant held\n";
        return 0;
    }
    std::cout << failures.size() << " failed:\n";
    for (const std::string& failure : failures) {
        std::cout << "explore:   " << failure << "\n";
    }
    return 1;
}
