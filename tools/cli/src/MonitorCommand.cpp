#include "cli/MonitorCommand.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/CliError.h"
#include "cli/LineStats.h"
#include "cli/ParamCommands.h"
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
    void Health(const mqtt::HealthFigures&) {}
    void Parameter(const std::string&, const std::string&) {}
    void SetCommandHandler(std::function<void(const mqtt::CommandMessage&)>) {}
};
#endif

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
//
// With writes allowed, the messages on the module's command topics arrive on the MQTT network
// thread (OnCommand): they are checked there and posted as one job each to the link, whose owner
// thread runs them in order: stop the run, the parameter sequence, the read-back, the parameters'
// state topics, and a new run into a new recording whose facts name what was written. m_known
// (the values last read, for the state topics) is shared by the two threads under m_knownLock.
class CPortMonitor final : public ILiveSessionSink {
public:
    // mqtt: where this module's reports are published (none without --mqtt); known before the
    // link exists, since the link may tell of a loss as soon as it is made. writes: act on the
    // command topics.
    CPortMonitor(const PortChoice& port, int baudRate, CLiveOutput& output, CMonitorWake& wake,
                 CPresencePublisher* mqtt, bool writes)
        : m_name(port.name), m_output(output), m_wake(wake), m_mqtt(mqtt), m_writes(mqtt != nullptr && writes),
          m_waitForReturn(mqtt != nullptr), m_device(port, baudRate, this, m_waitForReturn) {}

    // Before Start: the command topics reach this port's link from now on (until Stop).
    void AcceptCommands() {
        if (m_writes) {
            m_mqtt->SetCommandHandler([this](const mqtt::CommandMessage& message) { OnCommand(message); });
        }
    }

    bool Start(const std::string& recordFolder, bool readParams) {
        m_recordFolder = recordFolder;
        // Read by the start itself, in its command mode, and again by a run a reconnection starts.
        m_device.Link().SetReadParametersAtStart(readParams);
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
        // With writes the parameters are read once before the run, for their state topics and the
        // facts; a module that does not answer them still runs.
        ParamRecordFact parameters;
        if (m_writes) {
            try {
                const RadarParam read = ReadModuleParams(m_device);
                parameters = {ParamRecordSource::Read, WallClockMilliseconds(), read};
                PublishParameters(read);
            } catch (const CliError& error) {
                m_output.Line("zelk-radar: " + std::string(error.what()) + "; the parameters are not published");
            }
        }
        HealthChanged();
        return StartRun(parameters);
    }
    // Ends the run, and a wait for a lost port with it: nothing reopens the port or starts another
    // recording after this, and a command still waiting does nothing.
    void Stop() {
        if (m_writes) {
            m_mqtt->SetCommandHandler({});
        }
        m_stopping = true;
        m_device.Link().StopWatching();
        m_device.Link().StopDetection();
    }

    // The health figures on the broker (the monitor's thread, every refresh; the link's owner at
    // each change of the link).
    void HealthChanged() {
        if (m_mqtt == nullptr) {
            return;
        }
        const AcquisitionLineFigures figures = m_device.Link().Run().GetLineFigures();
        mqtt::HealthFigures health;
        {
            std::lock_guard lock(m_healthLock);
            const std::int64_t now = SteadyMilliseconds();
            // A new run counts from 0 again.
            const std::uint64_t before = figures.reportsAccepted >= m_healthReports ? m_healthReports : 0;
            if (m_healthTime != 0 && now - m_healthTime >= 1000) {
                m_reportsPerSecond = double(figures.reportsAccepted - before) * 1000.0 / double(now - m_healthTime);
                m_healthTime = now;
                m_healthReports = figures.reportsAccepted;
            } else if (m_healthTime == 0) {
                m_healthTime = now;
                m_healthReports = figures.reportsAccepted;
            }
            health.reportsPerSecond = m_device.Link().State() == LinkState::Running ? m_reportsPerSecond : 0;
        }
        health.link = LinkStateName(m_device.Link().State());
        health.lastReportMs = figures.lastReportMs;
        health.reconnections = m_reconnections.load();
        health.wrongTails = figures.wrongTails;
        health.skippedBytes = figures.bytesSkipped;
        m_mqtt->Health(health);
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
            ++m_reconnections;
        }
        HealthChanged();
        if (change.cause == LinkCause::DeviceBack) {
            if (change.to == LinkState::Running) {
                NoteRecording();
            }
            m_output.Line("zelk-radar: " + Label() + ": back, a new run records into a new file");
            if (m_mqtt != nullptr) {
                m_mqtt->Online(m_device.Link().FirmwareVersion());
            }
#if ZELK_HAVE_MQTT
            // What came back may hold other values (another module on the same adapter): read
            // them again for the state topics, after the reconnection's own run began.
            if (m_writes && !m_stopping) {
                m_device.Link().Post([this] {
                    ModuleCommand read;
                    read.kind = ModuleCommand::Kind::Read;
                    RunCommand("back", {}, read);
                });
            }
#endif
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
    // A run into a new recording, its facts naming parameters (the starting thread, or a command's
    // job on the link's owner thread).
    bool StartRun(const ParamRecordFact& parameters) {
        // What each recording is made with, beside it; the line's rate and the firmware version are
        // the session's (null when the module did not answer).
        LiveRecordingFacts facts;
        facts.toolVersion = ZELK_RADAR_VERSION;
        facts.reportPeriodMs = kDefaultReportTimeMS;
        facts.parameters = parameters;
        const AcquisitionRunSettings settings =
            m_device.Session().RunSettings(m_recordFolder, false, 0, facts, [this](const std::string& error) {
                m_output.Line("zelk-radar: " + Label() + ": " + error);
            });
        if (!m_device.Link().StartRun(settings)) {
            return false;
        }
        NoteRecording();
        return true;
    }

    void PublishParameters(const RadarParam& values) {
        {
            std::lock_guard lock(m_knownLock);
            m_known = values;
        }
        for (int i = 0; i < kParamKeyCount; ++i) {
            m_mqtt->Parameter(ParamKeysInRecordOrder()[std::size_t(i)].name, FormatParamValue(values, i));
        }
    }

    // A parameter's state topic again, unchanged (nothing when it was never read).
    void RepublishParameter(int index) {
        std::optional<RadarParam> known;
        {
            std::lock_guard lock(m_knownLock);
            known = m_known;
        }
        if (index >= 0 && known) {
            m_mqtt->Parameter(ParamKeysInRecordOrder()[std::size_t(index)].name, FormatParamValue(*known, index));
        }
    }

    void Refuse(const mqtt::CommandMessage& message, const std::string& why, int parameter) {
        m_output.Line("zelk-radar: " + Label() + ": MQTT " + mqtt::PrintableTopic(message.topic) + " " +
                      ShownPayload(message.payload) + " refused: " + why);
        RepublishParameter(parameter);
    }

    static bool ModulePresent(LinkState state) { return state == LinkState::Connected || state == LinkState::Running; }

    // The MQTT network thread: checks and posts, never waits for the line.
    void OnCommand(const mqtt::CommandMessage& message) {
#if ZELK_HAVE_MQTT
        std::string why;
        int parameter = -1;
        std::optional<ModuleCommand> command = CheckModuleCommand(m_mqtt->Topics(), message, why, parameter);
        if (!command) {
            Refuse(message, why, parameter);
            return;
        }
        if (!ModulePresent(m_device.Link().State())) {
            Refuse(message, "the module is not there (waiting for it to come back); nothing was written", parameter);
            return;
        }
        m_device.Link().Post([this, message, command = std::move(*command)] {
            RunCommand("MQTT " + mqtt::PrintableTopic(message.topic), message, command);
        });
#else
        (void)message;
#endif
    }

#if ZELK_HAVE_MQTT
    // The link's owner thread: one command, whole; origin says where it came from in the lines.
    void RunCommand(const std::string& origin, const mqtt::CommandMessage& message, const ModuleCommand& command) {
        // A command's message is told why it was not carried out; the read after a return is not.
        const bool told = !message.topic.empty();
        if (m_stopping) {
            if (told) {
                Refuse(message, "the monitor is ending; nothing was written", command.parameter);
            }
            return;
        }
        const LinkState state = m_device.Link().State();
        if (!ModulePresent(state)) {
            if (told) {
                Refuse(message, "the module went away before its turn; nothing was written", command.parameter);
            }
            return;
        }
        const bool wasRunning = state == LinkState::Running;
        // A parameter sequence stops the run first, as the parameter window's does.
        m_device.Link().StopDetection();
        std::optional<RadarParam> held;
        ParamRecordSource source = ParamRecordSource::Written;
        std::string done;
        std::string failed;
        try {
            switch (command.kind) {
            case ModuleCommand::Kind::Write:
            case ModuleCommand::Kind::Restore: {
                const ParamWriteResult result = command.kind == ModuleCommand::Kind::Write
                                                    ? WriteModuleParams(m_device, command.changes)
                                                    : RestoreModuleParams(m_device);
                if (result.readBack) {
                    held = result.held;
                }
                failed = result.error;
                done = command.kind == ModuleCommand::Kind::Write
                           ? std::string(ParamKeysInRecordOrder()[std::size_t(command.parameter)].name) + "=" +
                                 message.payload + " written"
                           : "the defaults restored";
                break;
            }
            case ModuleCommand::Kind::Read:
                held = ReadModuleParams(m_device);
                source = ParamRecordSource::Read;
                done = "the parameters read";
                break;
            }
        } catch (const CliError& error) {
            failed = error.what();
        }
        if (held) {
            PublishParameters(*held);
        } else {
            RepublishParameter(command.parameter);
        }
        if (!failed.empty()) {
            m_output.Line("zelk-radar: " + origin + ": " + failed);
        }
        const bool resume = wasRunning && !m_stopping;
        if (failed.empty()) {
            m_output.Line("zelk-radar: " + Label() + ": " + origin + ": " + done +
                          (resume ? ", a new run records into a new file" : ""));
        }
        if (resume && m_device.Link().IsConnected()) {
            ParamRecordFact fact;
            if (held) {
                fact = {source, WallClockMilliseconds(), *held};
            }
            if (!StartRun(fact)) {
                m_output.Line("zelk-radar: " + Label() + ": the reader could not start again after " + origin);
            }
        }
        HealthChanged();
    }
#endif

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
    const bool m_writes;
    std::string m_recordFolder; // set by Start, before any command is accepted
    std::atomic<bool> m_stopping{false};
    std::mutex m_knownLock;
    std::optional<RadarParam> m_known;
    std::atomic<std::uint64_t> m_reconnections{0};
    std::mutex m_healthLock;
    std::int64_t m_healthTime = 0; // steady ms of the last rate sample
    std::uint64_t m_healthReports = 0;
    double m_reportsPerSecond = 0;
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
                   double durationSeconds, CLineStatsClock& stats, CLineStatsClock& health, CLiveOutput& output) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (durationSeconds > 0) {
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(durationSeconds));
    }
    while (!wake.Interrupted() && !AllEnded(monitors) &&
           (!deadline || std::chrono::steady_clock::now() < *deadline)) {
        wake.Wait(stats.Earliest(health.Earliest(deadline)));
        if (health.Due(std::chrono::steady_clock::now())) {
            for (const auto& m : monitors) {
                m->HealthChanged();
            }
        }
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
        monitors.push_back(std::make_unique<CPortMonitor>(port, options.baudRate, output, wake, publisher,
                                                          options.mqtt.allowWrites));
    }
#if ZELK_HAVE_MQTT
    if (mqtt) {
        mqtt->Connect();
    }
#endif
    output.Begin();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i];
        m->AcceptCommands();
        if (!m->Start(options.recordFolder, options.readParams)) {
            throw CliError(kExitDevice, m->Label() + ": the reader could not start");
        }
    }
    CLineStatsClock stats(options.stats, options.statsSeconds, options.baudRate);
    // The health figures go to the broker as often as an unchanged state does.
    CLineStatsClock health(!options.mqtt.url.empty(), kStateRefreshSeconds, options.baudRate);
    WaitForTheEnd(wake, monitors, options.durationSeconds, stats, health, output);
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
