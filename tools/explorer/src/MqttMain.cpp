// zelk_explorer_mqtt: seeded schedules of broker faults, module faults and SIGTERM against the real
// `zelk-radar monitor --mqtt`, with its invariants checked after every step (scripts/explore --mqtt).
#include <chrono>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MqttWorld.h"

namespace {

using namespace zelk::explore::mqttdrive;
using Clock = std::chrono::steady_clock;

// Goes to standard output for --help and to standard error after a bad option or fault name. Parse
// also takes --no-shrink and --save-case, which are not listed here.
constexpr const char* kUsage =
    "usage: zelk_explorer_mqtt [--seed N] [--seconds S | --minutes M | --count C] [--steps K]\n"
    "                          [--case FILE] [--inject NAME] [--strict-stop] [--keep-going] [--verbose]\n"
    "  --seed N       the first schedule's seed (default: a fresh one); alone, only that schedule\n"
    "  --seconds S    schedules of seeds N, N+1, ... until S seconds are spent (--minutes M likewise)\n"
    "  --count C      exactly C schedules, seeds N to N+C-1\n"
    "  --steps K      steps per schedule, the closing SIGTERM included (default 16)\n"
    "  --case FILE    runs the schedule written in FILE (see tests/explorer/mqtt-injection.case)\n"
    "  --inject NAME  a fault from outside the monitor, to show its invariant trips: false-online,\n"
    "                 drop-states, mute-refusal, tight-retry, leak-secret, crash-monitor, lost-writes\n"
    "  --strict-stop  no report may be lost at a run's stop (by default the report a module sends\n"
    "                 between the end of the monitor's reader and its stop command may be)\n"
    "  --keep-going   after a failure go on with the next seed; exit 1 at the end\n"
    "  --verbose      print each step as it is made\n";

struct Options {
    // Optional so that seed 0 can be asked for and still differs from no seed given.
    std::optional<std::uint64_t> seed;
    // Zero in seconds and in count stands for "not given"; main picks the kind of run by that.
    double seconds = 0;
    int count = 0;
    int steps = 16;
    std::string inject;
    std::string caseFile;
    bool keepGoing = false;
    bool verbose = false;
    bool strictStop = false;
};

// Reports bad input by throwing, the number conversions of the standard library included; main
// turns that into the usage text and exit status 2. A repeated option overwrites the earlier one,
// and --seconds and --minutes set the same field, so the last of them counts.
void Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i onto the value, and the loop's own ++i then steps past it. With "--seed 7
        // --count 3", i goes from 1 to 2 here and on to 3, where --count stands.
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
        } else if (arg == "--no-shrink") {
            // accepted for the failure check's sake: this driver does not shrink
        } else if (arg == "--save-case") {
            // The value is read only to be skipped; otherwise the file name would be taken for an
            // unknown option in the next round.
            value();
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (options.steps < 1) {
        throw std::invalid_argument("--steps at least 1");
    }
}

void PrintSteps(const MqttSchedule& schedule) {
    std::cout << "explore:   " << BrokerModeName(schedule.mode) << " broker, " << schedule.modules << " module(s)\n";
    for (std::size_t i = 0; i < schedule.steps.size(); ++i) {
        // Numbered from 1, to match the "after step" number in the FAILED lines.
        std::cout << "explore:   " << (i + 1) << ". " << FormatMqttStep(schedule.steps[i]) << "\n";
    }
}

} // namespace

// Exit status 0 means every invariant held, 1 that one broke, and 2 that the arguments, the case
// file or the driver itself failed. A case file takes precedence: its schedule runs once, and the
// seed, count, time and step options play no part.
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
        // Steps go to standard error, apart from the results on standard output.
        world.log = [](const std::string& line) { std::cerr << "explore: " << line << "\n"; };
    }
    if (!options.caseFile.empty()) {
        std::ifstream in(options.caseFile);
        std::stringstream text;
        text << in.rdbuf();
        MqttSchedule schedule;
        std::string error;
        // Copying from rdbuf() does not change the state of in, so !in means here that the file
        // could not be opened. An empty file gets as far as ParseMqttCase, with empty text.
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
        // A failed verdict must carry the index, counted from 0, of a step in the schedule,
        // because the step is looked up to print it.
        if (!verdict.ok) {
            std::cout << "explore: FAILED: seed " << schedule.seed << " broke " << verdict.invariant << " after step "
                      << (verdict.step + 1) << " (" << FormatMqttStep(schedule.steps[std::size_t(verdict.step)])
                      << "): " << verdict.detail << "\n";
            PrintSteps(schedule);
            return 1;
        }
        std::cout << "explore: case " << options.caseFile << ": every invariant held\n";
        return 0;
    }
    // A drawn seed lies between 0 and 999999999. It is printed with the results, so a run without
    // --seed can be repeated.
    const std::uint64_t firstSeed = options.seed ? *options.seed : std::random_device{}() % 1000000000u;
    // With --seed 5 alone only seed 5 runs; with --seed 5 --count 3 the seeds are 5, 6 and 7.
    const bool once = options.seed && options.count == 0 && options.seconds == 0;
    const Clock::time_point start = Clock::now();
    std::uint64_t seed = firstSeed;
    int schedules = 0;
    std::vector<std::string> failures;
    // The limits are tested after a schedule, so at least one runs, and with --seconds the last
    // may end past the limit. When both are given, count decides and the time is ignored. With
    // neither, the time limit is 0 s and the loop ends after one.
    do {
        const MqttSchedule schedule = GenerateMqttSchedule(seed, options.steps);
        const Clock::time_point began = Clock::now();
        MqttVerdict verdict;
        try {
            verdict = RunMqttSchedule(schedule, world);
        } catch (const std::exception& error) {
            // A driver failure says nothing about the invariants, so it ends the run even with
            // --keep-going.
            std::cout << "explore: seed " << seed << ": the driver failed: " << error.what() << "\n";
            return 2;
        }
        ++schedules;
        if (!verdict.ok) {
            std::cout << "explore: FAILED: seed " << seed << " broke " << verdict.invariant << " after step "
                      << (verdict.step + 1) << " (" << FormatMqttStep(schedule.steps[std::size_t(verdict.step)])
                      << "): " << verdict.detail << "\n";
            PrintSteps(schedule);
            // The step count belongs to the replay command because the schedule is generated from
            // the seed and the step count together.
            std::cout << "explore: replay: scripts/explore --mqtt --seed " << seed << " --steps " << options.steps << "\n";
            if (!options.keepGoing) {
                return 1;
            }
            failures.push_back("seed " + std::to_string(seed) + ": " + verdict.invariant);
        } else {
            std::cout << "explore: seed " << seed << " (" << BrokerModeName(schedule.mode) << ", " << schedule.modules
                      << " module(s)): " << schedule.steps.size() << " steps, every invariant held ("
                      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count() << " ms)\n";
        }
        // Shows each result as soon as it is known, also when the output goes to a pipe or a file.
        std::cout.flush();
        ++seed;
    } while (!once && (options.count > 0 ? schedules < options.count
                                         : Clock::now() - start < std::chrono::duration<double>(options.seconds)));
    // seed has already moved past the last one run, hence the - 1: after seeds 5, 6 and 7 it holds
    // 8.
    std::cout << "explore: " << schedules << " schedules (seeds " << firstSeed << " to " << (seed - 1) << "), ";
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
