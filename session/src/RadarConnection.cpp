#include "session/RadarConnection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/DbgOutput.h"
#include "common/SerialPorts.h"
#include "device/RadarProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// The pause between two rates of a rate search, out of the work lock: an owner's call that waits
// for the lock gets it here instead of the search's next rate.
constexpr auto kRateSearchGap = std::chrono::milliseconds(20);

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

void CRadarConnection::CreateDevice() {
    if (m_device == nullptr) {
        const ZELK_HANDLE device = ZELK_Interface_RadarDevice_Serial_Create();
        std::lock_guard state(m_state);
        m_device = device;
    }
    if (!m_watchThread.IsRunning()) {
        {
            std::lock_guard state(m_state);
            m_quit = false;
        }
        m_watchThread.StartThread("RadarLink", this);
    }
}

void CRadarConnection::StopWatching() {
    {
        std::lock_guard state(m_state);
        m_quit = true;
    }
    CancelReconnection();
    m_wake.notify_all();
    m_watchThread.StopThread();
    std::lock_guard work(m_work);
    ClearCancel();
    const LinkState state = State();
    if (state == LinkState::WaitingForDevice || state == LinkState::Reconnecting) {
        CloseLocked();
    }
}

void CRadarConnection::DestroyDevice() {
    StopWatching();
    std::lock_guard work(m_work);
    if (m_run.IsStarted()) {
        m_run.Stop();
    }
    TakeLine();
    ZELK_HANDLE device = nullptr;
    {
        std::lock_guard state(m_state);
        std::swap(device, m_device);
        m_version = "Unknown";
    }
    if (device != nullptr) {
        ZELK_Interface_RadarDevice_Serial_Close(device);
        ZELK_Interface_RadarDevice_Serial_Destroy(device);
    }
    SetState(LinkState::NotConnected, LinkChange{});
}

void CRadarConnection::CancelReconnection() {
    // Decided under m_state, where the watch thread commits its last step: a reconnection that
    // already completes is never ended by this close as if the device had gone.
    std::lock_guard state(m_state);
    if (m_linkState != LinkState::WaitingForDevice && m_linkState != LinkState::Reconnecting) {
        return;
    }
    m_cancel = true;
    if (m_linkState == LinkState::Reconnecting && !m_reconnectCommitted && !m_resumedStartOut) {
        // The watch thread may sit in the version query on the reopened port: closing it wakes
        // that wait, and every later step sees the cancel. Once the resumed run's start commands
        // are out, the close waits for them instead: they look at the cancel after each command
        // and take the module out of command mode before they give up.
        ZELK_Interface_RadarDevice_Serial_Close(m_device);
    }
}

bool CRadarConnection::BeginResumedStart() {
    std::lock_guard state(m_state);
    if (m_cancel) {
        return false;
    }
    m_resumedStartOut = true;
    return true;
}

bool CRadarConnection::CommitReconnection() {
    std::lock_guard state(m_state);
    if (m_cancel) {
        return false;
    }
    m_reconnectCommitted = true;
    return true;
}

bool CRadarConnection::ReconnectionCancelled() const {
    std::lock_guard state(m_state);
    return m_cancel;
}

void CRadarConnection::ClearCancel() {
    std::lock_guard state(m_state);
    m_cancel = false;
}

void CRadarConnection::WakeWatch() {
    {
        std::lock_guard state(m_state);
        m_wakeRequested = true;
    }
    m_wake.notify_all();
}

// ---- Owner's calls

bool CRadarConnection::OpenPortNumber(int port, int baudRate) {
    CancelReconnection();
    std::lock_guard work(m_work);
    ClearCancel();
    return OpenLocked(std::string(), port, baudRate);
}

bool CRadarConnection::OpenPath(const std::string& path, int baudRate) {
    CancelReconnection();
    std::lock_guard work(m_work);
    ClearCancel();
    return OpenLocked(path, 0, baudRate);
}

bool CRadarConnection::OpenLocked(const std::string& path, int portNumber, int baudRate) {
    CreateDevice();
    const ZELK_HANDLE device = m_device;
    TakeLine();
    if (m_run.IsStarted()) {
        m_run.Stop();
    }
    const int opened =
        path.empty() ? ZELK_Interface_RadarDevice_Serial_OpenByPortNum(device, portNumber, baudRate,
                                                                       kLinkParityNone, kLinkStopBits,
                                                                       kLinkFlushInput, kLinkReplyTimeoutMs)
                     : ZELK_Interface_RadarDevice_Serial_OpenByPath(device, path.c_str(), baudRate,
                                                                    kLinkParityNone, kLinkStopBits,
                                                                    kLinkFlushInput, kLinkReplyTimeoutMs);
    {
        std::lock_guard state(m_state);
        m_openErrno = opened ? 0 : ZELK_Interface_RadarDevice_GetLastOpenErrno(device);
        m_openError = opened ? std::string() : ZELK_Interface_RadarDevice_GetLastOpenErrorText(device);
        m_runEnd.reset();
    }
    if (!opened) {
        // The library closed what this handle had open before it tried.
        if (State() != LinkState::NotConnected) {
            CloseLocked();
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

bool CRadarConnection::ReadVersion() {
    std::lock_guard work(m_work);
    CBaseStringA version;
    const bool answered = ZELK_Interface_RadarDevice_GetVersion(m_device, &version) != 0;
    std::lock_guard state(m_state);
    m_versionAnswered = answered;
    if (answered) {
        m_version = version.GetString();
    }
    return answered;
}

void CRadarConnection::Close() {
    CancelReconnection();
    std::lock_guard work(m_work);
    ClearCancel();
    if (m_run.IsStarted()) {
        m_run.Stop();
    }
    CloseLocked();
}

void CRadarConnection::CloseLocked() {
    TakeLine();
    ZELK_Interface_RadarDevice_Serial_Close(m_device);
    m_resumeRun = false;
    {
        std::lock_guard state(m_state);
        m_version = "Unknown";
        m_runEnd.reset();
    }
    SetState(LinkState::NotConnected, LinkChange{});
}

bool CRadarConnection::OwnedByTheWatch() const {
    const LinkState state = State();
    return state == LinkState::WaitingForDevice || state == LinkState::Reconnecting;
}

void CRadarConnection::SendStartCommands() {
    // Asked before the work lock as well: a start pressed while the link reconnects is answered
    // at once instead of after the reconnection, which starts a run of its own.
    if (OwnedByTheWatch()) {
        return;
    }
    std::lock_guard work(m_work);
    if (OwnedByTheWatch()) {
        return;
    }
    TakeLine();
    CAcquisitionRun::SendStartCommands(m_device);
}

std::unique_ptr<CLineExchange> CRadarConnection::BeginExchange() {
    const auto open = [this] {
        const LinkState state = State();
        return state == LinkState::Connected || state == LinkState::Running;
    };
    // Asked before the work lock: a button pressed during a reconnection is answered at once.
    if (!open()) {
        return nullptr;
    }
    std::lock_guard work(m_work);
    if (!open() || !IsConnected()) {
        return nullptr;
    }
    return std::unique_ptr<CLineExchange>(new CLineExchange(*this, TakeLine()));
}

RateSearchResult CRadarConnection::FindModuleRate(const std::vector<int>& rates, std::stop_token stop) {
    RateSearchResult result;
    const auto idle = [this] { return State() == LinkState::Connected && IsConnected(); };
    std::uint64_t sequence = 0;
    {
        std::lock_guard work(m_work);
        if (!idle()) {
            return result;
        }
        sequence = TakeLine();
        result.lineRate = BaudRate();
    }
    result.outcome = RateSearchOutcome::Interrupted;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(kRateSearchGap);
        }
        if (stop.stop_requested()) {
            return result;
        }
        std::lock_guard work(m_work);
        if (sequence != m_lineSequence || !idle()) {
            return result;
        }
        const int rate = rates[i];
        if (!ZELK_Interface_RadarDevice_Serial_SetBaudRate(m_device, rate)) {
            return result; // the port went away (the watch thread takes the loss)
        }
        result.ratesTried.push_back(rate);
        const RateProbeFinding finding = ProbeOpenLine(m_device, stop);
        // The line is the link's again before the work lock goes.
        ZELK_Interface_RadarDevice_Serial_SetBaudRate(m_device, result.lineRate);
        if (finding.Answered()) {
            result.outcome = RateSearchOutcome::Found;
            result.baudRate = rate;
            result.versionAnswered = finding.versionAnswered;
            result.firmware = finding.firmware;
            result.reporting = finding.frames > 0;
            return result;
        }
        if (stop.stop_requested()) {
            return result;
        }
        result.bytesHeard += finding.bytes;
    }
    result.outcome = RateSearchOutcome::NothingAnswers;
    return result;
}

template <class Call, class Result>
Result CRadarConnection::OnExchangeLine(std::uint64_t exchange, Call call, Result failure) {
    std::lock_guard work(m_work);
    if (exchange != m_lineSequence) {
        return failure;
    }
    return call(m_device);
}

void CRadarConnection::PrepareRun(const AcquisitionRunSettings& settings) {
    if (OwnedByTheWatch()) {
        return;
    }
    std::lock_guard work(m_work);
    // A run that reads (the owner's, or one a reconnection resumed meanwhile) keeps its reader
    // and its history; so do the watch thread's wait and reconnection.
    const LinkState state = State();
    if (state == LinkState::Running || OwnedByTheWatch()) {
        return;
    }
    m_runSettings = settings;
    m_run.Prepare(settings);
}

bool CRadarConnection::BeginRun() {
    if (OwnedByTheWatch()) {
        return false;
    }
    std::lock_guard work(m_work);
    // A port that went away after the start commands gets no reader: the watch thread reports the
    // loss, and the owner hears that no run began.
    if (State() != LinkState::Connected || !IsConnected()) {
        return false;
    }
    {
        std::lock_guard state(m_state);
        m_runEnd.reset();
    }
    if (!m_run.Begin(m_device)) {
        return false;
    }
    SetState(LinkState::Running, LinkChange{});
    return true;
}

void CRadarConnection::ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received) {
    m_run.ProcessReceivedBlock(data, length, received);
}

int CRadarConnection::ReaderLoop() {
    return m_run.IsReading() ? 0 : m_run.ThreadFunc();
}

bool CRadarConnection::StartRun(const AcquisitionRunSettings& settings) {
    SendStartCommands();
    PrepareRun(settings);
    return BeginRun();
}

void CRadarConnection::StopDetection() {
    if (OwnedByTheWatch()) {
        return;
    }
    std::lock_guard work(m_work);
    if (OwnedByTheWatch()) {
        return;
    }
    if (m_run.IsStarted()) {
        // The run's stop ends with the module's stop command on this same handle.
        m_run.Stop();
    } else {
        ZELK_Interface_RadarDevice_Stop(m_device);
    }
    if (State() == LinkState::Running) {
        SetState(LinkState::Connected, LinkChange{});
    }
}

// ---- Getters

LinkState CRadarConnection::State() const {
    std::lock_guard state(m_state);
    return m_linkState;
}

bool CRadarConnection::HasDevice() const {
    std::lock_guard state(m_state);
    return m_device != nullptr;
}

bool CRadarConnection::IsConnected() const {
    ZELK_HANDLE device = nullptr;
    {
        std::lock_guard state(m_state);
        // The port a reconnection reopened is the watch thread's until the reconnection is
        // complete: to the owner the link is not connected, as while it waits.
        if (m_linkState == LinkState::WaitingForDevice || m_linkState == LinkState::Reconnecting) {
            return false;
        }
        device = m_device;
    }
    // A handle freed meanwhile is no longer known to the device library: it answers "not connected".
    return ZELK_Interface_RadarDevice_IsConnected(device) != 0;
}

std::uint64_t CRadarConnection::WatchCount() const {
    std::lock_guard state(m_state);
    return m_watchCount;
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
        // The watch thread looks at the new state at once.
        m_wakeRequested = true;
        silent = m_silent;
    }
    m_wake.notify_all();
    if (m_observer && !silent) {
        m_observer->OnLinkStateChanged(change);
    }
}

// ---- The run's reader thread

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
    // The run is ended by the watch thread: the reader may not stop its own run.
    {
        std::lock_guard state(m_state);
        m_runEnd = end;
        m_wakeRequested = true;
    }
    m_wake.notify_all();
}

// ---- The watch thread

int CRadarConnection::ThreadFunc() {
    std::unique_lock wake(m_state);
    while (!m_quit) {
        // Ticks go on while not connected too: cheap, and they let a test count the looks that
        // did not happen. A run's loss comes from its reader with a wake-up: while a run goes the
        // thread sleeps until told, so a report costs it nothing.
        const auto told = [this] { return m_quit || m_wakeRequested; };
        if (m_linkState == LinkState::Running) {
            m_wake.wait(wake, told);
        } else {
            m_wake.wait_for(wake, std::chrono::milliseconds(m_settings.idleWatchMs), told);
        }
        if (m_quit) {
            break;
        }
        m_wakeRequested = false;
        const LinkState linkState = m_linkState;
        wake.unlock();
        switch (linkState) {
        case LinkState::Connected:
            WatchIdleLine();
            break;
        case LinkState::Running:
            EndLostRun();
            break;
        case LinkState::WaitingForDevice:
            LookForLostPort();
            break;
        case LinkState::NotConnected:
        case LinkState::Reconnecting:
            break;
        }
        wake.lock();
        ++m_watchCount;
    }
    return 0;
}

void CRadarConnection::WatchIdleLine() {
    // A hang-up shows without reading: the module's bytes stay in the line for the next run.
    if (ZELK_Interface_RadarDevice_IsConnected(m_device)) {
        return;
    }
    std::lock_guard work(m_work);
    if (State() != LinkState::Connected || ZELK_Interface_RadarDevice_IsConnected(m_device)) {
        return; // closed by the owner, or reopened, meanwhile
    }
    std::optional<AcquisitionRunEnd> end;
    {
        std::lock_guard state(m_state);
        end.swap(m_runEnd);
    }
    if (end) {
        // A run that was stopped while it found the device gone: it logged the loss already.
        HandleLossLocked(*end, false);
        return;
    }
    const AcquisitionRunEnd loss = DeviceLossOf(m_device);
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device lost: %s\r\n", loss.reason.c_str());
    }
    HandleLossLocked(loss, false);
}

void CRadarConnection::EndLostRun() {
    {
        std::lock_guard state(m_state);
        if (!m_runEnd) {
            return;
        }
    }
    std::lock_guard work(m_work);
    std::optional<AcquisitionRunEnd> end;
    {
        std::lock_guard state(m_state);
        if (m_linkState != LinkState::Running) {
            return; // stopped meanwhile: the idle watch takes the loss
        }
        end.swap(m_runEnd);
    }
    if (!end) {
        return;
    }
    // The reader has returned; the stop joins it, and its stop command finds the port gone.
    m_run.Stop();
    HandleLossLocked(*end, true);
}

void CRadarConnection::HandleLossLocked(const AcquisitionRunEnd& loss, bool runWasActive) {
    TakeLine();
    ZELK_Interface_RadarDevice_Serial_Close(m_device);
    m_resumeRun = runWasActive && m_settings.reconnect;
    // The port is not back before the first look; a look is one enumeration of the serial ports.
    m_nextLook = Clock::now() + std::chrono::milliseconds(m_settings.lookIntervalMs);
    {
        std::lock_guard state(m_state);
        m_version = "Unknown";
    }
    LinkChange change;
    change.cause = LinkCause::DeviceLost;
    change.reason = loss.reason;
    change.reasonCode = loss.code;
    change.reasonErrno = loss.error;
    change.runWasActive = runWasActive;
    SetState(m_settings.reconnect ? LinkState::WaitingForDevice : LinkState::NotConnected, change);
}

void CRadarConnection::LookForLostPort() {
    // One look per interval; the wake-ups in between (state changes, the idle tick) are not looks.
    const Clock::time_point now = Clock::now();
    if (now < m_nextLook) {
        return;
    }
    m_nextLook = now + std::chrono::milliseconds(m_settings.lookIntervalMs);

    const std::string found = FindReturnedSerialPort(PortPath(), PortIdentity());
    if (found.empty()) {
        return;
    }
    std::lock_guard work(m_work);
    if (ReconnectionCancelled() || State() != LinkState::WaitingForDevice) {
        return;
    }
    // A node that is back but not usable yet (the system may still be setting its permissions) is
    // tried again at the next look.
    if (!ZELK_Interface_RadarDevice_Serial_OpenByPath(m_device, found.c_str(), BaudRate(), kLinkParityNone,
                                                      kLinkStopBits, kLinkFlushInput, kLinkReplyTimeoutMs)) {
        return;
    }
    TakeLine();
    RememberPort(found);
    {
        std::lock_guard state(m_state);
        m_reconnectCommitted = false;
        m_resumedStartOut = false;
    }
    const bool resume = m_resumeRun;
    LinkChange back;
    back.cause = LinkCause::PortBack;
    back.runWasActive = resume;
    SetState(LinkState::Reconnecting, back);
    if (ReconnectionCancelled()) {
        return; // the owner closes the port and ends not connected
    }
    CBaseStringA version;
    back.versionAnswered = ZELK_Interface_RadarDevice_GetVersion(m_device, &version) != 0;
    {
        std::lock_guard state(m_state);
        m_versionAnswered = back.versionAnswered;
        if (back.versionAnswered) {
            m_version = version.GetString();
        }
    }
    if (ReconnectionCancelled()) {
        return;
    }
    back.cause = LinkCause::DeviceBack;
    m_resumeRun = false;
    if (!resume) {
        if (!CommitReconnection()) {
            return;
        }
        if (m_settings.writeLogLines) {
            DbgOutputA(2, "Device back on %s: connected again\r\n", found.c_str());
        }
        SetState(LinkState::Connected, back);
        return;
    }
    if (!BeginResumedStart() || !SendResumedStartCommands()) {
        return; // the owner closes the port and ends not connected
    }
    if (!CommitReconnection()) {
        // Given up just after the start commands: the module stops reporting, as at a Disconnect.
        ZELK_Interface_RadarDevice_Protocol_SendCommand(m_device, zelk::proto::CmdStopReport, nullptr, 0, nullptr,
                                                        nullptr, kLinkReplyTimeoutMs);
        return;
    }
    // The lost run is over; the module goes on in a run of its own with a new recording, never
    // appended to the old one, so the old recording stays exactly what arrived before the loss.
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device back on %s: a new run starts with a new recording\r\n", found.c_str());
    }
    m_run.Prepare(m_runSettings);
    if (!m_run.Begin(m_device)) {
        SetState(LinkState::Connected, back);
        return;
    }
    SetState(LinkState::Running, back);
}

bool CRadarConnection::SendResumedStartCommands() {
    // The start commands of a run (CAcquisitionRun::SendStartCommands), each attempt of each
    // command one device call, so that a cancel is seen between them: the same bytes in the same
    // order while nobody cancels, and a Disconnect waits for one attempt and the way out of command
    // mode, never for the whole sequence on a module that does not answer.
    const ZELK_HANDLE device = m_device;
    const auto once = [device](std::uint16_t command) {
        return ZELK_Interface_RadarDevice_Protocol_SendCommand(device, command, nullptr, 0, nullptr, nullptr,
                                                               kLinkReplyTimeoutMs);
    };
    const auto enter = [device] {
        ZELK_Interface_RadarDevice_StartCmdMode(device, 0, zelk::proto::kCommandModeTimeoutMs);
        return ZELK_Interface_RadarDevice_GetLastCommandResult(device);
    };
    // False when cancelled between two attempts; an attempt is repeated only when unanswered.
    const auto attempts = [this](int count, const auto& attempt) {
        for (int i = 0; i < count; ++i) {
            if (i > 0 && ReconnectionCancelled()) {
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
    if (!attempts(1 + zelk::proto::kCommandModeRetries, enter) || ReconnectionCancelled()) {
        return giveUp();
    }
    ZELK_Interface_RadarDevice_Protocol_CleanData(device, zelk::proto::kStaleInputDrainMs);
    if (ReconnectionCancelled()) {
        return giveUp();
    }
    startSent = true;
    if (!attempts(2, [&] { return once(zelk::proto::CmdStartReport); }) || ReconnectionCancelled()) {
        return giveUp();
    }
    // The way out of command mode is not given up half-way.
    for (int i = 0; i < 2 && once(zelk::proto::CmdLeaveCommandMode) == ZELK_SEND_TIMEOUT; ++i) {
    }
    return true;
}

// ---- One sequence on the line

bool CLineExchange::IsConnected() {
    return m_link.OnExchangeLine(
        m_sequence, [](ZELK_HANDLE device) { return ZELK_Interface_RadarDevice_IsConnected(device) != 0; }, false);
}

int CLineExchange::StartCmdMode(int retries, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence,
        [&](ZELK_HANDLE device) { return ZELK_Interface_RadarDevice_StartCmdMode(device, retries, timeoutMs); }, 0);
}

int CLineExchange::CleanData(int ms) {
    return m_link.OnExchangeLine(
        m_sequence, [&](ZELK_HANDLE device) { return ZELK_Interface_RadarDevice_Protocol_CleanData(device, ms); },
        0);
}

std::uint16_t CLineExchange::SendCommand(std::uint16_t command, const void* data, int dataLength,
                                         ZELK_ReplyCallback callback, void* context, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence,
        [&](ZELK_HANDLE device) {
            return ZELK_Interface_RadarDevice_Protocol_SendCommand(device, command, data, dataLength, callback,
                                                                   context, timeoutMs);
        },
        ZELK_SEND_NOT_CONNECTED);
}

int CLineExchange::SetParameter(std::uint16_t group, int count, const std::uint16_t* ids,
                                const std::uint32_t* values, int timeoutMs) {
    return m_link.OnExchangeLine(
        m_sequence,
        [&](ZELK_HANDLE device) {
            return ZELK_Interface_RadarDevice_Protocol_SetParameter(device, group, count, ids, values, timeoutMs);
        },
        0);
}

std::uint16_t CLineExchange::LastCommandResult() {
    return m_link.OnExchangeLine(
        m_sequence, [](ZELK_HANDLE device) { return ZELK_Interface_RadarDevice_GetLastCommandResult(device); },
        ZELK_SEND_NOT_CONNECTED);
}

int CLineExchange::StopCmdMode() {
    return m_link.OnExchangeLine(
        m_sequence, [](ZELK_HANDLE device) { return ZELK_Interface_RadarDevice_StopCmdMode(device); }, 0);
}
