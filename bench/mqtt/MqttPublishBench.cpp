// 16 simulated modules at 20 reports a second, each report a change of state (so each one is
// published), read by one zelk-radar monitor --mqtt process (and, for comparison, without --mqtt); a
// subscriber counts what arrives. Figures: the program's CPU time (user + system, from wait4) per module and
// second, per message, and the messages a second the broker delivered. ZELK_BENCH_SECONDS sets the run
// (default 10). A second benchmark times one publisher's Report in-process (the reader thread's share).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "MqttTestBroker.h"
#include "mqtt/ModulePublisher.h"
#include "simulator/RadarSimulator.h"

namespace {

using namespace std::chrono_literals;

constexpr int kModules = 16;
constexpr int kPeriodMs = 50; // 20 Hz

std::filesystem::path MakeFolder() {
    // mkdtemp replaces the XXXXXX in place, so the name has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/zelk-bench-mqtt-XXXXXX";
    return mkdtemp(name) != nullptr ? name : std::filesystem::temp_directory_path();
}

double RunSeconds() {
    const char* text = std::getenv("ZELK_BENCH_SECONDS");
    // atof gives 0 for text that is not a number, so such a value, like zero or a negative one,
    // falls back to 10 seconds.
    return text != nullptr && std::atof(text) > 0 ? std::atof(text) : 10;
}

std::size_t CountStates(const std::vector<zelk::test::CMqttWatcher::Message>& messages) {
    std::size_t n = 0;
    for (const auto& m : messages) {
        // Matches the last six characters, and the length test asks for at least one character
        // before them: "a/state" counts, "/state" alone does not.
        n += m.topic.size() > 6 && m.topic.compare(m.topic.size() - 6, 6, "/state") == 0 ? 1 : 0;
    }
    return n;
}

void BM_SixteenModulesAt20Hz(benchmark::State& state) {
    const std::filesystem::path folder = MakeFolder();
    zelk::test::CTestBroker broker(folder);
    std::string error;
    if (!broker.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<zelk::sim::RadarSimulator>> modules;
    // The order matters: the program and its command take places 0 and 1, so module i's port lands
    // at args[2 + i], where the --module-id loop looks it up.
    std::vector<std::string> args = {ZELK_RADAR_PATH, "monitor"};
    for (int i = 0; i < kModules; ++i) {
        auto sim = std::make_unique<zelk::sim::RadarSimulator>();
        // The two frames differ in their first value alone, 1 against 2, so going from one to the
        // other changes the state; the distance, 100 + i, tells the modules apart.
        sim->UseFixedFrames({{1, std::uint16_t(100 + i)}, {2, std::uint16_t(100 + i)}});
        sim->SetPeriodMs(kPeriodMs);
        if (!sim->Start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // Read the path before the move below, which leaves sim null. The vector then keeps the
        // simulators alive until the benchmark returns.
        args.push_back(sim->PublishedPath());
        modules.push_back(std::move(sim));
    }
    const double seconds = RunSeconds();
    args.insert(args.end(), {"--duration", std::to_string(seconds)});
    // Argument 0: the same monitor without --mqtt, the cost of the serial side alone.
    if (state.range(0) != 0) {
        args.insert(args.end(), {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.Port())});
        for (int i = 0; i < kModules; ++i) {
            // For i = 3 this appends "--module-id" and the fourth port's path followed by
            // "=bench-3". Appending at the end leaves the port positions unchanged.
            args.insert(args.end(), {"--module-id", args[2 + i] + "=bench-" + std::to_string(i)});
        }
    }
    for (auto _ : state) {
        // Subscribed before the monitor starts, so its first messages are counted too.
        zelk::test::CMqttWatcher watcher;
        if (!watcher.Connect(broker.Port(), "zelk-radar/#", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<char*> argv;
        for (std::string& arg : args) {
            // These pointers refer to the strings inside args, which must not change until the
            // process has been spawned.
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The monitor's output goes to /dev/null, so it neither mixes with the benchmark's report
        // nor costs terminal time.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t before = CountStates(watcher.Messages());
        posix_spawn(&pid, ZELK_RADAR_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage usage{};
        // Blocks until the monitor exits by its --duration, and returns the resource usage of that
        // one process, without the broker and simulators running here.
        wait4(pid, &status, 0, &usage);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The elapsed time is already taken, so waiting for late messages does not lower the
        // rates.
        watcher.Settle(10s);
        const double messages = double(CountStates(watcher.Messages()) - before);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        state.SetIterationTime(elapsed);
        // Example: 1.6 s of CPU over 10 s is 160 ms per second, or 10 ms per module. With 16 * 20
        // * 10 = 3200 messages, that is 500 us for each.
        state.counters["cpu_ms_per_s_total"] = cpu * 1000 / elapsed;
        state.counters["cpu_ms_per_s_per_module"] = cpu * 1000 / elapsed / kModules;
        state.counters["state_messages_per_s"] = messages / elapsed;
        // The run without --mqtt publishes nothing, so the division needs this guard.
        state.counters["cpu_us_per_message"] = messages > 0 ? cpu * 1e6 / messages : 0;
        // -1 marks a monitor that did not exit normally, for example one ended by a signal.
        state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::filesystem::remove_all(folder);
}
// One iteration is a full monitor run, timed by hand so that subscribing and settling stay out.
BENCHMARK(BM_SixteenModulesAt20Hz)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// One module's Report as the reader thread calls it: every call a change of state, published.
void BM_PublisherReport(benchmark::State& state) {
    const std::filesystem::path folder = MakeFolder();
    zelk::test::CTestBroker broker(folder);
    std::string error;
    if (!broker.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        zelk::mqtt::BrokerSettings settings;
        settings.url.host = "127.0.0.1";
        settings.url.port = broker.Port();
        zelk::mqtt::ModuleSettings module;
        module.moduleId = "bench";
        // Declared before the publisher that receives it, so it is destroyed after it. Both are
        // gone when this block closes, before the folder is removed.
        zelk::mqtt::CBrokerNotices notices("bench", [](const std::string&) {});
        zelk::mqtt::CModulePublisher publisher(settings, module, notices);
        publisher.Start();
        // Waiting for the connection keeps the start-up out of the timed loop.
        if (publisher.WaitForStart(10s).outcome != zelk::mqtt::StartOutcome::Connected) {
            state.SkipWithError("the broker did not answer");
            return;
        }
        publisher.Online("bench");
        int i = 0;
        for (auto _ : state) {
            // i++ & 1 alternates 0 and 1, so the reported state runs 1, 2, 1, 2 and differs from
            // the one before on each call.
            publisher.Report(1 + (i++ & 1), 100);
        }
        state.counters["messages"] = double(publisher.MessagesSent());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PublisherReport)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
