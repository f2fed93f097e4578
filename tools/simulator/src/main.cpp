// radar_simulator: the radar module on a virtual serial port, for trying the tool without one.
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>

#include "Options.h"
#include "simulator/RadarSimulator.h"

using namespace zelk::sim;

namespace {

// Applies the report and fault options. False when the recording cannot be read.
bool Configure(RadarSimulator& simulator, const Options& options) {
    if (!options.replayPath.empty()) {
        std::string error;
        if (!simulator.UseReplayFile(options.replayPath, options.replayLoop, &error)) {
            std::fprintf(stderr, "radar_simulator: %s\n", error.c_str());
            return false;
        }
    } else if (!options.frames.empty()) {
        simulator.UseFixedFrames(options.frames);
    }
    simulator.SetSaturate(options.saturate);
    simulator.SetLineFaults(options.faults);
    for (const std::uint16_t group : options.refusedGroups) {
        simulator.RefuseGroup(group);
    }
    for (const auto& [command, fault] : options.replyFaults) {
        simulator.SetReplyFault(command, fault);
    }
    return true;
}

// Waits for SIGINT or SIGTERM, or until the plug is to be pulled.
void WaitForEnd(const sigset_t& signals, RadarSimulator& simulator, double vanishAfterSeconds) {
    if (vanishAfterSeconds < 0) {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        return;
    }
    struct timespec wait {};
    wait.tv_sec = time_t(vanishAfterSeconds);
    wait.tv_nsec = long((vanishAfterSeconds - double(wait.tv_sec)) * 1e9);
    if (sigtimedwait(&signals, nullptr, &wait) < 0) {
        simulator.VanishPort();
        std::printf("radar_simulator: port vanished\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "radar_simulator: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    RadarSimulator simulator(options.config);
    if (!Configure(simulator, options)) {
        return 1;
    }
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "radar_simulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("radar_simulator: virtual port %s -> %s\n", simulator.PublishedPath().c_str(),
                simulator.PtyPath().c_str());
    std::fflush(stdout);
    WaitForEnd(signals, simulator, options.vanishAfterSeconds);
    simulator.Stop();
    return 0;
}
