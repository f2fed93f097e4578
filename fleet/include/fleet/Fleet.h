#pragma once
// Several radar modules in one process, without widgets. A fleet holds one CFleetModule per port;
// each is a live session (CLiveSession: its own line's owner thread) that records as the main
// window does: each run's recording with the .json facts beside it, its marks file, and a session
// log of the module's own, all in a folder of the module's own (<root>/<port's name>), so that
// the review finds the log beside each recording and times its frames by it. The log holds, as the
// main window's does, "[YYYY-MM-DD HH:MM:SS.mmm] State=s, M_D=ddd" per report and lines for a
// loss, a return and each mark. A lost module is waited for and, once back, records into a new
// file (the link does that itself); the other modules go on untouched.
//
// What a window draws: View (any thread) of each module, and one wake for all modules. The fleet
// calls wake (from any module's owner thread) when something changed and no change waits yet;
// TakeChanges (the fleet's owner) takes them all, so a window wakes once however many reports
// came meanwhile and draws every tile in one frame.
//
// Threads: the fleet, its modules' Connect/Start/Stop/Disconnect/Mark and the destructor belong
// to the fleet's owner (the thread that made it: the UI thread of a window); those calls post
// jobs to the module's line and never wait for it. View, Generation and the getters may be called
// from any thread. Each module's log is written by its line's owner thread (its report lines held
// and written out by the run, a few reports at a time) and by Mark, under the log's own lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleet/FleetPorts.h"
#include "live/LiveSession.h"
#include "tuning/TruthMarks.h"

class CModuleLog;

// What the fleet knows of every recording and line.
struct FleetSettings {
    // Where the modules' folders are made ("": nothing is recorded).
    std::string folder;
    int baudRate = 256000;
    int reportPeriodMs = 50;
    std::string toolVersion;
    // How often an idle line is looked at and a lost port looked for (the link's settings).
    int idleWatchMs = 200;
    int lookIntervalMs = 1000;
};

// What keeps a module from doing what it was asked, for a window to say in words of its own.
enum class FleetProblem {
    None,
    OpenFailed,       // the port did not open: problemErrno, problem the system's words
    RunNotStarted,    // the port went away between the start commands and the run
    FactsNotWritten,  // the .json beside a recording
    LogFailed,        // the module's session log could not be made or written
    NotRecorded,      // the recording could not be created
    RecordingStopped, // a write to the recording failed; the run goes on
};

// One module as a window draws it.
struct FleetModuleView {
    std::string path;
    int baudRate = 0; // the rate the module's port is opened at (its own, else the fleet's)
    std::string label; // the link's "COM<n> (<path>)", the path before any open
    LinkState link = LinkState::NotConnected;
    std::string firmware;        // "Unknown" until the module answered
    bool versionAnswered = true; // false once the version query got no answer
    int state = 0;               // the newest report's (0 without a run)
    int distance = 0;
    bool reporting = false;      // a report came in this run
    std::string recording;       // the run's recording ("" without one)
    std::uint64_t recordedFrames = 0;
    // The last failed open or recording (None for none), and the library's words of why.
    FleetProblem problemKind = FleetProblem::None;
    int problemErrno = 0;
    std::string problem;
    std::vector<std::int32_t> history; // the last 15 s of distances, oldest first
};

// "nobody", "moving", "motionless" for the report states 0, 1, 2; "state <n>" for others.
std::string FleetStateName(int state);
// The part of path a module's folder is named by: its file name, with every character other than
// ASCII letters, digits, '.', '-' and '_' as '_' ("port" when nothing is left).
std::string FleetFolderName(const std::string& path);
// unixMs as the session log's clock counts it: the local wall clock, counted as if it were UTC
// (see review/FrameTimes.h).
std::int64_t FleetLocalClockMs(std::int64_t unixMs);
// A line of a module's session log: "[YYYY-MM-DD HH:MM:SS.mmm] <text>\r\n" at localMs
// (FleetLocalClockMs), as the main window's session log writes its lines.
std::string FleetLogLine(std::int64_t localMs, const std::string& text);
// The stamp that begins such a line, "[YYYY-MM-DD HH:MM:SS.mmm] ", written to out; its length.
inline constexpr std::size_t kFleetLogStampLength = 26;
std::size_t FormatFleetLogStamp(std::int64_t localMs, char* out);

// FleetLocalClockMs for one thread that asks many times a second (a module's report lines): the
// local offset is looked up again only when the time moves into another minute (offsets change
// on whole minutes), not for every report. Not shared between threads.
class CFleetLogClock {
public:
    std::int64_t LocalMs(std::int64_t unixMs);

private:
    std::int64_t m_minute = -1; // unixMs / 60000 of the offset below
    std::int64_t m_offsetMs = 0;
};

// The ports among paths where a module answers, in the order given, found as zelk-radar find finds
// them (ProbePort at the probe's rates, every port at once), each with the rate it answered at; a
// port held by anyone is passed over.
std::vector<FleetPort> FindModulePorts(const std::vector<std::string>& paths);

// A mark made for one module.
struct FleetMarkOutcome {
    std::string path;      // the module's port
    std::string recording; // the recording it was made in ("" when none records)
    TruthMark mark;
    bool written = false;
    std::string error; // why not
};

// One module's tuning figures as label and value (DescribeFigures), or why there are none.
struct FleetFigures {
    enum class Note { None, NoRecording, NoMarks, MarksUnreadable, RecordingUnreadable };
    std::string path;
    std::string recording;
    std::vector<std::pair<std::string, std::string>> rows;
    Note noteKind = Note::None;
    std::string note; // in plain words: "no recording", "no marks yet", a read error
};

class CFleetModule final : private ILiveSessionSink {
public:
    // changed runs on any thread after each change a window draws. baudRate: the module's own line
    // rate; 0 takes the settings'.
    CFleetModule(std::string path, int baudRate, const FleetSettings& settings, std::function<void()> changed);
    // The port closes (the module told to stop reporting first) and its thread ends.
    ~CFleetModule() override;
    CFleetModule(const CFleetModule&) = delete;
    CFleetModule& operator=(const CFleetModule&) = delete;

    const std::string& Path() const { return m_path; }
    // The rate the port is opened at, and the module's own rate as kept (0: the fleet's).
    int BaudRate() const { return m_baudRate; }
    int OwnBaudRate() const { return m_ownBaudRate; }
    // The module's folder ("" when the fleet records nothing).
    const std::string& Folder() const { return m_folder; }
    // Owner. Opens the port and asks for the version (nothing when it is open or being waited for).
    void Connect();
    // Owner. Connects when needed, then starts a run that records (nothing while one goes).
    void Start();
    // Owner. Ends the run; the port stays open.
    void Stop();
    // Owner. Ahead of the jobs waiting: ends a run (the module told to stop reporting) and closes
    // the port; a wait for a lost port ends with it.
    void Disconnect();
    // Owner. The truth from the module's next report on, in its run's marks file and its log.
    FleetMarkOutcome Mark(Truth truth, std::optional<int> distanceCm);
    // Owner. The figures of the run's recording against its marks so far (reads both files).
    FleetFigures Figures() const;

    // Any thread. The distance history only withHistory (it is the largest part).
    FleetModuleView View(bool withHistory = true) const;
    // Counts the changes told so far: a window redraws a module whose count moved.
    std::uint64_t Generation() const { return m_generation.load(); }
    // The module's session log ("" before the first run).
    std::string LogPath() const;
    CLiveSession& Session() { return m_session; }

private:
    // ILiveSessionSink (the line's owner thread).
    void OnReport(const LiveReport& report, std::span<const std::int32_t> history) override;
    void OnLinkChanged(const LinkChange& change) override;
    void OnRecordingFailed(bool written, int error, const std::string& reason) override;
    // The line's owner thread: opens the port when it is not; false when it could not be.
    bool OpenOnLine();
    // The line's owner thread: the module's log, opened once (before its first recording).
    void OpenLog();
    // A line written to the log at once, after the report lines held before it.
    void Log(const std::string& text);
    void SetProblem(FleetProblem kind, std::string words = {}, int error = 0);
    void Changed();

    const std::string m_path;
    const std::string m_folder;
    const int m_ownBaudRate;
    const int m_baudRate;
    const int m_periodMs;
    const std::string m_toolVersion;
    const std::function<void()> m_changed;
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<bool> m_reporting{false};
    mutable std::mutex m_lock; // m_problem*
    FleetProblem m_problemKind = FleetProblem::None;
    int m_problemErrno = 0;
    std::string m_problem;
    // The session log: report lines held and written out with the run's held bytes (the run is
    // given it as its heldAlongside), the others at once.
    std::unique_ptr<CModuleLog> m_log;
    // The line's owner thread: the recording the last report belonged to, and its name's stamp.
    // Names are unique within the process, so when several modules begin at one moment a name's
    // stamp may run a few ms ahead of the clock; a report line is never stamped before its
    // recording's name, so the review matches the log to the recording frame for frame.
    std::string m_stampedRecording;
    std::int64_t m_recordingStampMs = 0;
    CFleetLogClock m_reportClock; // the line's owner thread
    // Last: its line's thread tells this module of changes as soon as it is made, and goes first.
    CLiveSession m_session;
};

class CFleet {
public:
    // wake: see the threads above; it may run on any thread and must stay callable until the
    // fleet is destroyed.
    CFleet(FleetSettings settings, std::function<void()> wake);
    ~CFleet();
    CFleet(const CFleet&) = delete;
    CFleet& operator=(const CFleet&) = delete;

    const FleetSettings& Settings() const { return m_settings; }
    // Adds a module on path at the end, at its own line rate baudRate (0: the settings'); null with
    // error set when path cannot be kept (FleetPortProblem) or is in the fleet already.
    CFleetModule* Add(const std::string& path, std::string& error, int baudRate = 0);
    // Ends the module on path (as its destructor does) and drops it; false when it is not here.
    bool Remove(const std::string& path);
    // Moves the module at from to position to (both within Count()).
    void Move(std::size_t from, std::size_t to);
    std::size_t Count() const { return m_modules.size(); }
    CFleetModule& At(std::size_t index) { return *m_modules[index]; }
    const CFleetModule& At(std::size_t index) const { return *m_modules[index]; }
    // The ports in the fleet's order; with the rates of their own, as the ports file keeps them.
    std::vector<std::string> Ports() const;
    std::vector<FleetPort> KeptPorts() const;

    void ConnectAll();
    // Connects those that are not and starts a run on every module without one.
    void StartAll();
    void StopAll();
    void DisconnectAll();
    // One truth for every module, each at its own next report.
    std::vector<FleetMarkOutcome> MarkAll(Truth truth, std::optional<int> distanceCm);
    std::vector<FleetFigures> FiguresOfAll() const;

    // True when something changed since the last call; the next change wakes again.
    bool TakeChanges();

private:
    void ModuleChanged();

    FleetSettings m_settings;
    std::function<void()> m_wake;
    std::atomic<bool> m_pending{false};
    std::vector<std::unique_ptr<CFleetModule>> m_modules;
};
