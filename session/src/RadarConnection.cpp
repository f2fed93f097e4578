#include "session/RadarConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "common/DbgOutput.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"
#include "params/ParamProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string LabelOfPath(const std::string& path) {
    return path.empty() ? std::string()
                        : "COM" + std::to_string(SerialPortNumberForPath(path)) + " (" + path + ")";
}

} // namespace

const char* LinkStateName(LinkState state) {
    switch (state) {
    case LinkState::NotConnected:
        return "not connected";
    case LinkState::Connected:
        return "connected";
    case LinkState::Running:
        return "running";
    case LinkState::WaitingForDevice:
        return "waiting for the device";
    case LinkState::Reconnecting:
        return "reconnecting";
    }
    return "unknown";
}

CRadarConnection::CRadarConnection(IRadarConnectionObserver* observer, RadarConnectionSettings settings)
    : m_observer(observer), m_settings(settings) {}

CRadarConnection::~CRadarConnection() {
    {
        // The owner is being torn down around the link: it hears no more state changes.
        std::lock_guard state(m_state);
        m_silent = true;
    }
    DestroyDevice();
}

// ---- The owner thread and its jobs

void CRadarConnection::CreateDevice() {
    std::lock_guard state(m_state);
    m_watching = true;
    if (!m_ownerRunning) {
        m_quit = false;
        m_ownerRunning = true;
        m_ownerThread.StartThread("RadarLink", this);
    }
}

bool CRadarConnection::OnOwnerThread() const {
    std::lock_guard state(m_state);
    return m_ownerRunning && m_ownerId == std::this_thread::get_id();
}

void CRadarConnection::WakeOwner() {
    bool reading = false;
    {
        std::lock_guard state(m_state);
        reading = m_linkState == LinkState::Running;
    }
    m_wake.notify_all();
    if (reading) {
        // A read of the run waits up to 2 s on a silent module: the job goes first. Only the
        // eventfd beside the port is touched here, never the port itself.
        m_line.CancelRead();
    }
}

void CRadarConnection::Enqueue(Job job, bool first) {
    job.poster = std::this_thread::get_id();
    {
        std::unique_lock state(m_state);
        if (!m_ownerRunning) {
            // No owner thread (before CreateDevice, after DestroyDevice): the caller's own.
            state.unlock();
            if (job.close) {
                m_closeAsked = false; // this close is the one asked, and it runs now
            }
            job.work();
            return;
        }
        if (first) {
            // Ahead of every job but the closes asked before.
            auto at = std::find_if(m_jobs.begin(), m_jobs.end(), [](const Job& queued) { return !queued.close; });
            m_jobs.insert(at, std::move(job));
        } else {
            m_jobs.push_back(std::move(job));
        }
    }
    WakeOwner();
}

void CRadarConnection::Post(std::function<void()> job) {
    Enqueue(Job{std::move(job)}, false);
}

void CRadarConnection::PostClose(std::function<void()> done, bool stopReports) {
    m_closeAsked = true;
    Job close{[this, done = std::move(done), stopReports] {
        if (stopReports) {
            StopDetection();
        }
        CloseOnOwner();
        if (done) {
            done();
        }
    }};
    close.close = true;
    Enqueue(std::move(close), true);
}

std::deque<CRadarConnection::Job>::iterator CRadarConnection::NextJob() {
    // While an exchange holds the line, only its own calls (and the jobs of the thread that began
    // it), a close, and the end of a destroyed link run; the others wait for its end.
    if (m_heldBy == 0 || m_quit) {
        return m_jobs.begin();
    }
    return std::find_if(m_jobs.begin(), m_jobs.end(),
                        [this](const Job& job) { return job.close || job.release || job.poster == m_heldByThread; });
}

void CRadarConnection::ReleaseLine(std::uint64_t exchange) {
    // Not waited for: the exchange's owner goes on at once, and the jobs it held back follow.
    Job release{[this, exchange] {
        std::lock_guard state(m_state);
        if (m_heldBy == exchange) {
            m_heldBy = 0;
        }
    }};
    release.release = true;
    Enqueue(std::move(release), false);
}

std::uint64_t CRadarConnection::TakeLine() {
    std::lock_guard state(m_state);
    m_heldBy = 0; // a new sequence: an exchange handed out before ends here
    return ++m_lineSequence;
}

template <class Call>
auto CRadarConnection::OnOwner(Call call) -> decltype(call()) {
    using Result = decltype(call());
    if (OnOwnerThread()) {
        return call();
    }
    // Shared: the job may still be finishing when the caller, woken by its result, returns.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
    std::future<Result> result = task->get_future();
    Post([task] { (*task)(); });
    return result.get();
}

int CRadarConnection::ThreadFunc() {
    std::unique_lock state(m_state);
    m_ownerId = std::this_thread::get_id();
    for (;;) {
        const auto next = NextJob();
        if (next != m_jobs.end()) {
            Job job = std::move(*next);
            m_jobs.erase(next);
            const bool moreCloses = !m_jobs.empty() && m_jobs.front().close;
            state.unlock();
            if (job.close && !moreCloses) {
                m_closeAsked = false; // this close is the one asked; the jobs behind it run in full
            }
            // A cancel that a post sent to the run's read is nobody's now.
            m_line.DropReadCancel();
            job.work();
            m_line.DropReadCancel();
            state.lock();
            ++m_jobCount;
            continue;
        }
        if (m_quit && m_jobs.empty()) {
            // Decided under the lock: a job posted from now on runs on its caller's thread, and
            // none is left behind in the queue.
            m_ownerRunning = false;
            break;
        }
        const LinkState linkState = m_linkState;
        if (linkState == LinkState::Running && m_run.IsReading()) {
            // The run's read: it returns at once for a posted job (CancelRead).
            state.unlock();
            if (!m_run.ReadStep() || m_runEnd) {
                EndLostRun();
            }
            state.lock();
            continue;
        }
        // Idle: a job, or the next look at the line or for a lost port.
        const bool looking = m_watching && (linkState == LinkState::Connected || linkState == LinkState::WaitingForDevice);
        const auto tick = std::chrono::milliseconds(m_settings.idleWatchMs);
        if (looking || linkState == LinkState::NotConnected) {
            // Ticks go on while not connected too: cheap, and they let a test count the looks
            // that did not happen.
            m_wake.wait_for(state, tick, [this] { return m_quit || NextJob() != m_jobs.end(); });
        } else {
            m_wake.wait(state, [this] { return m_quit || NextJob() != m_jobs.end(); });
        }
        if (NextJob() != m_jobs.end() || m_quit) {
            continue;
        }
        state.unlock();
        IdleDuties();
        state.lock();
        ++m_watchCount;
    }
    m_ownerId = std::thread::id();
    return 0;
}

void CRadarConnection::IdleDuties() {
    bool watching = false;
    LinkState linkState = LinkState::NotConnected;
    {
        std::lock_guard state(m_state);
        watching = m_watching;
        linkState = m_linkState;
    }
    if (!watching) {
        return;
    }
    if (linkState == LinkState::Connected) {
        WatchIdleLine();
    } else if (linkState == LinkState::WaitingForDevice) {
        LookForLostPort();
    }
}

void CRadarConnection::StopWatching() {
    {
        std::lock_guard state(m_state);
        m_watching = false;
        if (m_linkState != LinkState::WaitingForDevice && m_linkState != LinkState::Reconnecting) {
            return;
        }
    }
    // A wait for a lost port ends not connected, as a close does, ahead of the jobs waiting.
    if (OnOwnerThread()) {
        CloseOnOwner();
        return;
    }
    std::promise<void> closed;
    PostClose([&closed] { closed.set_value(); });
    closed.get_future().wait();
}

void CRadarConnection::DestroyDevice() {
    StopWatching();
    {
        std::lock_guard state(m_state);
        if (!m_ownerRunning) {
            return;
        }
    }
    OnOwner([this] {
        TakeLine();
        if (m_run.IsStarted()) {
            m_run.Stop();
        }
        m_line.Close();
        NoteLineUp(false);
        {
            std::lock_guard state(m_state);
            m_version = "Unknown";
        }
        SetState(LinkState::NotConnected, LinkChange{});
    });
    {
        std::lock_guard state(m_state);
        m_quit = true;
    }
    m_wake.notify_all();
    // The thread runs what was posted before it ends (see ThreadFunc).
    m_ownerThread.StopThread();
}

// ---- Owner's calls

bool CRadarConnection::OpenPortNumber(int port, int baudRate) {
    CreateDevice();
    return OnOwner([&] { return OpenOnOwner(std::string(), port, baudRate); });
}

bool CRadarConnection::OpenPath(const std::string& path, int baudRate) {
    CreateDevice();
    return OnOwner([&] { return OpenOnOwner(path, 0, baudRate); });
}

bool CRadarConnection::OpenOnOwner(const std::string& path, int portNumber, int baudRate) {
    TakeLine();
    if (m_run.IsStarted()) {
        m_run.Stop();
    }
    m_runEnd.reset();
    const bool opened = path.empty() ? m_line.OpenByPortNum(portNumber, baudRate, kLinkParityNone, kLinkStopBits,
                                                            kLinkReplyTimeoutMs)
                                     : m_line.OpenByPath(path.c_str(), baudRate, kLinkParityNone, kLinkStopBits,
                                                         kLinkReplyTimeoutMs);
    {
        std::lock_guard state(m_state);
        m_openErrno = opened ? 0 : m_line.LastOpenErrno();
        m_openError = opened ? std::string() : m_line.LastOpenErrorText();
    }
    NoteLineUp(opened);
    if (!opened) {
        // The library closed what this line had open before it tried.
        if (State() != LinkState::NotConnected) {
            CloseOnOwner();
        }
        return false;
    }
    m_resumeRun = false;
    // Read now: once the adapter is unplugged its sysfs entry is gone.
    RememberPort(path.empty() ? SerialPortPathForNumber(portNumber) : path);
    {
        std::lock_guard state(m_state);
        m_baudRate = baudRate;
        m_version = "Unknown";
        m_versionAnswered = true;
    }
    SetState(LinkState::Connected, LinkChange{});
    return true;
}

void CRadarConnection::RememberPort(const std::string& path) {
    std::optional<SerialPortIdentity> identity = ReadSerialPortIdentity(path);
    std::lock_guard state(m_state);
    m_portPath = path;
    m_portLabel = LabelOfPath(path);
    m_portIdentity = std::move(identity);
}

void CRadarConnection::NoteLineUp(bool up) {
    std::lock_guard state(m_state);
    m_lineUp = up;
}

bool CRadarConnection::ReadVersion() {
    return OnOwner([this] { return QueryVersion(); });
}

bool CRadarConnection::QueryVersion() {
    // Attempt by attempt (two at most, the second only after a time-out): a close asked meanwhile
    // is seen after each, and the version request is the same bytes as the device library's.
    CBaseStringA version;
    bool answered = false;
    for (int attempt = 0; attempt < 2 && !m_closeAsked.load(); ++attempt) {
        answered = m_line.GetVersion(&version, 1);
        if (answered || m_line.LastCommandResult() != ZELK_SEND_TIMEOUT) {
            break;
        }
    }
    std::lock_guard state(m_state);
    m_versionAnswered = answered;
    if (answered) {
        m_version = version.GetString();
    }
    return answered;
}

void CRadarConnection::Close() {
    if (OnOwnerThread() || !HasDevice()) {
        CloseOnOwner();
        return;
    }
    std::promise<void> closed;
    PostClose([&closed] { closed.set_value(); });
    closed.get_future().wait();
}

void CRadarConnection::CloseOnOwner() {
    TakeLine();
    if (m_run.IsStarted()) {
        m_run.Stop();
    }
    m_line.Close();
    NoteLineUp(false);
    m_resumeRun = false;
    m_runEnd.reset();
    ForgetStartParameters();
    {
        std::lock_guard state(m_state);
        m_version = "Unknown";
    }
    SetState(LinkState::NotConnected, LinkChange{});
}

bool CRadarConnection::OwnedByTheWatch() const {
    const LinkState state = State();
    return state == LinkState::WaitingForDevice || state == LinkState::Reconnecting;
}

void CRadarConnection::SendStartCommands() {
    // Asked before the job as well: a start pressed while the link reconnects is answered at once
    // instead of after the reconnection, which starts a run of its own.
    if (OwnedByTheWatch()) {
        return;
    }
    OnOwner([this] {
        if (OwnedByTheWatch() || m_closeAsked.load()) {
            return;
        }
        TakeLine();
        m_startGivenUp = !SendStartCommandsUntilClosed();
    });
}

std::unique_ptr<CLineExchange> CRadarConnection::BeginExchange() {
    const auto open = [this] {
        const LinkState state = State();
        return state == LinkState::Connected || state == LinkState::Running;
    };
    // Asked before the job: a button pressed during a reconnection is answered at once.
    if (!open()) {
        return nullptr;
    }
    const std::thread::id beginner = std::this_thread::get_id();
    return OnOwner([&]() -> std::unique_ptr<CLineExchange> {
        if (!open() || !m_line.IsConnected() || m_closeAsked.load()) {
            return nullptr;
        }
        const std::uint64_t sequence = TakeLine();
        std::lock_guard state(m_state);
        m_heldBy = sequence;
        m_heldByThread = beginner;
        return std::unique_ptr<CLineExchange>(new CLineExchange(*this, sequence));
    });
}

RateSearchResult CRadarConnection::FindModuleRate(const std::vector<int>& rates, std::stop_token stop) {
    return OnOwner([&] {
        RateSearchResult result;
        const auto idle = [this] { return State() == LinkState::Connected && m_line.IsConnected(); };
        if (!idle() || m_closeAsked.load()) {
            return result;
        }
        // One job from here to the end: nothing else reaches the line in between but a close
        // asked or a loss the line itself shows.
        TakeLine();
        result.lineRate = BaudRate();
        result.outcome = RateSearchOutcome::Interrupted;
        for (const int rate : rates) {
            if (stop.stop_requested() || m_closeAsked.load() || !idle()) {
                return result;
            }
            if (!m_line.SetBaudRate(rate)) {
                return result; // the port went away (the idle look takes the loss)
            }
            result.ratesTried.push_back(rate);
            const RateProbeFinding finding = ProbeOpenLine(m_line, stop);
            // The line is the link's again before anything else may use it.
            m_line.SetBaudRate(result.lineRate);
            if (finding.Answered()) {
                result.outcome = RateSearchOutcome::Found;
                result.baudRate = rate;
                result.versionAnswered = finding.versionAnswered;
                result.firmware = finding.firmware;
                result.reporting = finding.frames > 0;
                return result;
            }
            result.bytesHeard += finding.bytes;
        }
        if (stop.stop_requested() || m_closeAsked.load()) {
            return result;
        }
        result.outcome = RateSearchOutcome::NothingAnswers;
        return result;
    });
}

template <class Call, class Result>
Result CRadarConnection::OnExchangeLine(std::uint64_t exchange, Call call, Result failure, bool wayOut) {
    return OnOwner([&]() -> Result {
        if (exchange != LineSequence() || (m_closeAsked.load() && !wayOut)) {
            return failure;
        }
        return call(m_line);
    });
}

void CRadarConnection::PrepareRun(const AcquisitionRunSettings& settings) {
    if (OwnedByTheWatch()) {
        return;
    }
    OnOwner([&] {
        // A run that reads (the owner's, or one a reconnection resumed meanwhile) keeps its
        // history; so do the wait and the reconnection.
        const LinkState state = State();
        if (state == LinkState::Running || OwnedByTheWatch()) {
            return;
        }
        m_runSettings = settings;
        m_run.Prepare(settings);
    });
}

bool CRadarConnection::BeginRun() {
    if (OwnedByTheWatch()) {
        return false;
    }
    return OnOwner([this] {
        if (State() == LinkState::Running) {
            return false;
        }
        // A port that went away after the start commands gets no run: the idle look reports the
        // loss, and the owner hears that no run began. A module that took the start is told to
        // stop reporting, so nothing reports that nobody reads.
        if (State() != LinkState::Connected || m_closeAsked.load() || !m_line.IsConnected()) {
            // Start commands that gave up for a close have stopped the module already.
            if (State() == LinkState::Connected && m_line.IsConnected() && !m_startGivenUp) {
                m_line.Stop();
            }
            m_startGivenUp = false;
            return false;
        }
        m_startGivenUp = false;
        m_runEnd.reset();
        m_run.BeginOnCaller(m_line);
        SetState(LinkState::Running, LinkChange{});
        return true;
    });
}

void CRadarConnection::ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received) {
    m_run.ProcessReceivedBlock(data, length, received);
}

int CRadarConnection::ReaderLoop() {
    return 0;
}

bool CRadarConnection::StartRun(const AcquisitionRunSettings& settings) {
    if (OwnedByTheWatch()) {
        return false;
    }
    return OnOwner([&] {
        SendStartCommands();
        PrepareRun(settings);
        return BeginRun();
    });
}

void CRadarConnection::StopDetection() {
    if (OwnedByTheWatch()) {
        return;
    }
    OnOwner([this] {
        if (OwnedByTheWatch()) {
            return;
        }
        // Part of the sequence that asked for it (a parameter read stops a run first): the line
        // stays that sequence's.
        if (m_run.IsStarted()) {
            // The run's stop ends with the module's stop command.
            m_run.Stop();
        } else {
            m_line.Stop();
        }
        m_runEnd.reset();
        ForgetStartParameters();
        if (State() == LinkState::Running) {
            SetState(LinkState::Connected, LinkChange{});
        }
    });
}

void CRadarConnection::SetReadParametersAtStart(bool read) {
    m_readParamsAtStart = read;
}

std::optional<StartParameterRead> CRadarConnection::StartParameters() const {
    std::lock_guard state(m_state);
    return m_startParameters;
}

void CRadarConnection::ForgetStartParameters() {
    std::lock_guard state(m_state);
    m_startParameters.reset();
}

// ---- Getters

LinkState CRadarConnection::State() const {
    std::lock_guard state(m_state);
    return m_linkState;
}

bool CRadarConnection::HasDevice() const {
    std::lock_guard state(m_state);
    return m_ownerRunning;
}

bool CRadarConnection::IsConnected() const {
    std::lock_guard state(m_state);
    // The port a reconnection reopened is the owner thread's until the reconnection is complete:
    // to the owner the link is not connected, as while it waits.
    if (m_linkState == LinkState::WaitingForDevice || m_linkState == LinkState::Reconnecting) {
        return false;
    }
    return m_ownerRunning && m_lineUp;
}

std::uint64_t CRadarConnection::WatchCount() const {
    std::lock_guard state(m_state);
    return m_watchCount;
}

std::uint64_t CRadarConnection::JobCount() const {
    std::lock_guard state(m_state);
    return m_jobCount;
}

std::size_t CRadarConnection::WaitingJobs() const {
    std::lock_guard state(m_state);
    return m_jobs.size();
}

std::string CRadarConnection::FirmwareVersion() const {
    std::lock_guard state(m_state);
    return m_version;
}

bool CRadarConnection::VersionAnswered() const {
    std::lock_guard state(m_state);
    return m_versionAnswered;
}

int CRadarConnection::BaudRate() const {
    std::lock_guard state(m_state);
    return m_baudRate;
}

std::string CRadarConnection::PortPath() const {
    std::lock_guard state(m_state);
    return m_portPath;
}

std::string CRadarConnection::PortLabel() const {
    std::lock_guard state(m_state);
    return m_portLabel;
}

std::optional<SerialPortIdentity> CRadarConnection::PortIdentity() const {
    std::lock_guard state(m_state);
    return m_portIdentity;
}

int CRadarConnection::LastOpenErrno() const {
    std::lock_guard state(m_state);
    return m_openErrno;
}

std::string CRadarConnection::LastOpenErrorText() const {
    std::lock_guard state(m_state);
    return m_openError;
}

// ---- State changes

void CRadarConnection::SetState(LinkState to, LinkChange change) {
    bool silent = false;
    {
        std::lock_guard state(m_state);
        change.from = m_linkState;
        if (change.from == to) {
            return;
        }
        m_linkState = to;
        change.to = to;
        if (change.portPath.empty()) {
            change.portPath = m_portPath;
            change.portLabel = m_portLabel;
        }
        silent = m_silent;
    }
    if (m_observer && !silent) {
        m_observer->OnLinkStateChanged(change);
    }
}

// ---- The run's reads (owner thread)

void CRadarConnection::OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                                       std::span<const std::int32_t> history) {
    if (m_observer) {
        m_observer->OnFrameAccepted(state, distance, history);
    }
}

void CRadarConnection::OnRecordingFailed(bool written, int error, const std::string& reason) {
    if (m_observer) {
        m_observer->OnRecordingFailed(written, error, reason);
    }
}

void CRadarConnection::OnRunEnded(const AcquisitionRunEnd& end) {
    // Told from inside the run's read: the loss is taken once the read has returned.
    m_runEnd = end;
}

// ---- The owner thread's own work: the idle look, a loss, a reconnection

void CRadarConnection::WatchIdleLine() {
    // A hang-up shows without reading: the module's bytes stay in the line for the next run.
    if (m_line.IsConnected()) {
        return;
    }
    NoteLineUp(false);
    std::optional<AcquisitionRunEnd> end;
    end.swap(m_runEnd);
    if (end) {
        // A run that was stopped while it found the device gone: it logged the loss already.
        HandleLoss(*end, false);
        return;
    }
    const AcquisitionRunEnd loss = DeviceLossOf(m_line);
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device lost: %s\r\n", loss.reason.c_str());
    }
    HandleLoss(loss, false);
}

void CRadarConnection::EndLostRun() {
    std::optional<AcquisitionRunEnd> end;
    end.swap(m_runEnd);
    if (!end) {
        return;
    }
    NoteLineUp(false);
    // The run has logged the loss; its stop command finds the port gone.
    m_run.Stop();
    HandleLoss(*end, true);
}

void CRadarConnection::HandleLoss(const AcquisitionRunEnd& loss, bool runWasActive) {
    TakeLine();
    m_line.Close();
    NoteLineUp(false);
    ForgetStartParameters();
    bool watching = false;
    {
        std::lock_guard state(m_state);
        m_version = "Unknown";
        watching = m_watching;
    }
    const bool reconnect = m_settings.reconnect && watching;
    m_resumeRun = runWasActive && reconnect;
    // The port is not back before the first look; a look is one enumeration of the serial ports.
    m_nextLook = Clock::now() + std::chrono::milliseconds(m_settings.lookIntervalMs);
    LinkChange change;
    change.cause = LinkCause::DeviceLost;
    change.reason = loss.reason;
    change.reasonCode = loss.code;
    change.reasonErrno = loss.error;
    change.runWasActive = runWasActive;
    SetState(reconnect ? LinkState::WaitingForDevice : LinkState::NotConnected, change);
}

void CRadarConnection::LookForLostPort() {
    // One look per interval; the ticks in between are not looks.
    const Clock::time_point now = Clock::now();
    if (now < m_nextLook) {
        return;
    }
    m_nextLook = now + std::chrono::milliseconds(m_settings.lookIntervalMs);

    const std::string found = FindReturnedSerialPort(PortPath(), PortIdentity());
    if (found.empty() || m_closeAsked.load()) {
        return;
    }
    // A node that is back but not usable yet (the system may still be setting its permissions) is
    // tried again at the next look.
    if (!m_line.OpenByPath(found.c_str(), BaudRate(), kLinkParityNone, kLinkStopBits, kLinkReplyTimeoutMs)) {
        return;
    }
    NoteLineUp(true);
    TakeLine();
    RememberPort(found);
    const bool resume = m_resumeRun;
    LinkChange back;
    back.cause = LinkCause::PortBack;
    back.runWasActive = resume;
    SetState(LinkState::Reconnecting, back);
    back.versionAnswered = QueryVersion();
    if (m_closeAsked.load()) {
        return;
    }
    back.cause = LinkCause::DeviceBack;
    m_resumeRun = false;
    if (!resume) {
        if (m_settings.writeLogLines) {
            DbgOutputA(2, "Device back on %s: connected again\r\n", found.c_str());
        }
        SetState(LinkState::Connected, back);
        return;
    }
    if (!SendStartCommandsUntilClosed()) {
        return; // the close waiting closes the port and ends not connected
    }
    // The lost run is over; the module goes on in a run of its own with a new recording, never
    // appended to the old one, so the old recording stays exactly what arrived before the loss.
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device back on %s: a new run starts with a new recording\r\n", found.c_str());
    }
    m_run.Prepare(m_runSettings);
    m_run.BeginOnCaller(m_line);
    SetState(LinkState::Running, back);
}

bool CRadarConnection::SendStartCommandsUntilClosed() {
    // The start commands of a run (CAcquisitionRun::SendStartCommands), each attempt of each
    // command one call, so that a close asked meanwhile is seen between them: the same bytes in the
    // same order while nobody closes, and a Disconnect waits for one attempt and the way out of
    // command mode, never for the whole sequence on a module that does not answer.
    const auto once = [this](std::uint16_t command) {
        return m_line.SendCommand(command, nullptr, 0, nullptr, nullptr, kLinkReplyTimeoutMs);
    };
    const auto enter = [this] {
        m_line.StartCmdMode(0, zelk::proto::kCommandModeTimeoutMs);
        return m_line.LastCommandResult();
    };
    const auto closing = [this] { return m_closeAsked.load(); };
    // False when a close was asked between two attempts; an attempt is repeated only when unanswered.
    const auto attempts = [&](int count, const auto& attempt) {
        for (int i = 0; i < count; ++i) {
            if (i > 0 && closing()) {
                return false;
            }
            if (attempt() != ZELK_SEND_TIMEOUT) {
                break;
            }
        }
        return true;
    };
    bool startSent = false;
    // Given up: the module leaves command mode and, once told to report, stops, as a Disconnect
    // leaves it (one attempt each: a module that does not answer holds the owner no longer).
    const auto giveUp = [&] {
        once(zelk::proto::CmdLeaveCommandMode);
        if (startSent) {
            once(zelk::proto::CmdStopReport);
        }
        return false;
    };
    // What this start reads is this start's alone: an earlier run's read never passes for it.
    ForgetStartParameters();
    if (!attempts(1 + zelk::proto::kCommandModeRetries, enter) || closing()) {
        return giveUp();
    }
    const bool inCommandMode = m_line.LastCommandResult() != ZELK_SEND_TIMEOUT;
    m_line.CleanData(zelk::proto::kStaleInputDrainMs);
    if (closing()) {
        return giveUp();
    }
    // Inside the start's own command mode, where the module pauses its reports: the answer never
    // mixes with them. A module that did not answer the way in would not answer this either, and
    // is not kept waiting for.
    if (inCommandMode && m_readParamsAtStart.load()) {
        ReadParametersInCommandMode();
        if (closing()) {
            return giveUp();
        }
    }
    startSent = true;
    if (!attempts(2, [&] { return once(zelk::proto::CmdStartReport); }) || closing()) {
        return giveUp();
    }
    // The way out of command mode is not given up half-way.
    for (int i = 0; i < 2 && once(zelk::proto::CmdLeaveCommandMode) == ZELK_SEND_TIMEOUT; ++i) {
    }
    if (closing()) {
        // Given up just after the start commands: the module stops reporting, as at a Disconnect.
        once(zelk::proto::CmdStopReport);
        return false;
    }
    return true;
}

void CRadarConnection::ReadParametersInCommandMode() {
    RadarParam values;
    // One attempt: a start is not held up longer than a parameter window's read would be.
    if (m_line.SendCommand(zelk::proto::CmdReadAll, nullptr, 0, &ReadParamCallback, &values,
                           kParamCommandTimeoutMs) != 0) {
        return;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::lock_guard state(m_state);
    m_startParameters = StartParameterRead{values, std::chrono::duration_cast<std::chrono::milliseconds>(now).count()};
}

// ---- One sequence on the line

CLineExchange::~CLineExchange() {
    m_link.ReleaseLine(m_sequence);
}

bool CLineExchange::IsConnected() {
    return m_link.OnExchangeLine(
        m_sequence, [](CRadarLine& line) { return line.IsConnected(); }, false);
}

int CLineExchange::StartCmdMode(int retries, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence, [&](CRadarLine& line) { return line.StartCmdMode(retries, timeoutMs) ? 1 : 0; }, 0);
}

int CLineExchange::CleanData(int ms) {
    return m_link.OnExchangeLine(
        m_sequence, [&](CRadarLine& line) { return line.CleanData(ms) ? 1 : 0; }, 0);
}

std::uint16_t CLineExchange::SendCommand(std::uint16_t command, const void* data, int dataLength,
                                         ZELK_ReplyCallback callback, void* context, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence,
        [&](CRadarLine& line) { return line.SendCommand(command, data, dataLength, callback, context, timeoutMs); },
        ZELK_SEND_NOT_CONNECTED);
}

int CLineExchange::SetParameter(std::uint16_t group, int count, const std::uint16_t* ids,
                                const std::uint32_t* values, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence, [&](CRadarLine& line) { return line.SetParameter(group, count, ids, values, timeoutMs) ? 1 : 0; },
        0);
}

std::uint16_t CLineExchange::LastCommandResult() {
    return m_link.OnExchangeLine(
        m_sequence, [](CRadarLine& line) { return line.LastCommandResult(); }, ZELK_SEND_NOT_CONNECTED, true);
}

int CLineExchange::StopCmdMode() {
    // The way out of command mode goes even once a close was asked.
    return m_link.OnExchangeLine(
        m_sequence, [](CRadarLine& line) { return line.StopCmdMode() ? 1 : 0; }, 0, true);
}
