/*
 * Runs several radar modules side by side, one session line per port, and gathers what a window
 * draws of them. Connect, Start and Stop become jobs on a module's line thread, which opens the
 * port, starts runs and hands reports and link changes to the sink methods. Those write the
 * session log, update state under m_lock or in atomics, and call Changed, which ends in the
 * fleet's shared wake. The owner then calls TakeChanges and reads View. Marks and figures instead
 * work on the files beside a recording, on the caller's thread.
 */
#include "fleet/Fleet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>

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

// "/dev/ttyUSB0" gives "ttyUSB0", and a last part "usb:1" gives "usb_1".
std::string FleetFolderName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        if (!kept) {
            c = '_';
        }
    }
    // "." and ".." pass the loop unchanged, but as folder names they would mean the root folder
    // itself or its parent. A path that ends in a separator has an empty file name and lands here
    // too.
    if (name.empty() || name == "." || name == "..") {
        return "port";
    }
    return name;
}

// The offset is looked up for the very moment asked about, so a time before a clock change keeps
// its own offset. At UTC+1, 1700000000123 becomes 1700003600123: the seconds move by 3600 and the
// milliseconds are carried over.
std::int64_t FleetLocalClockMs(std::int64_t unixMs) {
    const std::time_t seconds = std::time_t(unixMs / 1000);
    std::tm local{};
    LocalTimeOf(seconds, local);
    return (std::int64_t(seconds) + UtcOffsetSecondsOf(local)) * 1000 + unixMs % 1000;
}

std::string FleetLogLine(std::int64_t localMs, const std::string& text) {
    const std::time_t seconds = std::time_t(localMs / 1000);
    std::tm clock{};
    // localMs already includes the local offset, so it is split as UTC; a local conversion would
    // add the offset twice. 3723004 prints as 1970-01-01 01:02:03.004.
    UtcTimeOf(seconds, clock);
    char stamp[48];
    std::snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d.%03d] ", clock.tm_year + 1900,
                  clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec, int(localMs % 1000));
    return stamp + text + "\r\n";
}

namespace {

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

RadarConnectionSettings LinkSettings(const FleetSettings& settings) {
    RadarConnectionSettings link;
    // OpenOnLine relies on this: it leaves a lost port alone because the link itself brings it
    // back.
    link.reconnect = true;
    // The module's own log says it (the process has no log every module's lines would mix in).
    link.writeLogLines = false;
    link.idleWatchMs = settings.idleWatchMs;
    link.lookIntervalMs = settings.lookIntervalMs;
    return link;
}

// An empty result is what turns the log off: OpenLog returns at once on it.
std::string ModuleFolder(const FleetSettings& settings, const std::string& path) {
    if (settings.folder.empty()) {
        return {};
    }
    return (std::filesystem::path(settings.folder) / FleetFolderName(path)).string();
}

} // namespace

// The folder is made from m_path, not from path, which has been moved from by then; this needs
// m_path to stay declared before m_folder.
CFleetModule::CFleetModule(std::string path, const FleetSettings& settings, std::function<void()> changed)
    : m_path(std::move(path)), m_folder(ModuleFolder(settings, m_path)), m_baudRate(settings.baudRate),
      m_periodMs(settings.reportPeriodMs), m_toolVersion(settings.toolVersion), m_changed(std::move(changed)),
      m_session(LinkSettings(settings)) {
    // The sink is added before the device is created, so that no change from the line goes untold.
    m_session.AddSink(*this);
    m_session.Link().CreateDevice();
}

CFleetModule::~CFleetModule() {
    // Ahead of whatever waits: the run ends, the module stops reporting, the port closes; then the
    // line's thread ends. The log closes once nothing writes to it.
    m_session.Link().PostClose({}, true);
    m_session.Link().DestroyDevice();
    std::lock_guard lock(m_lock);
    if (m_log != nullptr) {
        std::fclose(m_log);
        m_log = nullptr;
    }
}

// True means the port is open now. While the link waits for a lost port the answer is false, so a
// Start that comes then ends without a run of its own.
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
        SetProblem("cannot open " + m_path + ": " + link.LastOpenErrorText());
        return false;
    }
    // A successful open wipes the words of an earlier failure.
    SetProblem({});
    // A module that does not answer stays "Unknown" and may still report.
    link.ReadVersion();
    // Told a second time, after SetProblem, because the version query has changed what View shows
    // since.
    Changed();
    return true;
}

void CFleetModule::Connect() {
    m_session.Link().Post([this] { OpenOnLine(); });
}

void CFleetModule::Start() {
    // The checks run inside the job, so they see the state the earlier jobs left: of two Starts in
    // a row, the second finds the link Running and does nothing.
    m_session.Link().Post([this] {
        CRadarConnection& link = m_session.Link();
        if (!OpenOnLine() || link.State() == LinkState::Running) {
            return;
        }
        // Before StartRun, so that the first report already finds a log to go to.
        OpenLog();
        LiveRecordingFacts facts;
        facts.toolVersion = m_toolVersion;
        facts.reportPeriodMs = m_periodMs;
        // Until this run's first report, View shows state and distance as 0 instead of the figures
        // of the run before.
        m_reporting = false;
        const AcquisitionRunSettings settings = m_session.RunSettings(
            m_folder, false, DistanceHistoryLength(m_periodMs), facts,
            [this](const std::string& error) { SetProblem("recording facts not written: " + error); });
        if (!link.StartRun(settings)) {
            SetProblem("the run did not start: the port went away");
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

// Later runs go on in the same log. After a failed write m_log is null again, so the next Start
// makes a new file.
void CFleetModule::OpenLog() {
    std::lock_guard lock(m_lock);
    if (m_log != nullptr || m_folder.empty()) {
        return;
    }
    int error = 0;
    CreateSessionFolder(m_folder);
    m_log = CreateNewSessionFile(m_folder, ".log", m_logPath, error);
    if (m_log == nullptr) {
        // Set directly, since SetProblem would take m_lock a second time and hang. Start calls
        // Changed afterwards, which brings the words to the window.
        m_problem = "cannot create a session log in " + m_folder + ": " + std::strerror(error != 0 ? error : EIO);
    }
}

// A localMs of 0 stands for the present moment. Reports and link changes come from the line's
// thread and marks from the owner's, so the lock keeps their lines from mixing. Without an open
// log the line is dropped.
void CFleetModule::Log(const std::string& text, std::int64_t localMs) {
    const std::string line = FleetLogLine(localMs != 0 ? localMs : FleetLocalClockMs(NowUnixMs()), text);
    std::lock_guard lock(m_lock);
    if (m_log == nullptr) {
        return;
    }
    // The flush hands each line to the system at once. On failure m_problem is set without
    // SetProblem, as m_lock is held; the methods that log call Changed themselves afterwards.
    if (WriteAllToFile(m_log, line.data(), line.size()) != line.size() || std::fflush(m_log) != 0) {
        // The lines before stay whole; no torn line follows.
        m_problem = "writing " + m_logPath + " failed: " + std::strerror(errno != 0 ? errno : EIO);
        // Closed after the message is built, because fclose may change errno.
        std::fclose(m_log);
        m_log = nullptr;
    }
}

void CFleetModule::SetProblem(std::string problem) {
    {
        std::lock_guard lock(m_lock);
        m_problem = std::move(problem);
    }
    // Called with m_lock released: the callback may lead to View, which takes the same lock.
    Changed();
}

void CFleetModule::Changed() {
    // Counted before the callback, so that whoever it wakes finds the new count.
    ++m_generation;
    if (m_changed) {
        m_changed();
    }
}

std::string CFleetModule::LogPath() const {
    std::lock_guard lock(m_lock);
    return m_logPath;
}

void CFleetModule::OnReport(const LiveReport& report, std::span<const std::int32_t>) {
    // Two ints of at most 11 characters each and 12 fixed characters make 34, so the text fits. A
    // distance of 7 is written as 007.
    char text[40];
    std::snprintf(text, sizeof(text), "State=%d, M_D=%03d", int(report.state), int(report.distance));
    // The name is parsed once per recording, not for every report. A name without a stamp gives 0,
    // and the report's own time then stands.
    if (report.recording != m_stampedRecording) {
        m_stampedRecording = report.recording;
        m_recordingStampMs = ParseSessionStamp(report.recording).value_or(0);
    }
    // With a recording stamped 12:00:00.005, a report from 12:00:00.002 is logged at .005.
    Log(text, std::max(FleetLocalClockMs(report.unixMs), m_recordingStampMs));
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
    // Whatever the cause, leaving Running ends the reporting, so View stops showing the last state
    // and distance.
    if (change.to != LinkState::Running) {
        m_reporting = false;
    }
    Changed();
}

void CFleetModule::OnRecordingFailed(bool written, int, const std::string& reason) {
    SetProblem(std::string(written ? "recording stopped: " : "not recorded: ") + reason);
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
    // The mark takes effect at the next frame to be recorded. A distance is kept for
    // Truth::Present alone and dropped for other truths.
    outcome.mark = {position.nextFrame, truth, truth == Truth::Present ? distanceCm : std::nullopt};
    CTruthMarksFile file(MarksPathFor(position.recording));
    if (!file.Append(outcome.mark, outcome.error)) {
        outcome.error = "cannot write " + file.Path() + ": " + outcome.error;
        return outcome;
    }
    outcome.written = true;
    // Logged after the marks file has taken the mark, so the log names no mark that the file
    // lacks.
    Log("Mark: frame " + std::to_string(outcome.mark.frame) + ", " + TruthName(truth) +
        (outcome.mark.distanceCm ? ", " + std::to_string(*outcome.mark.distanceCm) + " cm" : std::string()));
    Changed();
    return outcome;
}

FleetFigures CFleetModule::Figures() const {
    FleetFigures figures;
    figures.path = m_path;
    const LiveRunPosition position = m_session.Position();
    // With no run recording, the link's recording path is used instead, so figures can still be
    // had after a run.
    figures.recording = position.recording.empty() ? m_session.Link().RecordingPath() : position.recording;
    if (figures.recording.empty()) {
        figures.note = "no recording";
        return figures;
    }
    const MarksFileResult marks = ReadMarksFile(MarksPathFor(figures.recording));
    // A missing marks file is no error here: it falls through to "no marks yet". Both checks come
    // before the recording is loaded, which is needless work without marks.
    if (marks.status == MarksFileResult::Status::Malformed || marks.status == MarksFileResult::Status::Unreadable) {
        figures.note = "marks not read: " + marks.error;
        return figures;
    }
    if (marks.marks.empty()) {
        figures.note = "no marks yet";
        return figures;
    }
    CRecordingIndex index;
    std::string error;
    if (!index.Load(figures.recording, error)) {
        figures.note = error;
        return figures;
    }
    const TuningFigures computed =
        ComputeTuningFigures(index, CFrameTimes::ForRecording(figures.recording, index, m_periodMs), marks.marks);
    figures.rows = DescribeFigures(computed);
    return figures;
}

// The fields are read one after another while the line goes on, so they may stem from slightly
// different moments; a later change raises the generation and leads to a new View.
FleetModuleView CFleetModule::View() const {
    const CRadarConnection& link = m_session.Link();
    FleetModuleView view;
    view.path = m_path;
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
        view.problem = m_problem;
    }
    view.history = const_cast<CFleetModule*>(this)->m_session.Link().History().Snapshot();
    return view;
}

CFleet::CFleet(FleetSettings settings, std::function<void()> wake)
    : m_settings(std::move(settings)), m_wake(std::move(wake)) {}

CFleet::~CFleet() {
    // Each module's line ends while the wake may still be called.
    m_modules.clear();
}

CFleetModule* CFleet::Add(const std::string& path, std::string& error) {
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
    // The callback holds this fleet's address, and the module may call it from its line's thread
    // until it is destroyed.
    m_modules.push_back(std::make_unique<CFleetModule>(path, m_settings, [this] { ModuleChanged(); }));
    ModuleChanged();
    // The vector holds pointers, so this one stays valid when modules are added or moved, until
    // its module is removed.
    return m_modules.back().get();
}

bool CFleet::Remove(const std::string& path) {
    const auto found = std::find_if(m_modules.begin(), m_modules.end(),
                                    [&](const auto& module) { return module->Path() == path; });
    if (found == m_modules.end()) {
        return false;
    }
    // Runs the module's destructor, which ends its line. path may refer to that module's own
    // Path(), so it must not be read from here on.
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
    // to is the final position, counted after the removal: moving 0 to 2 in A B C D leaves B C D,
    // then gives B C A D. The last index inserts at the end.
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

// A module that cannot be marked does not stop the others; its outcome carries the error, in the
// fleet's order.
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
    // Call this before reading the views: a change that comes after the flag is cleared wakes
    // again, whereas clearing it after the reading could swallow one.
    return m_pending.exchange(false);
}

void CFleet::ModuleChanged() {
    // exchange returns the earlier value, so of three reports before the next TakeChanges just the
    // first wakes. The wake may run on a line's thread and must not wait for the owner, who may be
    // ending that line.
    if (!m_pending.exchange(true) && m_wake) {
        m_wake();
    }
}

std::vector<std::string> FindModulePorts(const std::vector<std::string>& paths) {
    std::vector<std::future<PortProbeResult>> probes;
    for (const std::string& path : paths) {
        // A thread per port makes the search last about as long as its slowest probe, not the sum
        // of them.
        probes.push_back(std::async(std::launch::async, [path] { return ProbePort(path, kProbeRates); }));
    }
    std::vector<std::string> found;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // get waits for that port's probe, and reading by index keeps the given order whichever
        // probe ends first.
        if (probes[i].get().problem == ProbeProblem::None) {
            found.push_back(paths[i]);
        }
    }
    return found;
}
