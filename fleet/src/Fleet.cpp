#include "fleet/Fleet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <future>

#include "ModuleLog.h"
#include "chart/DistanceHistory.h"
#include "common/System.h"
#include "fleet/FleetPorts.h"
#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"
#include "session/PortProbe.h"
#include "session/SessionFiles.h"
#include "tuning/TuningFigures.h"

std::string FleetStateName(int state) {
    switch (state) {
    case 0:
        return "nobody";
    case 1:
        return "moving";
    case 2:
        return "motionless";
    default:
        return "state " + std::to_string(state);
    }
}

std::string FleetFolderName(const std::string& path) {
    // Both separators on every system, so a ports file names the same folders everywhere ("COM40"
    // for \\.\COM40).
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        if (!kept) {
            c = '_';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        return "port";
    }
    return name;
}

std::int64_t FleetLocalClockMs(std::int64_t unixMs) {
    std::tm local{};
    if (!LocalTimeOf(std::time_t(unixMs / 1000), local)) {
        return unixMs;
    }
    return unixMs + std::int64_t(UtcOffsetSecondsOf(local)) * 1000;
}

std::int64_t CFleetLogClock::LocalMs(std::int64_t unixMs) {
    const std::int64_t minute = unixMs / 60000;
    if (minute != m_minute) {
        m_minute = minute;
        m_offsetMs = FleetLocalClockMs(minute * 60000) - minute * 60000;
    }
    return unixMs + m_offsetMs;
}

namespace {

// n in decimal with at least width digits; the end of what was written.
char* Number(char* out, unsigned n, int width) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count < width) {
        digits[count++] = '0';
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

} // namespace

std::size_t FormatFleetLogStamp(std::int64_t localMs, char* out) {
    char clock[kWallClockTextMax + 1];
    const std::size_t length = FormatWallClockTo(localMs, clock);
    // The session log's years have four digits; a clock out of that range keeps the stamp's length.
    std::memcpy(out + 1, clock, std::min<std::size_t>(length, kFleetLogStampLength - 3));
    out[0] = '[';
    out[kFleetLogStampLength - 2] = ']';
    out[kFleetLogStampLength - 1] = ' ';
    return kFleetLogStampLength;
}

std::string FleetLogLine(std::int64_t localMs, const std::string& text) {
    char stamp[kFleetLogStampLength];
    return std::string(stamp, FormatFleetLogStamp(localMs, stamp)) + text + "\r\n";
}

namespace {

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RadarConnectionSettings LinkSettings(const FleetSettings& settings) {
    RadarConnectionSettings link;
    link.reconnect = true;
    // The module's own log says it (the process has no log every module's lines would mix in).
    link.writeLogLines = false;
    link.idleWatchMs = settings.idleWatchMs;
    link.lookIntervalMs = settings.lookIntervalMs;
    return link;
}

std::string ModuleFolder(const FleetSettings& settings, const std::string& path) {
    if (settings.folder.empty()) {
        return {};
    }
    // Joined as bytes: the folder is UTF-8 (a path class would read it in the system's code page on
    // Windows), and '/' separates on both systems.
    const bool separated = std::string(kPathSeparators).find(settings.folder.back()) != std::string::npos;
    return settings.folder + (separated ? "" : "/") + FleetFolderName(path);
}

} // namespace

CFleetModule::CFleetModule(std::string path, int baudRate, const FleetSettings& settings,
                           std::function<void()> changed)
    : m_path(std::move(path)), m_folder(ModuleFolder(settings, m_path)), m_ownBaudRate(std::max(0, baudRate)),
      m_baudRate(baudRate > 0 ? baudRate : settings.baudRate),
      m_periodMs(settings.reportPeriodMs), m_toolVersion(settings.toolVersion), m_changed(std::move(changed)),
      m_log(std::make_unique<CModuleLog>(
          [this](const std::string& failure) { SetProblem(FleetProblem::LogFailed, failure); })),
      m_session(LinkSettings(settings)) {
    m_session.AddSink(*this);
    m_session.Link().CreateDevice();
}

CFleetModule::~CFleetModule() {
    // Ahead of whatever waits: the run ends, the module stops reporting, the port closes; then the
    // line's thread ends. The log closes once nothing writes to it (its own destructor).
    m_session.Link().PostClose({}, true);
    m_session.Link().DestroyDevice();
}

bool CFleetModule::OpenOnLine() {
    CRadarConnection& link = m_session.Link();
    if (link.IsConnected()) {
        return true;
    }
    const LinkState state = link.State();
    if (state == LinkState::WaitingForDevice || state == LinkState::Reconnecting) {
        return false; // the link brings it back by itself
    }
    if (!link.OpenPath(m_path, m_baudRate)) {
        SetProblem(FleetProblem::OpenFailed, link.LastOpenErrorText(), link.LastOpenErrno());
        return false;
    }
    SetProblem(FleetProblem::None);
    // A module that does not answer stays "Unknown" and may still report.
    link.ReadVersion();
    Changed();
    return true;
}

void CFleetModule::Connect() {
    m_session.Link().Post([this] { OpenOnLine(); });
}

void CFleetModule::Start() {
    m_session.Link().Post([this] {
        CRadarConnection& link = m_session.Link();
        if (!OpenOnLine() || link.State() == LinkState::Running) {
            return;
        }
        OpenLog();
        LiveRecordingFacts facts;
        facts.toolVersion = m_toolVersion;
        facts.reportPeriodMs = m_periodMs;
        m_reporting = false;
        AcquisitionRunSettings settings = m_session.RunSettings(
            m_folder, false, DistanceHistoryLength(m_periodMs), facts,
            [this](const std::string& error) { SetProblem(FleetProblem::FactsNotWritten, error); });
        settings.heldAlongside = m_log.get();
        // The tile reads the history when it draws its chart, a few times a second.
        settings.historyToObserver = false;
        if (!link.StartRun(settings)) {
            SetProblem(FleetProblem::RunNotStarted, "the port went away");
        }
        Changed();
    });
}

void CFleetModule::Stop() {
    m_session.Link().Post([this] {
        m_session.Link().StopDetection();
        Changed();
    });
}

void CFleetModule::Disconnect() {
    m_session.Link().PostClose([this] { Changed(); }, true);
}

void CFleetModule::OpenLog() {
    if (m_folder.empty()) {
        return;
    }
    std::string problem;
    if (!m_log->Open(m_folder, problem)) {
        SetProblem(FleetProblem::LogFailed, problem);
    }
}

void CFleetModule::Log(const std::string& text) {
    m_log->Write(FleetLogLine(FleetLocalClockMs(NowUnixMs()), text));
}

void CFleetModule::SetProblem(FleetProblem kind, std::string words, int error) {
    {
        std::lock_guard lock(m_lock);
        m_problemKind = kind;
        m_problemErrno = error;
        m_problem = std::move(words);
    }
    Changed();
}

void CFleetModule::Changed() {
    ++m_generation;
    if (m_changed) {
        m_changed();
    }
}

std::string CFleetModule::LogPath() const {
    return m_log->Path();
}

void CFleetModule::OnReport(const LiveReport& report, std::span<const std::int32_t>) {
    if (report.recording != m_stampedRecording) {
        m_stampedRecording = report.recording;
        m_recordingStampMs = ParseSessionStamp(report.recording).value_or(0);
    }
    // "State=s, M_D=ddd" as the main window's log has it, held with the recording's bytes.
    char line[kFleetLogStampLength + 32];
    char* at = line + FormatFleetLogStamp(std::max(m_reportClock.LocalMs(report.unixMs), m_recordingStampMs), line);
    std::memcpy(at, "State=", 6);
    at = Number(at + 6, report.state, 1);
    std::memcpy(at, ", M_D=", 6);
    at = Number(at + 6, report.distance, 3);
    *at++ = '\r';
    *at++ = '\n';
    m_log->Hold(line, std::size_t(at - line));
    m_reporting = true;
    Changed();
}

void CFleetModule::OnLinkChanged(const LinkChange& change) {
    if (change.cause == LinkCause::DeviceLost) {
        Log("Device lost: " + change.reason);
    } else if (change.cause == LinkCause::DeviceBack) {
        Log("Device back on " + change.portPath +
            (change.to == LinkState::Running ? ": a new run starts with a new recording" : ": connected again"));
    }
    if (change.to != LinkState::Running) {
        m_reporting = false;
    }
    Changed();
}

void CFleetModule::OnRecordingFailed(bool written, int, const std::string& reason) {
    SetProblem(written ? FleetProblem::RecordingStopped : FleetProblem::NotRecorded, reason);
}

FleetMarkOutcome CFleetModule::Mark(Truth truth, std::optional<int> distanceCm) {
    FleetMarkOutcome outcome;
    outcome.path = m_path;
    const LiveRunPosition position = m_session.Position();
    outcome.recording = position.recording;
    if (position.recording.empty()) {
        outcome.error = "no run records on " + m_path;
        return outcome;
    }
    outcome.mark = {position.nextFrame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(position.recording));
    if (!file.Append(outcome.mark, outcome.error)) {
        outcome.error = "cannot write " + file.Path() + ": " + outcome.error;
        return outcome;
    }
    outcome.written = true;
    Log("Mark: frame " + std::to_string(outcome.mark.frame) + ", " + TruthName(truth) +
        (outcome.mark.distanceCm ? ", " + std::to_string(*outcome.mark.distanceCm) + " cm" : std::string()));
    Changed();
    return outcome;
}

FleetFigures CFleetModule::Figures() const {
    FleetFigures figures;
    figures.path = m_path;
    const LiveRunPosition position = m_session.Position();
    figures.recording = position.recording.empty() ? m_session.Link().RecordingPath() : position.recording;
    if (figures.recording.empty()) {
        figures.noteKind = FleetFigures::Note::NoRecording;
        figures.note = "no recording";
        return figures;
    }
    const MarksFileResult marks = ReadMarksFile(MarksPathFor(figures.recording));
    if (marks.status == MarksFileResult::Status::Malformed || marks.status == MarksFileResult::Status::Unreadable) {
        figures.noteKind = FleetFigures::Note::MarksUnreadable;
        figures.note = marks.error;
        return figures;
    }
    if (marks.marks.empty()) {
        figures.noteKind = FleetFigures::Note::NoMarks;
        figures.note = "no marks yet";
        return figures;
    }
    CRecordingIndex index;
    std::string error;
    if (!index.Load(figures.recording, error)) {
        figures.noteKind = FleetFigures::Note::RecordingUnreadable;
        figures.note = error;
        return figures;
    }
    const TuningFigures computed =
        ComputeTuningFigures(index, CFrameTimes::ForRecording(figures.recording, index, m_periodMs), marks.marks);
    figures.rows = DescribeFigures(computed);
    return figures;
}

FleetModuleView CFleetModule::View(bool withHistory) const {
    const CRadarConnection& link = m_session.Link();
    FleetModuleView view;
    view.path = m_path;
    view.baudRate = m_baudRate;
    view.label = link.PortLabel().empty() ? m_path : link.PortLabel();
    view.link = link.State();
    view.firmware = link.FirmwareVersion();
    view.versionAnswered = link.VersionAnswered();
    view.reporting = m_reporting.load();
    if (view.link == LinkState::Running && view.reporting) {
        view.state = link.Run().GetState();
        view.distance = link.Run().GetDistance();
    }
    view.recording = m_session.Position().recording;
    view.recordedFrames = view.recording.empty() ? 0 : link.Run().GetRecordingFrameCount();
    {
        std::lock_guard lock(m_lock);
        view.problemKind = m_problemKind;
        view.problemErrno = m_problemErrno;
        view.problem = m_problem;
    }
    if (withHistory) {
        view.history = const_cast<CFleetModule*>(this)->m_session.Link().History().Snapshot();
    }
    return view;
}

CFleet::CFleet(FleetSettings settings, std::function<void()> wake)
    : m_settings(std::move(settings)), m_wake(std::move(wake)) {}

CFleet::~CFleet() {
    // Each module's line ends while the wake may still be called.
    m_modules.clear();
}

CFleetModule* CFleet::Add(const std::string& path, std::string& error, int baudRate) {
    error = FleetPortProblem(path);
    if (!error.empty()) {
        return nullptr;
    }
    for (const auto& module : m_modules) {
        if (module->Path() == path) {
            error = path + " is in the fleet already";
            return nullptr;
        }
    }
    m_modules.push_back(std::make_unique<CFleetModule>(path, baudRate, m_settings, [this] { ModuleChanged(); }));
    ModuleChanged();
    return m_modules.back().get();
}

bool CFleet::Remove(const std::string& path) {
    const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                    [&](const auto& module) { return module->Path() == path; });
    if (found == m_modules.end()) {
        return false;
    }
    m_modules.erase(found);
    ModuleChanged();
    return true;
}

void CFleet::Move(std::size_t from, std::size_t to) {
    if (from >= m_modules.size() || to >= m_modules.size() || from == to) {
        return;
    }
    auto module = std::move(m_modules[from]);
    m_modules.erase(m_modules.begin() + std::ptrdiff_t(from));
    m_modules.insert(m_modules.begin() + std::ptrdiff_t(to), std::move(module));
    ModuleChanged();
}

std::vector<std::string> CFleet::Ports() const {
    std::vector<std::string> ports;
    for (const auto& module : m_modules) {
        ports.push_back(module->Path());
    }
    return ports;
}

std::vector<FleetPort> CFleet::KeptPorts() const {
    std::vector<FleetPort> ports;
    for (const auto& module : m_modules) {
        ports.push_back({module->Path(), module->OwnBaudRate()});
    }
    return ports;
}

void CFleet::ConnectAll() {
    for (const auto& module : m_modules) {
        module->Connect();
    }
}

void CFleet::StartAll() {
    for (const auto& module : m_modules) {
        module->Start();
    }
}

void CFleet::StopAll() {
    for (const auto& module : m_modules) {
        module->Stop();
    }
}

void CFleet::DisconnectAll() {
    for (const auto& module : m_modules) {
        module->Disconnect();
    }
}

std::vector<FleetMarkOutcome> CFleet::MarkAll(Truth truth, std::optional<int> distanceCm) {
    std::vector<FleetMarkOutcome> outcomes;
    for (const auto& module : m_modules) {
        outcomes.push_back(module->Mark(truth, distanceCm));
    }
    return outcomes;
}

std::vector<FleetFigures> CFleet::FiguresOfAll() const {
    std::vector<FleetFigures> figures;
    for (const auto& module : m_modules) {
        figures.push_back(module->Figures());
    }
    return figures;
}

bool CFleet::TakeChanges() {
    return m_pending.exchange(false);
}

void CFleet::ModuleChanged() {
    // Looked at before it is set: while a change waits, the modules' threads only read the flag
    // and do not take its cache line from each other for every report.
    if (!m_pending.load() && !m_pending.exchange(true) && m_wake) {
        m_wake();
    }
}

std::vector<FleetPort> FindModulePorts(const std::vector<std::string>& paths) {
    std::vector<std::future<PortProbeResult>> probes;
    for (const std::string& path : paths) {
        probes.push_back(std::async(std::launch::async, [path] { return ProbePort(path, kProbeRates); }));
    }
    std::vector<FleetPort> found;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const PortProbeResult result = probes[i].get();
        if (result.problem == ProbeProblem::None) {
            found.push_back({paths[i], result.baudRate});
        }
    }
    return found;
}
