#pragma once
// A simulated radar module on a pseudo-terminal, published as a virtual serial port. It speaks the
// module's protocol (docs/device-protocol.md), keeps the parameters written to it, reports a scene,
// a recording or fixed frames, and injects line faults on request. It runs on its own thread; every
// member function is thread-safe.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "simulator/Scene.h"
#include "simulator/SimParams.h"

namespace zelk::sim {

// How the simulator starts.
struct SimulatorConfig {
    int periodMs = 50; // report period
    // The module's line rate. A program whose side of the line is set to another rate receives
    // what its UART makes of the module's bit stream, and the module what its UART makes of the
    // program's (simulator/UartModel.h). Also the pace of saturation (baud / 10 bytes a second).
    int baudRate = 256000;
    std::string version = "Drelo7-Pem4 V1.0.3 (simulated)";
    bool reportAtStart = false; // report from power-on, before any start command
    std::string folder;         // where the port is published; empty: VirtualPortFolder()
    std::string linkName;       // name of the published link; empty: zelk-radar-<pid>-<n>
};

// Damage done to the report stream.
struct LineFaults {
    int garbageBytes = 0;     // bytes of noise before each report (never 0xAA, 0x55 or 0xFD)
    int wrongTailEvery = 0;   // every n-th report frame ends in 5A 5A instead of 55 55 (0: never)
    bool splitFrames = false; // each report goes out in two writes, 4 bytes then the rest, 3 ms apart
};

// What happens to the answer of a command.
enum class ReplyFault {
    None,
    Silent, // the command is lost: no effect, no answer
    Short,  // the command takes effect, but its answer is cut short (see the protocol document)
};

// One group write as the module received it.
struct GroupWrite {
    std::uint16_t group = 0;
    std::uint16_t status = 0;                                   // the status word it answered
    std::vector<std::pair<std::uint16_t, std::uint32_t>> items; // index, value
};

class RadarSimulator {
public:
    explicit RadarSimulator(SimulatorConfig config = {});
    ~RadarSimulator();
    RadarSimulator(const RadarSimulator&) = delete;
    RadarSimulator& operator=(const RadarSimulator&) = delete;

    // Opens and publishes the port and starts the module's thread. The module powers on out of
    // command mode, reporting only with config.reportAtStart. False with a reason in error.
    bool Start(std::string* error = nullptr);
    // Stops the thread, closes the port and removes the published link. Safe to call twice.
    void Stop();
    bool IsRunning() const;
    // The published link (what the port list shows) and the terminal it points to; "" when stopped.
    std::string PublishedPath() const;
    std::string PtyPath() const;

    // The parameters held, as raw 32-bit words or typed values.
    std::uint32_t GetParamWord(ParamField field) const;
    void SetParamWord(ParamField field, std::uint32_t word);
    SimParams GetParams() const;
    void SetParams(const SimParams& params);
    // Firmware version text answered to the version query (at most 64 bytes are sent).
    void SetVersion(const std::string& version);

    // Report content: the scene (default), a recording file replayed 7 bytes per period, or a
    // fixed list of frames sent in a loop.
    void UseScene();
    // The scripted walk-in (simulator/Scene.h), begun again at each start of reporting, letting go
    // after the hold time the module's parameters hold.
    void UseWalkInScene();
    // The tuning panel's guided walk-in test played with the test's own steps (simulator/Scene.h),
    // begun again at each start of reporting, letting go after the hold time held.
    void UseGuidedScene();
    bool UseReplayFile(const std::string& path, bool loop = true, std::string* error = nullptr);
    void UseReplayBytes(std::vector<std::uint8_t> bytes, bool loop = true);
    // The frames in a loop, begun again at each start of reporting; with fromTheTopAtEachStart
    // false the loop goes on where it was, so that no frame of a power-on repeats before the list
    // is through (a driver that tells recordings apart by their bytes).
    void UseFixedFrames(std::vector<ReportFrame> frames, bool fromTheTopAtEachStart = true);
    // Report pacing: one report per period, or as fast as the line rate allows.
    void SetPeriodMs(int periodMs);
    // The module's line rate (see SimulatorConfig::baudRate).
    void SetBaudRate(int baudRate);
    void SetSaturate(bool saturate);
    // Turns reporting on or off as the start and stop commands do.
    void SetReporting(bool reporting);
    // Sends these bytes as report data at once (in any mode), after what is already queued.
    void InjectReportBytes(std::vector<std::uint8_t> bytes);

    // Faults.
    void SetLineFaults(const LineFaults& faults);
    void RefuseGroup(std::uint16_t group, bool refuse = true);
    void SetReplyFault(std::uint16_t command, ReplyFault fault);
    // Pulls the plug: the link disappears and the terminal hangs up. Stays so until Stop.
    void VanishPort();
    bool IsVanished() const;

    // Observation.
    bool InCommandMode() const;
    bool IsReporting() const;
    // Every byte written as reports (frames, noise, replayed bytes), in order, as the module sent
    // them at its own rate, since the start or the last clear.
    std::vector<std::uint8_t> SentReportBytes() const;
    void ClearSentReportBytes();
    // Report frames (or replay chunks) written completely.
    std::uint64_t FramesSent() const;
    // When the newest report byte went into the line.
    std::chrono::steady_clock::time_point LastReportWriteTime() const;
    // Command words received (answered or not), in order, and the group writes among them.
    std::vector<std::uint16_t> ReceivedCommands() const;
    std::vector<GroupWrite> ReceivedGroupWrites() const;
    void ClearReceived();
    // Wait until at least count frames were sent / commands were received; false at the time-out.
    bool WaitForFrames(std::uint64_t count, int timeoutMs) const;
    bool WaitForCommands(std::size_t count, int timeoutMs) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zelk::sim
