#include "cli/MonitorCommand.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/CliError.h"
#include "cli/LineStats.h"
#include "cli/MonitorWake.h"
#include "cli/PortList.h"
#include "common/System.h"
#include "session/AcquisitionRun.h"
#include "session/RecordingDecoder.h"

namespace zelk::cli {

namespace {

#if ZELK_HAVE_MQTT
using CPresencePublisher = mqtt::CModulePublisher;
#else
// A build without MQTT (libmosquitto has no Windows build here) has no --mqtt option: a port's
// publisher is always null and these are never called.
struct CPresencePublisher {
    void Online(const std::string&) {}
    void Report(int, int) {}
    void Offline() {}
};
#endif

std::int64_t WallClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The table and the error lines of every port, one writer at a time.
class CLiveOutput {
public:
    CLiveOutput(CommandContext& context, ReportFormat format)
        : m_context(context), m_writer(context.out), m_table(m_writer, format) {}

    // The table's header, once every port is open.
    void Begin() {
        std::lock_guard lock(m_mutex);
        m_table.Header();
        m_writer.Flush();
    }

    void Row(const std::string& port, int state, int distance) {
        std::lock_guard lock(m_mutex);
        m_table.Frame(WallClockMilliseconds(), port, state, distance);
        m_writer.Flush();
    }
    void Line(const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_context.err << text << '\n' << std::flush;
    }
    bool Finish() {
        std::lock_guard lock(m_mutex);
        return m_writer.Flush();
    }

private:
    std::mutex m_mutex;
    CommandContext& m_context;
    CRowWriter m_writer;
    CLiveTable m_table;
};

// The version for the broker; a module that does not answer is published as "Unknown", as the
// window shows it, and its reports still go out.
std::string FirmwareOrUnknown(CDeviceConnection& device) {
    try {
        return device.ReadFirmwareVersion();
    } catch (const CliError&) {
        return "Unknown";
    }
}

// One port: its live session with its run, and what the session tells (from the link's owner
// thread). A module published on a broker is waited for after a loss: it goes
// "offline" and, once its port is back and a new run records into a new file, "online" again.
class CPortMonitor final : public ILiveSessionSink {
public:
    // mqtt: where this module's reports are published (none without --mqtt); known before the
    // link exists, since the link may tell of a loss as soon as it is made.
    CPortMonitor(const PortChoice& port, int baudRate, CLiveOutput& output, CMonitorWake& wake,
                 CPresencePublisher* mqtt)
        : m_name(port.name), m_output(output), m_wake(wake), m_mqtt(mqtt), m_waitForReturn(mqtt != nullptr),
          m_device(port, baudRate, this, m_waitForReturn) {}

    bool Start(const std::string& recordFolder) {
        // The version goes to the broker and into the facts beside each recording, as the window
        // asks for it at its connect; a module that does not answer is recorded all the same.
        const std::string version =
            m_mqtt != nullptr || !recordFolder.empty() ? FirmwareOrUnknown(m_device) : std::string();
        if (m_mqtt != nullptr) {
            // Online only for a module still there: a loss seen meanwhile said offline already.
            std::lock_guard lock(m_availability);
            if (m_device.Link().State() == LinkState::Connected) {
                m_mqtt->Online(version);
            }
        }
        // What each recording is made with, beside it; the parameters are not known here, the line's
        // rate and the firmware version are the session's (null when the module did not answer).
        LiveRecordingFacts facts;
        facts.toolVersion = ZELK_RADAR_VERSION;
        facts.reportPeriodMs = kDefaultReportTimeMS;
        const AcquisitionRunSettings settings =
            m_device.Session().RunSettings(recordFolder, false, 0, facts, [this](const std::string& error) {
                m_output.Line("zelk-radar: " + Label() + ": " + error);
            });
        if (!m_device.Link().StartRun(settings)) {
            return false;
        }
        NoteRecording();
        return true;
    }
    // Ends the run, and a wait for a lost port with it: nothing reopens the port or starts another
    // recording after this.
    void Stop() {
        m_device.Link().StopWatching();
        m_device.Link().StopDetection();
    }

    bool Ended() const { return m_ended.load(); }
    bool Failed() const { return m_failed.load(); }
    const std::string& Label() const { return m_device.Label(); }
    std::uint64_t Frames() const { return m_device.Link().Run().GetFrameCount(); }
    // Every recording of this port, oldest first: one per run (a reconnection starts a new one).
    std::vector<std::string> RecordingPaths() const {
        std::lock_guard lock(m_recordingsLock);
        return m_recordings;
    }
    AcquisitionLineFigures LineFigures() const { return m_device.Link().Run().GetLineFigures(); }

    void OnReport(const LiveReport& report, std::span<const std::int32_t>) override {
        m_output.Row(m_name, report.state, report.distance);
        if (m_mqtt != nullptr) {
            m_mqtt->Report(report.state, report.distance);
        }
    }
    void OnLinkChanged(const LinkChange& change) override {
        if (change.cause == LinkCause::DeviceBack) {
            if (change.to == LinkState::Running) {
                NoteRecording();
            }
            m_output.Line("zelk-radar: " + Label() + ": back, a new run records into a new file");
            if (m_mqtt != nullptr) {
                m_mqtt->Online(m_device.Link().FirmwareVersion());
            }
            return;
        }
        if (change.cause != LinkCause::DeviceLost) {
            return;
        }
        m_output.Line("zelk-radar: " + Label() + ": not present any more (" + change.reason + ")" +
                      (m_waitForReturn ? ", waiting for it to come back" : ""));
        if (m_mqtt != nullptr) {
            std::lock_guard lock(m_availability);
            m_mqtt->Offline();
        }
        m_failed = true;
        if (!m_waitForReturn) {
            m_ended = true;
            m_wake.Notify();
        }
    }
    void OnRecordingFailed(bool written, int, const std::string& reason) override {
        m_output.Line("zelk-radar: " + Label() + ": " + (written ? "recording stopped: " : "not recorded: ") +
                      reason);
        m_failed = true;
    }

private:
    // The link's newest recording, once per run (the starting thread or the link's watch thread).
    void NoteRecording() {
        const std::string path = m_device.Link().RecordingPath();
        std::lock_guard lock(m_recordingsLock);
        if (!path.empty() && (m_recordings.empty() || m_recordings.back() != path)) {
            m_recordings.push_back(path);
        }
    }

    std::string m_name;
    CLiveOutput& m_output;
    CMonitorWake& m_wake;
    CPresencePublisher* const m_mqtt;
    // Start's "online" and a loss's "offline" one at a time, so the newest is the true one.
    std::mutex m_availability;
    mutable std::mutex m_recordingsLock;
    std::vector<std::string> m_recordings;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_failed{false};
    const bool m_waitForReturn;
    // Last: the link may tell of its changes as soon as it is made.
    CDeviceConnection m_device;
};

#if ZELK_HAVE_MQTT
// The monitor's publishers when --mqtt was given; stderr lines go through the table's lock.
std::unique_ptr<CMonitorMqtt> MakeMonitorMqtt(const MonitorOptions& options, CLiveOutput& output) {
    if (options.mqtt.url.empty()) {
        return nullptr;
    }
    return std::make_unique<CMonitorMqtt>(
        options.mqtt, options.ports, [&](std::size_t i) { return ResolvePort(options.ports[i]); },
        [&output](const std::string& line) { output.Line("zelk-radar: " + line); });
}
#endif

// The report frames that reached the recording at path, as decode counts them: a write that
// failed (a full disk) keeps only what was written before it.
std::uint64_t FramesRecordedIn(const std::string& path) {
    struct CountOnly final : IRecordingFrameSink {
        void Frame(std::uint64_t, int, int) override {}
        void TailerInvalid() override {}
    } sink;
    CRegularFileReader file;
    std::string notRegular;
    DecodeSummary summary;
    if (!file.Open(path, notRegular)) {
        return 0;
    }
    DecodeFile(file, sink, summary);
    return summary.frames;
}

bool AllEnded(const std::vector<std::unique_ptr<CPortMonitor>>& monitors) {
    for (const auto& m : monitors) {
        if (!m->Ended()) {
            return false;
        }
    }
    return true;
}

void WaitForTheEnd(CMonitorWake& wake, const std::vector<std::unique_ptr<CPortMonitor>>& monitors,
                   double durationSeconds, CLineStatsClock& stats, CLiveOutput& output) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (durationSeconds > 0) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(durationSeconds));
    }
    while (!wake.Interrupted() && !AllEnded(monitors) &&
           (!deadline || std::chrono::steady_clock::now() < *deadline)) {
        wake.Wait(stats.Earliest(deadline));
        if (stats.Due(std::chrono::steady_clock::now())) {
            for (const auto& m : monitors) {
                output.Line(DescribeLineFigures(m->Label(), m->LineFigures(), stats.BaudRate()));
            }
        }
    }
}

} // namespace

int RunMonitor(CommandContext& context, const MonitorOptions& options) {
    CMonitorWake wake;
    CLiveOutput output(context, options.format);
#if ZELK_HAVE_MQTT
    std::unique_ptr<CMonitorMqtt> mqtt = MakeMonitorMqtt(options, output);
#endif
    // Every port named must exist, for --ha-remove too: a typo must not read as a removal.
    std::vector<PortChoice> ports;
    for (const std::string& port : options.ports) {
        ports.push_back(ResolvePort(port));
    }
#if ZELK_HAVE_MQTT
    if (mqtt && options.mqtt.removeDiscovery) {
        // The port is not opened here; a path the port list does not show must still be there.
        for (const PortChoice& port : ports) {
            std::error_code ignored;
            if (!std::filesystem::exists(port.path, ignored)) {
                throw CliError(kExitDevice,
                               port.label + ": not present (\"zelk-radar ports\" lists the ports)");
            }
        }
        mqtt->RemoveDiscovery();
        return kExitDone;
    }
#endif
    // Every port opens before any run starts: a typo costs nothing but the message.
    std::vector<std::unique_ptr<CPortMonitor>> monitors;
    for (const PortChoice& port : ports) {
#if ZELK_HAVE_MQTT
        CPresencePublisher* publisher = mqtt ? &mqtt->Module(monitors.size()) : nullptr;
#else
        CPresencePublisher* publisher = nullptr;
#endif
        monitors.push_back(std::make_unique<CPortMonitor>(port, options.baudRate, output, wake, publisher));
    }
#if ZELK_HAVE_MQTT
    if (mqtt) {
        mqtt->Connect();
    }
#endif
    output.Begin();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        if (!m->Start(options.recordFolder)) {
            throw CliError(kExitDevice, m->Label() + ": the reader could not start");
        }
    }
    CLineStatsClock stats(options.stats, options.statsSeconds, options.baudRate);
    WaitForTheEnd(wake, monitors, options.durationSeconds, stats, output);
    bool failed = false;
    for (const auto& m : monitors) {
        m->Stop();
        failed = failed || m->Failed();
    }
    if (!output.Finish()) {
        throw CliError(kExitDevice, "standard output: write error");
    }
    // Each port's reports and how many of them reached its recordings, counted in the files: a
    // recording that failed (a full disk) holds fewer than the reports.
    for (const auto& m : monitors) {
        std::string recorded;
        std::uint64_t framesRecorded = 0;
        for (const std::string& path : m->RecordingPaths()) {
            recorded += (recorded.empty() ? "" : ", ") + path;
            framesRecorded += FramesRecordedIn(path);
        }
        context.err << m->Label() << ": " << m->Frames() << " reports";
        if (!recorded.empty()) {
            context.err << ", " << framesRecorded << " of them recorded in " << recorded;
        }
        context.err << '\n';
    }
    if (options.stats) {
        for (const auto& m : monitors) {
            context.err << DescribeLineFigures(m->Label(), m->LineFigures(), options.baudRate) << '\n';
        }
    }
    return failed ? kExitDevice : kExitDone;
}

} // namespace zelk::cli
