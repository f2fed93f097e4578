#pragma once
// Looks for the module on a serial line: at each rate in turn it listens for report frames for a
// moment and asks for the firmware version, until the module answers or reports. On the line goes
// nothing but the version request (READ_VERSION, at most twice per rate), which the module answers
// in any mode: it is never put into command mode. Two ways in: a port nobody holds (ProbePort opens
// it at each rate and puts its terminal settings back afterwards; zelk-radar find), and a line a
// link holds open (ProbeOpenLine at the rate the line runs at; CRadarConnection::FindModuleRate
// sets the rates on its own line).
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "device/RadarDevice.h"
#include "device/RadarLine.h"

// The module's own rate first, then the common ones.
inline const std::vector<int> kProbeRates = {256000, 115200, 57600, 9600, 230400, 460800, 921600};
// How long a probe listens for report frames at each rate.
inline constexpr int kProbeListenMs = 250;

// What one rate gave.
struct RateProbeFinding {
    bool versionAnswered = false; // firmware holds its answer
    std::string firmware;
    std::uint64_t frames = 0; // report frames heard
    std::uint64_t bytes = 0;  // bytes heard while listening
    bool Answered() const { return versionAnswered || frames > 0; }
};

// Listens on device's open line, at the rate it runs at, for up to kProbeListenMs until the first
// report frame, then asks for the version. A stop requested meanwhile ends the listening within
// about 50 ms and asks nothing.
RateProbeFinding ProbeOpenLine(ZELK_HANDLE device, std::stop_token stop = {});
RateProbeFinding ProbeOpenLine(CRadarLine& line, std::stop_token stop = {});

// Why no module was found on a port.
enum class ProbeProblem { None, Busy, NoPermission, NotPresent, CannotOpen, NothingAnswers };

// What a probe found on one port.
struct PortProbeResult {
    ProbeProblem problem = ProbeProblem::NothingAnswers;
    std::string detail;           // the problem in plain words; empty when a module was found
    int baudRate = 0;             // the rate where the module answered or reported
    bool versionAnswered = false; // firmware holds its answer
    std::string firmware;
    bool reporting = false;       // a report frame arrived at that rate
    std::uint64_t bytesHeard = 0; // bytes received at the rates where nothing answered
    double seconds = 0;           // how long the probe took
    bool settingsRestored = true; // false when the port's settings could not be put back
};

// Probes the port at path (nobody may hold it) at rates, in order, stopping at the first rate
// where a module answers. The port's terminal settings are put back as they were found.
PortProbeResult ProbePort(const std::string& path, const std::vector<int>& rates);

// "nothing answers at 9600, 57600 baud (no byte at any rate)", or with the bytes heard.
std::string NothingAnswersDetail(const std::vector<int>& rates, std::uint64_t bytesHeard);
