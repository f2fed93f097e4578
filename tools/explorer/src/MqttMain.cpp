// zelk_explorer_mqtt: seeded schedules of broker faults, module faults and SIGTERM against the real
// `zelk-radar monitor --mqtt`, with its invariants checked after every step (scripts/explore --mqtt);
// a failing schedule is shrunk to the fewest steps that still break the same invariant and saved
// as a case file.
#include <chrono>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MqttWorld.h"
#include "explorer/Shrink.h"

namespace {

using namespace zelk::explore::mqttdrive;
using zelk::explore::ShrinkWithin;
using zelk::explore::Shrunk;
using zelk::explore::TakeShrinkOption;
using Clock = std::chrono::steady_clock;

// Runs seeded or saved MQTT schedules one after another, each through RunMqttSchedule, and turns
// the verdicts into printed lines, case files and an exit code. Parse fills one Options, from
// which main builds the MqttWorldOptions shared by the runs and by the shrink's candidates, so a
// candidate meets the same injected fault and strictness as the schedule it came from. A broken
// invariant goes to ReportFailure, which shrinks, prints and saves. Exit code 0 means every
// invariant held, 1 that one broke, 2 that the arguments, the case file or the driver itself
// failed.
constexpr const char* kUsage =
    "usage: zelk_explorer_mqtt [--seed N] [--seconds S | --minutes M | --count C] [--steps K]\n"
    "                          [--case FILE] [--inject NAME] [--save-case DIR] [--no-shrink]\n"
    "                          [--shrink-seconds S] [--shrink-tries T] [--strict-stop] [--keep-going] [--verbose]\n"
    "  --seed N       the first schedule's seed (default: a fresh one); alone, only that schedule\n"
    "  --seconds S    schedules of seeds N, N+1, ... until S seconds are spent (--minutes M likewise)\n"
    "  --count C      exactly C schedules, seeds N to N+C-1\n"
    "  --steps K      steps per schedule, the closing SIGTERM included (default 16)\n"
    "  --case FILE    runs the schedule written in FILE (see tests/explorer/mqtt-injection.case)\n"
    "  --inject NAME  a fault from outside the monitor, to show its invariant trips: false-online,\n"
    "                 drop-states, mute-refusal, tight-retry, leak-secret, crash-monitor, lost-writes,\n"
    "                 foreign-write\n"
    "  --save-case DIR\n"
    "                 where a failing schedule, shrunk, is written as a case (default: the current folder)\n"
    "  --no-shrink    report a failure without shrinking it; --shrink-seconds: its budget (default 300);\n"
    "                 --shrink-tries: runs of each candidate before it counts as passing (default 2)\n"
    "  --strict-stop  no report may be lost at a run's stop (by default the report a module sends\n"
    "                 between the end of the monitor's reader and its stop command may be)\n"
    "  --keep-going   after a failure (shrunk and saved) go on with the next seed; exit 1 at the end\n"
    "  --verbose      print each step as it is made\n";

// The command line as Parse leaves it. An empty string or a zero count or seconds stands for an
// option not given, and main picks its mode from that.
struct Options {
    // Kept optional because 0 is a seed like any other: an absent seed makes main draw one.
    std::optional<std::uint64_t> seed;
    double seconds = 0;
    int count = 0;
    int steps = 16;
    std::string inject;
    std::string caseFile;
    std::string saveDir = ".";
    bool shrink = true;
    double shrinkSeconds = 300;
    int shrinkTries = 2;
    bool keepGoing = false;
    bool verbose = false;
    bool strictStop = false;
};

// Walks the arguments once, left to right, so a repeated option keeps its last value. Bad input
// leaves as an exception, also from std::stoull, std::stod and std::stoi when the text holds no
// number or one out of range; main catches it and prints the usage.
void Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves the loop's own index past it, so it must be called
        // once per option and only after the option is recognised. TakeShrinkOption gets it as a
        // callback for that reason: a flag such as --no-shrink has no value to consume.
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
        } else if (arg == "--case") {
            options.caseFile = value();
        } else if (arg == "--inject") {
            options.inject = value();
        } else if (arg == "--keep-going") {
            options.keepGoing = true;
        } else if (arg == "--strict-stop") {
            options.strictStop = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (TakeShrinkOption(arg, value, options.saveDir, options.shrink, options.shrinkSeconds,
                                    options.shrinkTries)) {
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // Ends the process here, so arguments after --help are not looked at, while an unknown
            // one before it has already thrown.
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    // The closing SIGTERM counts as a step, so 1 is the smallest schedule.
    if (options.steps < 1) {
        throw std::invalid_argument("--steps at least 1");
    }
}

void PrintSteps(const MqttSchedule& schedule) {
    std::cout << "explore:   " << BrokerModeName(schedule.mode) << " broker, " << schedule.modules << " module(s)\n";
    for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
        std::cout << "explore:   " << (i + 1) << ". " << FormatMqttStep(schedule.steps[i]) << "\n";
    }
}

// The verdict must belong to this very schedule, since its zero-based step indexes schedule.steps.
// It is printed one higher to match the numbering of PrintSteps: step 4 reads "after step 5".
std::string Broke(const MqttSchedule& schedule, const MqttVerdict& verdict) {
    return "broke " + verdict.invariant + " after step " + std::to_string(verdict.step + 1) + " (" +
           FormatMqttStep(schedule.steps[std::size_t(verdict.step)]) + "): " + verdict.detail;
}

// A failing schedule (from: the options that ran it): unless --no-shrink, shrunk to the fewest steps
// that still break the same invariant, each candidate judged as the link driver judges its own;
// printed and saved as DIR/name. Returns 1.
int ReportFailure(const Options& options, const MqttWorldOptions& world, MqttSchedule schedule,
                  const MqttVerdict& verdict, const std::string& from, const std::string& name) {
    std::cout << "explore: FAILED: seed " << schedule.seed << " " << Broke(schedule, verdict) << std::endl;
    MqttVerdict kept = verdict; // the verdict of the steps kept: ShrinkSteps keeps every candidate that fails
    if (options.shrink) {
        // The closing SIGTERM is the run's end: it stays last and out of the shrink.
        const MqttStep end = schedule.steps.back();
        // Counted with the closing step, as the size printed afterwards is. With 16 steps, 15 go
        // into the shrink and the sixteenth is put back on every candidate.
        const std::size_t before = schedule.steps.size();
        // The braces at the end of the call fill the first two fields of ShrinkBudget; its
        // candidates field keeps its default of 200.
        const Shrunk<MqttStep> shrunk = ShrinkWithin<MqttStep>(
            std::vector<MqttStep>(schedule.steps.begin(), schedule.steps.end() - 1),
            [&](const std::vector<MqttStep>& candidate) {
                // Copies the whole schedule, then swaps the steps, so the candidate runs with the
                // same broker mode and number of modules as the failure.
                MqttSchedule run = schedule;
                run.steps = candidate;
                run.steps.push_back(end);
                MqttVerdict again;
                try {
                    again = RunMqttSchedule(run, world);
                } catch (const std::exception& error) {
                    std::cout << "explore: a candidate's run failed: " << error.what() << "\n";
                    // A run that threw gives no verdict, so this attempt counts as not failing;
                    // ShrinkWithin may still try the same candidate again.
                    return false;
                }
                // Another broken invariant is another failure. Accepting it would let the shrink
                // drift away from the one being reported.
                if (again.ok || again.invariant != verdict.invariant) {
                    return false;
                }
                // ShrinkSteps adopts a candidate as soon as it fails, so the last verdict stored
                // here belongs to the steps it returns. If no candidate fails, the first verdict
                // and the full list still match.
                kept = again;
                return true;
            },
            {options.shrinkSeconds, options.shrinkTries});
        // From here on the schedule pairs with kept, not with verdict, whose step number may lie
        // past the end of the shorter list.
        schedule.steps = shrunk.steps;
        schedule.steps.push_back(end);
        std::cout << "explore: shrunk from " << before << " to " << schedule.steps.size() << " steps in "
                  << shrunk.runs << " runs" << (shrunk.outOfTime ? " (the shrink budget ran out)" : "") << ":\n";
    } else {
        std::cout << "explore: the steps:\n";
    }
    PrintSteps(schedule);
    // The injected fault is set from the command line alone, so it has to be repeated in the
    // replay command for the case to break again.
    const std::string inject = options.inject.empty() ? "" : " --inject " + options.inject;
    const std::string path = zelk::explore::SaveCaseFile(
        options.saveDir, name,
        FormatMqttCase(schedule, std::string(options.shrink ? "Shrunk" : "Saved") + " from zelk_explorer_mqtt " + from +
                                     inject + ".\nIt " + Broke(schedule, kept)));
    // A failed save is only reported; the result stays 1, because the invariant broke either way.
    if (path.empty()) {
        std::cout << "explore: the case could not be saved in " << options.saveDir << "\n";
    } else {
        std::cout << "explore: saved as " << path << " (replay: scripts/explore --mqtt --case " << path << inject
                  << ")\n";
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        Parse(argc, argv, options);
    } catch (const std::exception& error) {
        std::cerr << "zelk_explorer_mqtt: " << error.what() << "\n" << kUsage;
        return 2;
    }
    MqttWorldOptions world;
    world.monitorProgram = ZELK_RADAR_PATH;
    world.preloadFaults = ZELK_MQTT_FAULTS_PATH;
    world.preloadLostWrites = ZELK_LOST_WRITES_PATH;
    world.strictStop = options.strictStop;
    if (!options.inject.empty() && !ParseMqttInjection(options.inject, world.injection)) {
        std::cerr << "zelk_explorer_mqtt: unknown fault to inject: " << options.inject << "\n" << kUsage;
        return 2;
    }
    if (options.verbose) {
        // Progress goes to standard error and the results to standard output, so the two can be
        // redirected apart.
        world.log = [](const std::string& line) { std::cerr << "explore: " << line << "\n"; };
    }
    // A case file takes precedence: --seed, --count, --seconds and --steps play no part in this
    // branch.
    if (!options.caseFile.empty()) {
        std::ifstream in(options.caseFile);
        std::stringstream text;
        text << in.rdbuf();
        MqttSchedule schedule;
        std::string error;
        // A file that did not open is caught before the parser runs, and error is then still
        // empty, hence the separate message below.
        if (!in || !ParseMqttCase(text.str(), schedule, error)) {
            std::cerr << "zelk_explorer_mqtt: " << options.caseFile << ": " << (in ? error : "cannot be read") << "\n";
            return 2;
        }
        MqttVerdict verdict;
        try {
            verdict = RunMqttSchedule(schedule, world);
        } catch (const std::exception& e) {
            std::cout << "explore: the driver failed: " << e.what() << "\n";
            return 2;
        }
        if (!verdict.ok) {
            // Named after the case and what it broke (never the replayed file itself).
            const std::string stem = std::filesystem::path(options.caseFile).stem().string();
            return ReportFailure(options, world, schedule, verdict, "--case " + options.caseFile,
                                 stem + "-" + verdict.invariant + ".case");
        }
        std::cout << "explore: case " << options.caseFile << ": every invariant held\n";
        return 0;
    }
    const std::uint64_t firstSeed = options.seed ? *options.seed : std::random_device{}() % 1000000000u;
    // A seed given alone means a replay of that one schedule. With --count or --seconds beside it,
    // it is only where the series starts.
    const bool once = options.seed && options.count == 0 && options.seconds == 0;
    // The time limit is tested between schedules, so one that has begun runs to its end, and time
    // spent on shrinking counts towards the limit.
    const Clock::time_point start = Clock::now();
    std::uint64_t seed = firstSeed;
    int schedules = 0;
    std::vector<std::string> failures;
    do {
        // The steps are generated from both the seed and the step count, which is why the replay
        // command printed on a failure names both.
        const MqttSchedule schedule = GenerateMqttSchedule(seed, options.steps);
        const Clock::time_point began = Clock::now();
        MqttVerdict verdict;
        try {
            verdict = RunMqttSchedule(schedule, world);
        } catch (const std::exception& error) {
            std::cout << "explore: seed " << seed << ": the driver failed: " << error.what() << "\n";
            // Stops even under --keep-going, since a driver that threw says nothing about the
            // invariants.
            return 2;
        }
        ++schedules;
        if (!verdict.ok) {
            const std::string from = "--seed " + std::to_string(seed) + " --steps " + std::to_string(options.steps);
            ReportFailure(options, world, schedule, verdict, from,
                          "mqtt-seed-" + std::to_string(seed) + "-" + verdict.invariant + ".case");
            std::cout << "explore: the whole schedule: scripts/explore --mqtt --seed " << seed << " --steps "
                      << options.steps << (options.inject.empty() ? "" : " --inject " + options.inject) << "\n";
            if (!options.keepGoing) {
                return 1;
            }
            failures.push_back("seed " + std::to_string(seed) + ": " + verdict.invariant);
        } else {
            std::cout << "explore: seed " << seed << " (" << BrokerModeName(schedule.mode) << ", " << schedule.modules
                      << " module(s)): " << schedule.steps.size() << " steps, every invariant held ("
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count() << " ms)\n";
        }
        // Pushes the result out after each schedule, so that a long run whose output goes to a
        // pipe or file can be followed.
        std::cout.flush();
        // Leaves seed one past the last one run, which the summary takes back: --seed 7 --count 3
        // runs 7, 8 and 9, ends at 10 and prints "7 to 9".
        ++seed;
    } while (!once && (options.count > 0 ? schedules < options.count
                                         : Clock::now() - start < std::chrono::duration<double>(options.seconds)));
    std::cout << "explore: " << schedules << " schedules (seeds " << firstSeed << " to " << (seed - 1) << "), ";
    if (failures.empty()) {
        std::cout << "every invariant held\n";
        return 0;
    }
    std::cout << failures.size() << " failed:\n";
    for (const std::string& failure : failures) {
        std::cout << "explore:   " << failure << "\n";
    }
    // Reached only with --keep-going, as otherwise the first failure has already returned 1.
    return 1;
}
