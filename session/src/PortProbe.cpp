/*
 * Tries a serial port at several baud rates to find one where the module answers, then puts the
 * port's terminal settings back. ProbePort takes the settings snapshot first, ProbeRates opens and
 * closes the port once per rate, and ProbeOpenLine judges each open line by listening for report
 * frames and then asking for the version. The first rate that answers ends the search, so the
 * order of the rates decides which is tried first. The line-level probe also serves callers that
 * already hold an open line.
 */
#include "session/PortProbe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "PortSettingsSnapshot.h"
#include "device/LinkReason.h"
#include "session/RadarConnection.h"
#include "session/ReportFrameParser.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelk::session::CPortSettingsSnapshot;

// A stop is looked at between reads of at most this long.
constexpr int kListenSliceMs = 50;

struct FrameCounter final : IReportFrameSink {
    std::uint64_t frames = 0;
    void OnReportFrame(std::uint8_t, std::uint16_t) override { ++frames; }
    void OnTailerInvalid() override {}
};

struct DeviceDeleter {
    void operator()(void* handle) const { ZELK_Interface_RadarDevice_Serial_Destroy(handle); }
};
using DeviceHandle = std::unique_ptr<void, DeviceDeleter>;

// Reads for up to kProbeListenMs, until the first report frame or a stop.
void ListenForReports(CRadarLine& line, RateProbeFinding& finding, const std::stop_token& stop) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kProbeListenMs);
    CBaseBuffer received;
    FrameCounter counter;
    std::uint8_t block[4096];
    while (counter.frames == 0 && !stop.stop_requested()) {
        // Rounded up, so a remainder of 0.3 ms counts as 1 and the loop ends only once the
        // deadline has passed. With 120 ms left and nothing arriving, the reads wait about 50, 50
        // and 20 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        const int n = line.ReadData(block, int(sizeof block), int(std::min<std::int64_t>(left, kListenSliceMs)));
        // Zero bytes is just a quiet slice while the line is connected. A negative count must
        // leave here, before the unsigned conversion below would turn it into a huge total.
        if (n < 0 || (n == 0 && !line.IsConnected())) {
            break;
        }
        finding.bytes += std::uint64_t(n);
        // The buffer outlives each pass, so a frame split between two reads can still be
        // completed.
        received.AppendBuffer(block, std::size_t(n));
        ParseReportFrames(received, counter);
    }
    finding.frames = counter.frames;
}

// Errors without a group of their own, such as the EIO that OpenAt substitutes, end as CannotOpen.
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

void SetOpenFailure(PortProbeResult& result, const std::string& path, int error) {
    result.problem = OpenProblem(error);
    result.detail = LinkReasonWords(OpenFailureReason(error), error, path);
}

// Opens path at rate on device; 0, or the errno of a failed open.
int OpenAt(ZELK_HANDLE device, const std::string& path, int rate) {
    if (ZELK_Interface_RadarDevice_Serial_OpenByPath(device, path.c_str(), rate, kLinkParityNone, kLinkStopBits,
                                                     kLinkFlushInput, kLinkReplyTimeoutMs)) {
        return 0;
    }
    // Zero means success to the caller, so a failed open that left no errno is reported as EIO.
    const int error = ZELK_Interface_RadarDevice_GetLastOpenErrno(device);
    return error != 0 ? error : EIO;
}

// Runs the rates on an open snapshot of the port; fills result.
void ProbeRates(PortProbeResult& result, const std::string& path, const std::vector<int>& rates) {
    const DeviceHandle device(ZELK_Interface_RadarDevice_Serial_Create());
    for (const int rate : rates) {
        // A failed open ends the whole search, not just this rate; bytes counted at earlier rates
        // stay in the result.
        if (const int error = OpenAt(device.get(), path, rate); error != 0) {
            SetOpenFailure(result, path, error);
            return;
        }
        const RateProbeFinding finding = ProbeOpenLine(device.get());
        // Closed before the finding is judged, so that every way on from here, the next open or
        // the restore, meets a port the library has let go.
        ZELK_Interface_RadarDevice_Serial_Close(device.get());
        if (finding.Answered()) {
            result.problem = ProbeProblem::None;
            result.baudRate = rate;
            result.versionAnswered = finding.versionAnswered;
            result.firmware = finding.firmware;
            result.reporting = finding.frames > 0;
            return;
        }
        // Sums the rates that did not answer: 0 bytes at one and 37 at the next give 37.
        result.bytesHeard += finding.bytes;
    }
    result.problem = ProbeProblem::NothingAnswers;
    result.detail = NothingAnswersDetail(rates, result.bytesHeard);
}

} // namespace

RateProbeFinding ProbeOpenLine(ZELK_HANDLE device, std::stop_token stop) {
    const std::shared_ptr<CRadarLine> line = RadarLineOfHandle(device);
    return line ? ProbeOpenLine(*line, std::move(stop)) : RateProbeFinding{};
}

// Listening comes first because it sends nothing; a stop during it skips the version request and
// returns what was heard so far.
RateProbeFinding ProbeOpenLine(CRadarLine& line, std::stop_token stop) {
    RateProbeFinding finding;
    ListenForReports(line, finding, stop);
    if (stop.stop_requested()) {
        return finding;
    }
    CBaseStringA version;
    if (line.GetVersion(&version)) {
        finding.versionAnswered = true;
        finding.firmware = version.GetString();
    }
    return finding;
}

std::string NothingAnswersDetail(const std::vector<int>& rates, std::uint64_t bytesHeard) {
    return "nothing answers at " + RateList(rates) + " baud (" +
           (bytesHeard == 0 ? std::string("no byte at any rate")
                            : std::to_string(bytesHeard) +
                                  " bytes but no report frame or version: a device at another rate, or not "
                                  "the module?") +
           ")";
}

PortProbeResult ProbePort(const std::string& path, const std::vector<int>& rates) {
    const auto start = Clock::now();
    PortProbeResult result;
    CPortSettingsSnapshot snapshot;
    // Must precede the library's open, which applies its own rate and parity to the port. If it
    // fails, no rate is tried and nothing is restored.
    if (const int error = snapshot.Take(path); error != 0) {
        SetOpenFailure(result, path, error);
    } else {
        ProbeRates(result, path, rates);
        // A busy port was not touched: its settings belong to the program that holds it.
        if (result.problem != ProbeProblem::Busy) {
            result.settingsRestored = snapshot.Restore() == 0;
        }
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}
