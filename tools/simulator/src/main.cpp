// radar_simulator: the radar module on a virtual serial port, for trying the tool without one.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <pthread.h>
#include <string>

#include "Options.h"
#include "simulator/RadarSimulator.h"

using namespace zelk::sim;
using Clock = std::chrono::steady_clock;

namespace {

// Applies the report and fault options. False when the recording cannot be read.
bool Configure(RadarSimulator& simulator, const Options& options) {
    // A recording wins over fixed frames, and those over a scene. The plain scene needs no call,
    // as ReportStream begins with it.
    if (!options.replayPath.empty()) {
        std::string error;
        if (!simulator.UseReplayFile(options.replayPath, options.replayLoop, &error)) {
            std::fprintf(stderr, "radar_simulator: %s\n", error.c_str());
            return false;
        }
    } else if (!options.frames.empty()) {
        simulator.UseFixedFrames(options.frames);
    } else if (options.scene == Options::SceneChoice::WalkIn) {
        simulator.UseWalkInScene();
    } else if (options.scene == Options::SceneChoice::Guided) {
        simulator.UseGuidedScene();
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

// Writes the report frames and bytes sent so far to path, replacing the file in one step.
void WriteStats(const RadarSimulator& simulator, const std::string& path) {
    // Written beside the target and then renamed, so a reader of path finds either the old file or
    // the full new one.
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "radar_simulator: cannot write %s\n", partial.c_str());
        return;
    }
    const unsigned long long frames = simulator.FramesSent();
    // Taken from the log, which takes no more than kSentLogLimit bytes, while the frame count has
    // no such limit.
    const unsigned long long bytes = simulator.SentReportBytes().size();
    std::fprintf(file, "frames_sent=%llu\nreport_bytes=%llu\n", frames, bytes);
    if (std::fclose(file) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "radar_simulator: cannot write %s\n", path.c_str());
        return;
    }
    std::printf("radar_simulator: sent %llu report frames, %llu report bytes\n", frames, bytes);
    std::fflush(stdout);
}

// The timed options of a long run, applied as their moments come.
class Timeline {
public:
    Timeline(RadarSimulator& simulator, const Options& options)
        : m_simulator(simulator), m_options(options) {}

    // False once the plug was pulled (the program ends then).
    bool Step(Clock::time_point now) {
        // Counts from the making of the Timeline; the two options below count from the first
        // moment reporting is seen. A negative value switches it off.
        if (m_options.vanishAfterSeconds >= 0 && Seconds(now - m_started) >= m_options.vanishAfterSeconds) {
            m_simulator.VanishPort();
            std::printf("radar_simulator: port vanished\n");
            return false;
        }
        // Noticed on a tick of about 20 ms and kept for good: a later stop and start of reporting
        // does not restart the clock.
        if (!m_reportingBegan && m_simulator.IsReporting()) {
            m_reportingBegan = true;
            m_reportingSince = now;
        }
        // Before reporting begins, -1 stays below both thresholds, even a saturateAfterSeconds of
        // 0.
        const double reporting = m_reportingBegan ? Seconds(now - m_reportingSince) : -1;
        if (!m_saturated && m_options.saturateAfterSeconds >= 0 &&
            reporting >= m_options.saturateAfterSeconds) {
            m_simulator.SetSaturate(true);
            m_saturated = true;
            std::printf("radar_simulator: reporting at line rate\n");
            std::fflush(stdout);
        }
        // Here 0 means no limit, unlike above. Only the making of reports stops; the port stays
        // open and commands are still read.
        if (!m_ended && m_options.reportForSeconds > 0 && reporting >= m_options.reportForSeconds) {
            m_simulator.SetReporting(false);
            m_ended = true;
            m_quietSince = now;
        }
        // What is queued still goes out after reporting stops: count once the line is quiet.
        if (m_ended && !m_counted) {
            const std::uint64_t frames = m_simulator.FramesSent();
            // Each change restarts the one second of quiet. With 1200 frames, then 1203, then no
            // change for 1 s, the file is written with 1203.
            if (frames != m_lastFrames) {
                m_lastFrames = frames;
                m_quietSince = now;
            } else if (now - m_quietSince >= std::chrono::seconds(1)) {
                m_counted = true;
                if (!m_options.statsPath.empty()) {
                    WriteStats(m_simulator, m_options.statsPath);
                }
            }
        }
        return true;
    }

private:
    static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    RadarSimulator& m_simulator;
    // Both are held by reference, so they must outlive the Timeline; main owns them.
    const Options& m_options;
    const Clock::time_point m_started = Clock::now();
    Clock::time_point m_reportingSince{};
    Clock::time_point m_quietSince{};
    // Stands for no count seen yet, so the first look registers as a change and starts the quiet
    // time.
    std::uint64_t m_lastFrames = ~std::uint64_t(0);
    bool m_reportingBegan = false;
    bool m_saturated = false;
    bool m_ended = false;
    bool m_counted = false;
};

// Runs until SIGINT or SIGTERM, or until the plug is pulled.
void RunUntilSignal(const sigset_t& signals, RadarSimulator& simulator, const Options& options) {
    Timeline timeline(simulator, options);
    while (timeline.Step(Clock::now())) {
        struct timespec tick {
            0, 20'000'000
        };
        // Serves as both the 20 ms sleep and the stop: it returns the signal's number for SIGINT
        // or SIGTERM and -1 on timeout. It relies on main having blocked both signals.
        if (sigtimedwait(&signals, nullptr, &tick) >= 0) {
            return;
        }
    }
}

} // namespace

// Exit codes: 2 for bad options, 1 when the recording cannot be read or the simulator does not
// start, 0 otherwise, also after the plug was pulled.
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
    // Done before Start, so the very first report already has the chosen source and faults.
    if (!Configure(simulator, options)) {
        return 1;
    }
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "radar_simulator: %s\n", error.c_str());
        return 1;
    }
    std::printf("radar_simulator: virtual port %s -> %s\n", simulator.PublishedPath().c_str(),
                simulator.PtyPath().c_str());
    // Into a pipe stdout is fully buffered; a script waiting for the port's name would not see the
    // line without this.
    std::fflush(stdout);
    RunUntilSignal(signals, simulator, options);
    // Replaces what the Timeline may have written, so the file also covers what was sent since.
    if (!options.statsPath.empty()) {
        WriteStats(simulator, options.statsPath);
    }
    simulator.Stop();
    return 0;
}
