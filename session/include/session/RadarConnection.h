#pragma once
// The link to one radar module, without any window: the module's line (CRadarLine), the port it
// was opened on (device path, "COM<n> (<path>)" label and USB adapter identity), the module's
// firmware version, the acquisition run, and one state for all of it. The link watches its port
// for its whole life: a hang-up or a vanished device is seen while a run reads and while the link
// is connected and idle (by a look at the line that reads none of the module's bytes). After a loss
// it waits for the port to come back (the same path, or the same USB adapter under another path),
// reopens it at the same rate, reads the version again and, when the loss ended a run, starts a new
// run with a new recording. All of that happens on the link's own thread, never on the owner's.
//
// The rule: one thread, the link's owner thread "RadarLink", makes every system call on the
// module's port from its open to its close. Everyone else posts a job (Post, PostClose): jobs run
// whole, one at a time, in the order posted, but a close, which goes first and ends the job under
// way at its next command. No caller waits for the line: outcomes come back through the observer
// or the job itself, and the getters read what the owner thread last stored, under m_state alone.
//
// The calls marked "owner" post themselves and wait for their end when made elsewhere (the command
// line's calls), and run at once when made by a job on the owner thread.
//
// Jobs run one at a time, each to its end, in the order posted: a job is a whole sequence (an
// open and the version query, a start, a stop, a parameter sequence, a rate search), so no
// sequence cuts another short. A loss and a reconnection are the owner thread's own work between
// jobs. Close is the one exception: it goes ahead of the jobs waiting, and the job under way ends
// at its next command (commands it would still send go nowhere, but those that leave command mode
// and stop the reports), then the port closes.
// A reconnection (reopen, version, and after a run the new run's start) is one unit to every other
// job: until it is complete the link is not connected to the owner (IsConnected false, no
// exchange, no owner's start or stop), so a button pressed meanwhile gets the usual "not
// connected" answer instead of meeting a run it did not start.
// A sequence that spans several calls (an exchange made elsewhere, call by call) holds the line
// from BeginExchange until the exchange is destroyed: the jobs of other threads wait for it. A
// close or a loss ends it, and so does a new sequence of its own thread; its later calls then
// send nothing.
// Observer calls come from the owner thread. An observer stores or posts what it was told and
// may use the "any thread" getters; an owner call made from inside runs at once.
// Locks: m_state guards what the getters read and the job queue; it is never held while the line
// is used, so no getter ever waits for the module.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/SerialPortIdentity.h"
#include "common/Threads.h"
#include "device/RadarDevice.h"
#include "device/RadarLine.h"
#include "params/RadarParam.h"
#include "session/AcquisitionRun.h"
#include "session/PortProbe.h"

// The module's line: no parity, one stop bit, input that arrived before the open dropped, and
// 150 ms for the replies of the calls that take no time-out of their own (version, start, stop).
inline constexpr int kLinkParityNone = 2;
inline constexpr int kLinkStopBits = 1;
inline constexpr int kLinkFlushInput = 1;
inline constexpr int kLinkReplyTimeoutMs = 150;

enum class LinkState {
    NotConnected,     // no port open
    Connected,        // port open, no run
    Running,          // port open, a run reads
    WaitingForDevice, // the port went away; the link looks for it about once a second
    Reconnecting,     // the lost port is open again; version and (after a run) start commands go out
};
// "not connected", "connected", "running", "waiting for the device", "reconnecting".
const char* LinkStateName(LinkState state);

enum class LinkCause {
    Owner,      // an owner's call (open, close, start, stop)
    DeviceLost, // the port hung up or vanished
    PortBack,   // the lost port is present and open again (to Reconnecting)
    DeviceBack, // the reconnection is complete (to Connected or Running)
};

// One change of the link's state.
struct LinkChange {
    LinkState from = LinkState::NotConnected;
    LinkState to = LinkState::NotConnected;
    LinkCause cause = LinkCause::Owner;
    std::string portPath;  // the port the link was (or is now) open on
    std::string portLabel; // "COM<n> (<path>)" of that port
    std::string reason;    // DeviceLost: why, in the system's words ("the line hung up (POLLHUP)")
    LinkReason reasonCode = LinkReason::None; // DeviceLost: the same reason as a code
    int reasonErrno = 0;                      // DeviceLost: its errno, 0 where there is none
    bool runWasActive = false;                // DeviceLost, PortBack, DeviceBack: the loss ended a run
    bool versionAnswered = true;              // DeviceBack: the module answered the version query
};

// What the link tells its owner (see the threads above).
class IRadarConnectionObserver {
public:
    virtual ~IRadarConnectionObserver() = default;
    virtual void OnLinkStateChanged(const LinkChange& change) = 0;
    // From the run's reader thread, as IAcquisitionObserver tells them.
    virtual void OnFrameAccepted(std::uint8_t /*state*/, std::uint16_t /*distance*/,
                                 std::span<const std::int32_t> /*history*/) {}
    virtual void OnRecordingFailed(bool /*written*/, int /*error*/, const std::string& /*reason*/) {}
};

struct RadarConnectionSettings {
    // After a loss: wait for the port and reopen it (true), or end not connected (false).
    bool reconnect = true;
    // "Device lost: ..." for a loss while idle and "Device back on ..." in the session log.
    bool writeLogLines = true;
    // How often the idle line is looked at (a loss is seen within this), and how often a lost
    // port is looked for (one enumeration of the serial ports each).
    int idleWatchMs = 200;
    int lookIntervalMs = 1000;
};

// What a search for the module's line rate on the link's own line came to.
enum class RateSearchOutcome {
    Found,          // the module answered the version request or reported at baudRate
    NothingAnswers, // no rate gave an answer or a report
    NotIdle,        // the link was not connected, or a run read the line: nothing was sent
    Interrupted,    // another sequence took the line, the port went away, or a stop was asked
};

struct RateSearchResult {
    RateSearchOutcome outcome = RateSearchOutcome::NotIdle;
    int lineRate = 0;              // the link's own rate, which the line runs at again afterwards
    int baudRate = 0;              // Found: the rate the module answered or reported at
    bool versionAnswered = false;  // Found: firmware holds the module's answer
    std::string firmware;
    bool reporting = false;        // Found: a report frame came at that rate
    std::uint64_t bytesHeard = 0;  // bytes heard at the rates that gave nothing
    std::vector<int> ratesTried;   // in the order tried
};

// The module's parameters as a start read them inside its command mode.
struct StartParameterRead {
    RadarParam values;       // the module's fields; ReportTimeMS, which the module does not hold, as defaulted
    std::int64_t unixMs = 0; // wall clock (ms since 1970) when the module answered
};

class CLineExchange;

class CRadarConnection final : private IAcquisitionObserver, private IThreadFuncInterface {
public:
    // observer may be null and must outlive the link.
    explicit CRadarConnection(IRadarConnectionObserver* observer = nullptr,
                              RadarConnectionSettings settings = {});
    // Ends the jobs still waiting (their commands go nowhere), ends a run, closes the port and
    // ends the owner thread.
    ~CRadarConnection() override;
    CRadarConnection(const CRadarConnection&) = delete;
    CRadarConnection& operator=(const CRadarConnection&) = delete;

    // Any thread. Starts the owner thread (once) and the watch of the line and of a lost port.
    void CreateDevice();
    // Owner. No more looks at the idle line or for a lost port; a wait for a lost port ends not
    // connected. Jobs still run.
    void StopWatching();
    // Owner. StopWatching, then ends a run, closes the port and ends the owner thread.
    void DestroyDevice();

    // Any thread. job runs on the owner thread after every job posted before it; the owner calls
    // it makes run at once there. A job posted after DestroyDevice runs on the calling thread.
    void Post(std::function<void()> job);
    // Any thread. Close, ahead of the jobs waiting: the job under way ends at its next command, the
    // port closes, then done (may be empty) runs on the owner thread. The jobs that waited run
    // afterwards and find the port closed. With stopReports the module is told to stop reporting
    // first (StopDetection), as a window's close does.
    void PostClose(std::function<void()> done = {}, bool stopReports = false);
    // Any thread: true on the owner thread.
    bool OnOwnerThread() const;
    // Any thread: a close was asked and the job under way is to end at its next command.
    bool CloseAsked() const { return m_closeAsked.load(); }

    // Owner. Opens port number port (as the port list numbers it) or a device path at baudRate with
    // the module's line settings, and remembers its path and adapter identity for a reconnection.
    // An open port of this link is closed first. True when open (state Connected).
    bool OpenPortNumber(int port, int baudRate);
    bool OpenPath(const std::string& path, int baudRate);
    // Owner. Asks the module for its version; true when it answered (the version is kept).
    bool ReadVersion();
    // Owner. Gives a wait up, ends a run (no stop command: see StopDetection), closes the port and
    // forgets the version (state NotConnected). The port stays remembered for PortLabel. Made
    // elsewhere, it goes ahead of the jobs waiting, as PostClose, and waits for the close.
    void Close();

    // Owner. The module commands of a start, no result checked. Nothing while the link waits for
    // or reconnects a lost port.
    void SendStartCommands();
    // Owner. Clears the run's newest values and history for a run with these settings. Nothing
    // while a run reads or the link waits for or reconnects a lost port.
    void PrepareRun(const AcquisitionRunSettings& settings);
    // Owner. Starts the run on the open port (state Running): the owner thread reads it. False when
    // the link is not connected (a loss was seen in between); the module is then told to stop
    // reporting, so a start that went out is not left behind.
    bool BeginRun();
    // Owner. The line for one sequence of module commands (the parameter sequences) while the port
    // is open, with or without a run; null while the link is not connected, waits for a lost port
    // or reconnects it. Its calls run on the owner thread (posted and waited for when made
    // elsewhere). The exchange holds the line until the next sequence takes it (see above) and
    // must not outlive the link.
    std::unique_ptr<CLineExchange> BeginExchange();
    // Owner. Looks for the module's rate on the open line while the link is connected and no run
    // reads: at each of rates in turn (the probe's order by default) the line runs at that rate,
    // the probe listens for reports and asks for the version (READ_VERSION only: the module never
    // enters command mode), and the line goes back to the link's own rate. The link's rate, port
    // and version stay as they are: the user decides whether to connect at the rate found. It is a
    // job of its own: nothing else uses the line until it ends. A stop asked through stop, a close
    // or a loss ends it between two rates (Interrupted).
    RateSearchResult FindModuleRate(const std::vector<int>& rates = kProbeRates, std::stop_token stop = {});
    // Owner. SendStartCommands, PrepareRun, BeginRun, as one job.
    bool StartRun(const AcquisitionRunSettings& settings);
    // Any thread. With read on, every start from then on (the owner's and a reconnection's) also
    // reads the module's parameters inside its own command mode: READ_ALL once the stale input is
    // dropped, before the report starts; nothing else is added, and no command mode of its own.
    // A module that did not answer the way into command mode is not asked. Off (the default),
    // the start sends its commands exactly as without this.
    void SetReadParametersAtStart(bool read);
    bool ReadsParametersAtStart() const { return m_readParamsAtStart.load(); }
    // Any thread. The parameters the start of the current run read; nullopt when it read none
    // (the setting was off, the module did not answer) and once the run ended.
    std::optional<StartParameterRead> StartParameters() const;
    // Owner. Ends a run that goes (state Connected) and tells the module to stop reporting whether
    // or not a run went, so a module left reporting stops before command mode. Nothing while the
    // link waits for or reconnects a lost port.
    void StopDetection();

    // Any thread.
    LinkState State() const;
    // True from CreateDevice until DestroyDevice.
    bool HasDevice() const;
    // The port is open and present, as the owner thread last saw it; false while the link waits
    // for or reconnects a lost port (the reopened port is not the owner's until the reconnection
    // ends).
    bool IsConnected() const;
    // "Unknown" until the module answered, and after a close or a loss.
    std::string FirmwareVersion() const;
    // False once the version query of the open port (the owner's or a reconnection's) got no
    // answer; true before any.
    bool VersionAnswered() const;
    // The rate the port was opened at (also while waiting for it); 0 before any open.
    int BaudRate() const;
    // The port the link was opened on (and, while waiting, the lost one); "" before any open.
    std::string PortPath() const;
    std::string PortLabel() const;
    std::optional<SerialPortIdentity> PortIdentity() const;
    // The newest run's recording ("" without one); the run's own (CAcquisitionRun::RecordingPath).
    std::string RecordingPath() const { return m_run.RecordingPath(); }
    // errno and plain words of the last failed open ("" after a success).
    int LastOpenErrno() const;
    std::string LastOpenErrorText() const;
    // Looks the owner thread has made at the idle line or for a lost port (and its idle ticks).
    std::uint64_t WatchCount() const;
    // Jobs the owner thread has run, and the jobs posted that wait for their turn.
    std::uint64_t JobCount() const;
    std::size_t WaitingJobs() const;

    // The run, to read (its counters, newest values and history may be read from any thread; see
    // AcquisitionRun.h). Only the link starts and stops it.
    const CAcquisitionRun& Run() const { return m_run; }
    // The run's distance history, for a display reset (any thread: the history has its own lock).
    CDistanceHistory& History() { return m_run.History(); }
    // One block handled as the reader handles what the line returned, by a test or benchmark
    // standing in for the reader (beside a run whose module is silent, or with no run).
    void ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received);
    // The run's reads: made by the owner thread while a run goes. Returns 0 at once.
    int ReaderLoop();

private:
    friend class CLineExchange;
    struct Job {
        explicit Job(std::function<void()> job) : work(std::move(job)) {}
        std::function<void()> work;
        bool close = false;      // a close that went ahead of the others
        bool release = false;    // the end of an exchange
        std::thread::id poster;  // the thread that posted it
    };
    // Under m_state: the job to run next (end() for none that may run now).
    std::deque<Job>::iterator NextJob();
    // Any thread: the exchange numbered exchange ends; the line is free for the others' jobs.
    void ReleaseLine(std::uint64_t exchange);
    std::uint64_t LineSequence() const {
        std::lock_guard state(m_state);
        return m_lineSequence;
    }
    // Runs call on the owner thread: at once there, else posted and waited for.
    template <class Call>
    auto OnOwner(Call call) -> decltype(call());
    // Runs call on the line when the exchange numbered exchange still holds it and no close was
    // asked (but for wayOut calls); failure otherwise (nothing is sent).
    template <class Call, class Result>
    Result OnExchangeLine(std::uint64_t exchange, Call call, Result failure, bool wayOut = false);
    // Owner thread: the line goes to a new sequence; an exchange handed out before sends nothing
    // more and holds the line no longer.
    std::uint64_t TakeLine();
    // Owner thread.
    void Enqueue(Job job, bool first);
    void WakeOwner();

    // IAcquisitionObserver (owner thread, from the run's reads).
    void OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                         std::span<const std::int32_t> history) override;
    void OnRunEnded(const AcquisitionRunEnd& end) override;
    void OnRecordingFailed(bool written, int error, const std::string& reason) override;
    // The owner thread.
    int ThreadFunc() override;
    void IdleDuties();
    void WatchIdleLine();
    void EndLostRun();
    void LookForLostPort();
    // The start commands, attempt by attempt; false when a close was asked meanwhile (the module is
    // then out of command mode and not reporting).
    bool SendStartCommandsUntilClosed();
    // The start's read of the parameters (in command mode), kept for StartParameters when answered.
    void ReadParametersInCommandMode();
    void ForgetStartParameters();
    // The version query on the open line, kept for the getters; true when the module answered.
    bool QueryVersion();
    bool OpenOnOwner(const std::string& path, int portNumber, int baudRate);
    void CloseOnOwner();
    void RememberPort(const std::string& path);
    void HandleLoss(const AcquisitionRunEnd& loss, bool runWasActive);
    void SetState(LinkState to, LinkChange change);
    // The port's open state as the owner thread sees it, kept for the getters.
    void NoteLineUp(bool up);
    // Any thread: the link waits for a lost port or reconnects it; the line is the owner's own.
    bool OwnedByTheWatch() const;

    // Set at construction; silent once the destructor began (under m_state).
    IRadarConnectionObserver* const m_observer;
    RadarConnectionSettings m_settings;
    // The module's line: the owner thread's alone.
    CRadarLine m_line;
    CAcquisitionRun m_run{this};
    AcquisitionRunSettings m_runSettings;
    // Owner thread only.
    bool m_resumeRun = false;         // the loss ended a run; a new one starts when the port is back
    bool m_startGivenUp = false;      // the last start commands gave up for a close
    std::optional<AcquisitionRunEnd> m_runEnd; // the run's news of a loss, from its last read
    std::chrono::steady_clock::time_point m_nextLook; // the next look for a lost port
    std::atomic<bool> m_closeAsked{false}; // set by PostClose, taken back when its close runs
    std::atomic<bool> m_readParamsAtStart{false}; // any thread sets it; the owner thread reads it at a start

    // What the getters read, and the job queue (never held while the line is used).
    mutable std::mutex m_state;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    bool m_ownerRunning = false;
    bool m_watching = false; // looks at the idle line and for a lost port (CreateDevice to StopWatching)
    std::uint64_t m_lineSequence = 0; // the sequence that holds the line (written by the owner thread)
    // The exchange that holds the line until it ends (0: none), and the thread that began it.
    std::uint64_t m_heldBy = 0;
    std::thread::id m_heldByThread;
    std::thread::id m_ownerId;
    LinkState m_linkState = LinkState::NotConnected;
    bool m_lineUp = false;
    std::string m_version{"Unknown"};
    bool m_versionAnswered = true;
    std::optional<StartParameterRead> m_startParameters; // written by the owner thread
    int m_baudRate = 0;
    std::string m_portPath;
    std::string m_portLabel;
    std::optional<SerialPortIdentity> m_portIdentity;
    int m_openErrno = 0;
    std::string m_openError;
    bool m_silent = false; // the destructor began: the observer hears nothing more
    std::uint64_t m_watchCount = 0;
    std::uint64_t m_jobCount = 0;

    CBaseThread m_ownerThread;
};

// One sequence of module commands on a link's line (CRadarConnection::BeginExchange). Each call
// answers as the device library does; once another sequence took the line it sends nothing and
// answers as on a closed port, and once a close was asked only StopCmdMode still goes out. Its
// calls run on the link's owner thread; made elsewhere, each is posted and waited for, so a
// sequence that must not be cut runs as one job (CRadarConnection::Post).
class CLineExchange {
public:
    // The line is free for other sequences again.
    ~CLineExchange();
    CLineExchange(const CLineExchange&) = delete;
    CLineExchange& operator=(const CLineExchange&) = delete;

    // True while this exchange holds the line and the port is open and present.
    bool IsConnected();
    int StartCmdMode(int retries, int timeoutMs);
    int CleanData(int ms);
    std::uint16_t SendCommand(std::uint16_t command, const void* data, int dataLength, ZELK_ReplyCallback callback,
                              void* context, int timeoutMs);
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs);
    int StopCmdMode();
    // The result of the exchange's last command (GetLastCommandResult); ZELK_SEND_NOT_CONNECTED
    // once another sequence took the line.
    std::uint16_t LastCommandResult();

private:
    friend class CRadarConnection;
    CLineExchange(CRadarConnection& link, std::uint64_t sequence) : m_link(link), m_sequence(sequence) {}

    CRadarConnection& m_link;
    std::uint64_t m_sequence;
};
