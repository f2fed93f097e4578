#pragma once
// Produces the simulated module's report output one report at a time: scene frames, fixed frames
// or chunks of a recording, with the line faults applied.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/RadarSimulator.h"

namespace zelk::sim {

// One report as it goes out: its bytes and, when split, where the second write begins.
struct ReportUnit {
    std::vector<std::uint8_t> bytes;
    std::size_t splitAt = 0; // 0: one write
};

class ReportStream {
public:
    void UseScene();
    // The scripted walk-in (simulator/Scene.h); it begins again whenever reporting starts.
    void UseWalkIn();
    // The guided walk-in of the tuning panel's test (simulator/Scene.h); likewise.
    void UseGuided();
    // The hold time the walk-in scenes let go after, from the module's parameters.
    void SetHoldSeconds(double seconds) { m_holdSeconds = seconds; }
    // Reporting (re)started: the scene, the walk-in and fixed frames begin again (a replay goes on).
    void ReportingStarted();
    // fromTheTopAtEachStart false: the list goes on where it was at a new start of reporting.
    void UseFixed(std::vector<ReportFrame> frames, bool fromTheTopAtEachStart = true);
    void UseReplay(std::vector<std::uint8_t> bytes, bool loop);
    void SetFaults(const LineFaults& faults) { m_faults = faults; }
    // The scene advances by one period per frame.
    void SetPeriodMs(int periodMs) { m_periodMs = periodMs > 0 ? periodMs : 1; }
    // The next report; false when a replay without loop has ended.
    bool Next(ReportUnit& unit);

private:
    enum class Source { Scene, WalkIn, Guided, Fixed, Replay };
    ReportFrame NextFrame();
    void AppendGarbage(std::vector<std::uint8_t>& out);

    Source m_source = Source::Scene;
    LineFaults m_faults;
    int m_periodMs = 50;
    std::uint64_t m_sceneFrames = 0;
    double m_holdSeconds = 1.0;
    std::uint64_t m_framesMade = 0;
    std::vector<ReportFrame> m_fixed;
    std::size_t m_fixedNext = 0;
    bool m_fixedFromTheTop = true;
    std::vector<std::uint8_t> m_replay;
    std::size_t m_replayPos = 0;
    bool m_replayLoop = true;
    std::uint32_t m_noise = 0x2545F491u;
};

} // namespace zelk::sim
