#pragma once
// Looks for a module on one port: at each rate in turn it listens for report frames for a moment
// and asks for the firmware version, until a module answers or reports. On the line goes nothing
// but the version request (READ_VERSION, at most twice per rate); the port's terminal settings
// are put back afterwards as they were found.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/PortList.h"

namespace zelk::cli {

// The module's own rate first, then the common ones.
inline const std::vector<int> kProbeRates = {256000, 115200, 57600, 9600, 230400, 460800, 921600};
// How long a probe listens for report frames at each rate.
inline constexpr int kProbeListenMs = 250;

// Why no module was found on a port.
enum class ProbeProblem { None, Busy, NoPermission, NotPresent, CannotOpen, NothingAnswers };

// What a probe found on one port.
struct PortProbeResult {
    PortChoice port;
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

// Probes port at rates (in order), stopping at the first rate where a module answers.
PortProbeResult ProbePort(const PortChoice& port, const std::vector<int>& rates);

} // namespace zelk::cli
