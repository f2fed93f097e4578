/*
 * Finds the baud rate at which a port answers. ProbePort takes a snapshot of the port's settings,
 * and ProbeRates then goes through the rates in the caller's order. At each one TryRate opens the
 * port, listens for report frames, asks for the version and closes again. The first rate that
 * gives a frame or a version wins, and a failed open ends the run. Outcomes travel in
 * PortProbeResult, and the settings are put back at the end unless the port was busy.
 */
#include "cli/PortProbe.h"

#include <cerrno>
#include <chrono>
#include <memory>

#include "PortSettingsSnapshot.h"
#include "cli/DeviceConnection.h"
#include "device/LinkReason.h"
#include "device/RadarDevice.h"
#include "session/ReportFrameParser.h"

namespace zelk::cli {

namespace {

using Clock = std::chrono::steady_clock;

// ParseReportFrames calls this sink back for what it finds; only the number of frames matters
// here, so their contents are dropped.
struct FrameCounter final : IReportFrameSink {
    std::uint64_t frames = 0;
    void OnReportFrame(std::uint8_t, std::uint16_t) override { ++frames; }
    void OnTailerInvalid() override {}
};

// What one rate gave.
struct RateFinding {
    int openError = 0; // errno of a failed open; 0 when the port opened
    std::string openText;
    bool versionAnswered = false;
    std::string firmware;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
};

// The handle is a void pointer, which unique_ptr cannot delete by itself, so it goes back through
// the interface's own Destroy.
struct DeviceDeleter {
    void operator()(void* handle) const { ZELK_Interface_RadarDevice_Serial_Destroy(handle); }
};
using DeviceHandle = std::unique_ptr<void, DeviceDeleter>;

// Reads for up to kProbeListenMs, until the first report frame.
void ListenForReports(ZELK_HANDLE device, RateFinding& finding) {
    // A fixed deadline on the steady clock bounds the whole wait, however many short reads it
    // takes.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kProbeListenMs);
    CBaseBuffer received;
    FrameCounter counter;
    std::uint8_t block[4096];
    while (counter.frames == 0) {
        // Rounded up, so that a remainder of 0.4 ms still gives a wait of 1 ms rather than ending
        // the loop early as 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        const int n = ZELK_Interface_RadarDevice_ReadData(device, block, int(sizeof block), int(left), 0);
        // Zero bytes from a connected device is only silence, and the loop goes on to the
        // deadline; a negative count or a lost device ends it.
        if (n < 0 || (n == 0 && !ZELK_Interface_RadarDevice_IsConnected(device))) {
            break;
        }
        finding.bytes += std::uint64_t(n);
        // The buffer outlives each read, so a frame split between two blocks can still be put
        // together.
        received.AppendBuffer(block, std::size_t(n));
        ParseReportFrames(received, counter);
    }
    finding.frames = counter.frames;
}

RateFinding TryRate(ZELK_HANDLE device, const std::string& path, int rate) {
    RateFinding finding;
    if (!ZELK_Interface_RadarDevice_Serial_OpenByPath(device, path.c_str(), rate, kLinkParityNone,
                                                      kLinkStopBits, kLinkFlushInput, kLinkReplyTimeoutMs)) {
        finding.openError = ZELK_Interface_RadarDevice_GetLastOpenErrno(device);
        finding.openText = ZELK_Interface_RadarDevice_GetLastOpenErrorText(device);
        // ProbeRates takes 0 to mean that the port opened, so a failure without an errno is given
        // EIO.
        if (finding.openError == 0) {
            finding.openError = EIO;
        }
        return finding;
    }
    ListenForReports(device, finding);
    CBaseStringA version;
    // Asked even when frames were already heard, so one finding can hold both the firmware and the
    // reports.
    if (ZELK_Interface_RadarDevice_GetVersion(device, &version)) {
        finding.versionAnswered = true;
        finding.firmware = version.GetString();
    }
    // Closed here so that the same handle can open the port at the next rate.
    ZELK_Interface_RadarDevice_Serial_Close(device);
    return finding;
}

// Sorts errno values into the few cases the caller tells apart; unlisted ones become CannotOpen.
ProbeProblem OpenProblem(int error) {
    switch (error) {
    case EBUSY:
        return ProbeProblem::Busy;
    case EACCES:
    case EPERM:
        return ProbeProblem::NoPermission;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return ProbeProblem::NotPresent;
    default:
        return ProbeProblem::CannotOpen;
    }
}

std::string RateList(const std::vector<int>& rates) {
    std::string list;
    for (const int rate : rates) {
        list += (list.empty() ? "" : ", ") + std::to_string(rate);
    }
    return list;
}

void SetOpenFailure(PortProbeResult& result, int error) {
    // Reads result.port.path for the wording below, so the port must be set in result before this
    // is called.
    result.problem = OpenProblem(error);
    result.detail = LinkReasonWords(OpenFailureReason(error), error, result.port.path);
}

// Runs the rates on an open snapshot of the port; fills result.
void ProbeRates(PortProbeResult& result, const std::vector<int>& rates) {
    const DeviceHandle device(ZELK_Interface_RadarDevice_Serial_Create());
    for (const int rate : rates) {
        const RateFinding finding = TryRate(device.get(), result.port.path, rate);
        if (finding.openError != 0) {
            SetOpenFailure(result, finding.openError);
            // The remaining rates are not tried once an open fails.
            return;
        }
        if (finding.versionAnswered || finding.frames > 0) {
            result.problem = ProbeProblem::None;
            result.baudRate = rate;
            result.versionAnswered = finding.versionAnswered;
            result.firmware = finding.firmware;
            result.reporting = finding.frames > 0;
            return;
        }
        // Only rates without an answer add up here. The sum then tells a silent line from one that
        // carries bytes which make no frame.
        result.bytesHeard += finding.bytes;
    }
    result.problem = ProbeProblem::NothingAnswers;
    result.detail = "nothing answers at " + RateList(rates) + " baud (" +
                    (result.bytesHeard == 0 ? std::string("no byte at any rate")
                                            : std::to_string(result.bytesHeard) +
                                                  " bytes but no report frame or version: a device at "
                                                  "another rate, or not the module?") +
                    ")";
}

} // namespace

PortProbeResult ProbePort(const PortChoice& port, const std::vector<int>& rates) {
    const auto start = Clock::now();
    PortProbeResult result;
    result.port = port;
    CPortSettingsSnapshot snapshot;
    if (const int error = snapshot.Take(port.path); error != 0) {
        SetOpenFailure(result, error);
    } else {
        // The device handle is destroyed when this returns, so the settings are restored after the
        // probe has let go of the port.
        ProbeRates(result, rates);
        // A busy port was not touched: its settings belong to the program that holds it.
        if (result.problem != ProbeProblem::Busy) {
            result.settingsRestored = snapshot.Restore() == 0;
        }
    }
    // Covers the restoring as well as the probing.
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

} // namespace zelk::cli
