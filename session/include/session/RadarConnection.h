#pragma once
// The link to one radar module, without any window: the device handle, the port it was opened on
// (device path, "COM<n> (<path>)" label and USB adapter identity), the module's firmware version,
// the acquisition run, and one state for all of it. The link watches its port for its whole life:
// a hang-up or a vanished device is seen while a run reads (by the reader) and while the link is
// connected and idle (by a look at the line that reads none of the module's bytes). After a loss it
// waits for the port to come back (the same path, or the same USB adapter under another path),
// reopens it at the same rate, reads the version again and, when the loss ended a run, starts a new
// run with a new recording. All of that happens on the link's own thread, never on the owner's.
//
// Threads: the owner's thread makes the calls marked "owner" (the owner may hand one to a thread
// of its own, one call at a time, as the window does with a start's commands); the watch thread
// "RadarLink" (CreateDevice to StopWatching) watches the idle line and runs a reconnection; the
// run's reader "ABDData" reads (AcquisitionRun.h). Getters marked "any thread" never wait for the line.
// Locks: m_work is the line (every command, by whoever, goes out under it); m_state guards what
// the getters read and the watch thread's wake-ups, and is never held while a command waits for
// the module (a close under it is what cuts a reconnection's version query short).
// A reconnection (reopen, version, and after a run the new run's start) is one unit to every other
// sequence: until it is complete the link is not connected to the owner (IsConnected false, no
// exchange, no owner's start or stop), so a button pressed meanwhile gets the usual "not
// connected" answer at once instead of waiting up to 1.4 s for a module that does not answer and
// then meeting a run it did not start. A Disconnect during the new run's start commands does not
// close under them: they look at it after each command attempt and leave the module out of command
// mode and not reporting, then the port closes.
// The line: one sequence of commands at a time, whoever starts it. A sequence that spans several
// calls (an exchange) ends when the next sequence takes the line (another exchange, start commands,
// an open, a close, a loss), and its later calls send nothing. Nothing outside the link gets the
// device handle: every command on the module's line goes through the link.
// Why no owner thread for the line: the work lock plus the exchange's turn already keep sequences
// from interleaving. The parameter window runs its sequences on a thread of its own and makes the
// exchange's calls there (one thread at a time per exchange); while such a sequence may hold the
// line for a command, the window carries the user's Connect and Start out after the sequence
// instead of calling the link, so its UI thread never waits for the line behind a module that
// does not answer.
// Observer calls come from the thread that made the change: the owner's thread for the owner's
// calls, the watch thread for a loss and a return, the reader thread for reports and recording
// failures. State changes are told while the link's work lock is held: an observer stores or posts
// what it was told and may use the "any thread" getters, but never calls an owner call from inside.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "common/SerialPortIdentity.h"
#include "common/Threads.h"
#include "device/RadarDevice.h"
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

class CLineExchange;

class CRadarConnection final : private IAcquisitionObserver, private IThreadFuncInterface {
public:
    // observer may be null and must outlive the link.
    explicit CRadarConnection(IRadarConnectionObserver* observer = nullptr,
                              RadarConnectionSettings settings = {});
    // Stops watching, ends a run, closes the port and frees the handle.
    ~CRadarConnection() override;
    CRadarConnection(const CRadarConnection&) = delete;
    CRadarConnection& operator=(const CRadarConnection&) = delete;

    // Owner. Makes the device object (once) and starts watching.
    void CreateDevice();
    // Owner. Ends the watch thread; a wait for a lost port ends not connected.
    void StopWatching();
    // Owner. StopWatching, then frees the device object; the handle is invalid afterwards.
    void DestroyDevice();

    // Owner. Opens port number port (as the port list numbers it) or a device path at baudRate with
    // the module's line settings, and remembers its path and adapter identity for a reconnection.
    // An open port of this link is closed first. True when open (state Connected).
    bool OpenPortNumber(int port, int baudRate);
    bool OpenPath(const std::string& path, int baudRate);
    // Owner. Asks the module for its version; true when it answered (the version is kept).
    bool ReadVersion();
    // Owner. Gives a wait up, ends a run (no stop command: see StopDetection), closes the port and
    // forgets the version (state NotConnected). The port stays remembered for PortLabel.
    void Close();

    // Owner. The module commands of a start on the device handle, no result checked. Nothing while
    // the link waits for or reconnects a lost port.
    void SendStartCommands();
    // Owner. Clears the run's newest values and history for a run with these settings. Nothing
    // while a run reads or the link waits for or reconnects a lost port.
    void PrepareRun(const AcquisitionRunSettings& settings);
    // Owner. Starts the run's reader on the open port (state Running). False when the link is not
    // connected (a loss was seen in between) or the reader could not start.
    bool BeginRun();
    // Owner. The line for one sequence of module commands (the parameter window's read, write and
    // restore) while the port is open, with or without a run; null while the link is not connected,
    // waits for a lost port or reconnects it. The exchange holds the line until the next sequence
    // takes it (see "The line" above) and must not outlive the link.
    std::unique_ptr<CLineExchange> BeginExchange();
    // Looks for the module's rate on the open line while the link is connected and no run reads:
    // at each of rates in turn (the probe's order by default) the line runs at that rate, the probe
    // listens for reports and asks for the version (READ_VERSION only: the module never enters
    // command mode), and the line goes back to the link's own rate before anything else may use
    // it. The link's rate, port and version stay as they are: the user decides whether to connect
    // at the rate found. The search is a sequence of its own: it takes the line (an exchange handed
    // out before sends nothing more), and a sequence that takes the line between two rates (start
    // commands, an exchange, an open, a close, a loss) ends it, Interrupted, as does a stop asked
    // through stop. Called on a thread of the owner's choosing, never from an observer call; it
    // holds the work lock for one rate at a time (kProbeListenMs and at most two version requests)
    // and pauses between rates, so an owner's call made meanwhile waits for that one rate at most.
    RateSearchResult FindModuleRate(const std::vector<int>& rates = kProbeRates, std::stop_token stop = {});
    // Owner. SendStartCommands, PrepareRun, BeginRun.
    bool StartRun(const AcquisitionRunSettings& settings);
    // Owner. Ends a run that goes (state Connected) and tells the module to stop reporting on the
    // device handle whether or not a run went, so a module left reporting stops before command
    // mode. Nothing while the link waits for or reconnects a lost port.
    void StopDetection();

    // Any thread.
    LinkState State() const;
    // True from CreateDevice until DestroyDevice.
    bool HasDevice() const;
    // The device library's answer: the port is open and present; false while the link waits for
    // or reconnects a lost port (the reopened port is not the owner's until the reconnection ends).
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
    // Looks the watch thread has made at the line or for a lost port.
    std::uint64_t WatchCount() const;

    // The run, to read (its counters, newest values and history may be read from any thread; see
    // AcquisitionRun.h). Only the link starts and stops it.
    const CAcquisitionRun& Run() const { return m_run; }
    // The run's distance history, for a display reset (any thread: the history has its own lock).
    CDistanceHistory& History() { return m_run.History(); }
    // One block handled as the reader handles what the line returned, by a test or benchmark
    // standing in for the reader (beside a run whose module is silent, or with no run).
    void ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received);
    // The run's reader loop on the calling thread (CAcquisitionRun::ThreadFunc); 0 at once while
    // the run's own reader reads.
    int ReaderLoop();

private:
    friend class CLineExchange;
    // Runs call on the device when the exchange numbered exchange still holds the line; failure
    // otherwise (nothing is sent).
    template <class Call, class Result>
    Result OnExchangeLine(std::uint64_t exchange, Call call, Result failure);
    // Under m_work: the line goes to a new sequence; an exchange handed out before sends nothing more.
    std::uint64_t TakeLine() { return ++m_lineSequence; }
    // The watch thread, under m_work: false when the owner gave the reconnection up; otherwise a
    // Close from now on waits for the reconnection instead of cutting it short.
    bool CommitReconnection();
    // The watch thread: true once the owner gave the reconnection up.
    bool ReconnectionCancelled() const;
    // Under m_work, on the owner's thread: a new open or close takes over from a cancelled wait.
    void ClearCancel();
    // The watch thread, under m_work: false when the owner gave the reconnection up; otherwise a
    // cancel from now on lets the resumed run's start commands end instead of closing under them.
    bool BeginResumedStart();
    // The watch thread, under m_work: the resumed run's start commands; false when the owner gave
    // the reconnection up meanwhile (the module is then out of command mode and not reporting).
    bool SendResumedStartCommands();
    // Any thread: the link waits for a lost port or reconnects it; the line is the watch thread's.
    bool OwnedByTheWatch() const;
    // Wakes the watch thread for a look now.
    void WakeWatch();

    // IAcquisitionObserver (reader thread).
    void OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                         std::span<const std::int32_t> history) override;
    void OnRunEnded(const AcquisitionRunEnd& end) override;
    void OnRecordingFailed(bool written, int error, const std::string& reason) override;
    // The watch thread.
    int ThreadFunc() override;
    void WatchIdleLine();
    void EndLostRun();
    void LookForLostPort();

    // Under m_work.
    bool OpenLocked(const std::string& path, int portNumber, int baudRate);
    void RememberPort(const std::string& path);
    void HandleLossLocked(const AcquisitionRunEnd& loss, bool runWasActive);
    void CloseLocked();
    void SetState(LinkState to, LinkChange change);
    // Ends a wait or a reconnection without waiting out its line calls.
    void CancelReconnection();

    // Set at construction; silent once the destructor began (under m_state).
    IRadarConnectionObserver* const m_observer;
    RadarConnectionSettings m_settings;
    // Written by the owner only while the watch thread does not run (CreateDevice, DestroyDevice),
    // under m_state for IsConnected and HasDevice on other threads.
    ZELK_HANDLE m_device = nullptr;
    CAcquisitionRun m_run{this};
    AcquisitionRunSettings m_runSettings;
    std::uint64_t m_lineSequence = 0; // under m_work: the sequence that holds the line
    bool m_resumeRun = false;         // under m_work: the loss ended a run; a new one starts when the port is back
    std::chrono::steady_clock::time_point m_nextLook; // watch thread: the next look for a lost port

    // The line: the owner's calls, the exchanges and the watch thread's work, one at a time.
    std::mutex m_work;
    // What the getters read and the watch thread's wake-ups (never held while the line is used).
    mutable std::mutex m_state;
    std::condition_variable m_wake;
    LinkState m_linkState = LinkState::NotConnected;
    std::string m_version{"Unknown"};
    bool m_versionAnswered = true;
    int m_baudRate = 0;
    std::string m_portPath;
    std::string m_portLabel;
    std::optional<SerialPortIdentity> m_portIdentity;
    int m_openErrno = 0;
    std::string m_openError;
    std::optional<AcquisitionRunEnd> m_runEnd; // the reader's news for the watch thread
    bool m_cancel = false;             // the owner gave a wait or a reconnection up
    bool m_reconnectCommitted = false; // the reconnection's last step began: a cancel no longer cuts it
    bool m_resumedStartOut = false;    // the resumed run's start commands began: a cancel ends them, no close
    bool m_wakeRequested = false;
    bool m_quit = false;
    bool m_silent = false; // the destructor began: the observer hears nothing more
    std::uint64_t m_watchCount = 0;

    CBaseThread m_watchThread;
};

// One sequence of module commands on a link's line (CRadarConnection::BeginExchange). Each call
// answers as the device library does; once another sequence took the line it sends nothing and
// answers as on a closed port. Begun on the owner's thread; its calls are made by one thread at a
// time, the owner's or the one the owner runs the sequence on.
class CLineExchange {
public:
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
