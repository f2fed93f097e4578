#include "session/AcquisitionRun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "common/DbgOutput.h"
#include "device/RadarProtocol.h"
#include "session/SessionFiles.h"

namespace {

// The reader waits at most this long per read; a stop cancels the wait, so it only bounds how
// long a reader sleeps without news.
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kReaderStackSize = 0x400000;
constexpr int kDefaultBlockSize = 4096;
// Held bytes beyond this are written out at once (a source far faster than any module's line).
constexpr std::size_t kHeldBytesLimit = 64 * 1024;

std::string ErrnoWords(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

// What the frame parser finds in one block, in stream order, for the run to handle once the block
// is parsed (the vector keeps its capacity from block to block).
class CAcquisitionRun::FrameSink final : public IReportFrameSink {
public:
    explicit FrameSink(std::vector<ParsedEvent>& events) : m_events(events) {}
    void OnReportFrame(std::uint8_t state, std::uint16_t distance) override {
        m_events.push_back(ParsedEvent{true, state, distance});
    }
    void OnTailerInvalid() override { m_events.push_back(ParsedEvent{false, 0, 0}); }

private:
    std::vector<ParsedEvent>& m_events;
};

CAcquisitionRun::CAcquisitionRun(IAcquisitionObserver* observer) : m_observer(observer) {}

CAcquisitionRun::~CAcquisitionRun() {
    if (m_started) {
        Stop();
    }
    CloseRecording();
}

void CAcquisitionRun::SendStartCommands(ZELK_HANDLE device) {
    if (const std::shared_ptr<CRadarLine> line = RadarLineOfHandle(device)) {
        SendStartCommands(*line);
    }
}

void CAcquisitionRun::SendStartCommands(CRadarLine& line) {
    line.StartCmdMode(zelk::proto::kCommandModeRetries, zelk::proto::kCommandModeTimeoutMs);
    line.CleanData(zelk::proto::kStaleInputDrainMs);
    line.Start();
    line.StopCmdMode();
}

void CAcquisitionRun::JoinLeftoverReader() {
    // A reader still there (a run that ended by itself and was never stopped) is joined before
    // anything it used changes; its handle may be gone, so no command goes to it.
    m_stop = 1;
    if (m_line != nullptr && !m_onCaller) {
        m_line->CancelRead();
    }
    m_thread.StopThread();
    if (m_onCaller && m_reading.exchange(false)) {
        EndReading();
    }
    CloseRecording();
    TellHeldWriteFailure();
}

void CAcquisitionRun::Prepare(const AcquisitionRunSettings& settings) {
    JoinLeftoverReader();
    m_settings = settings;
    m_state = 0;
    m_distance = 0;
    m_history.Reset(settings.historyLength);
}

bool CAcquisitionRun::Begin(ZELK_HANDLE device) {
    JoinLeftoverReader();
    m_handleLine = RadarLineOfHandle(device);
    m_line = m_handleLine.get();
    m_onCaller = false;
    BeginRecording();
    m_reading = true;
    if (!m_thread.StartThread("ABDData", this, nullptr, 0, kReaderStackSize, 0)) {
        m_reading = false;
        CloseRecording();
        return false;
    }
    m_started = true;
    return true;
}

bool CAcquisitionRun::BeginOnCaller(CRadarLine& line) {
    JoinLeftoverReader();
    m_handleLine.reset();
    m_line = &line;
    m_onCaller = true;
    BeginRecording();
    m_reading = true;
    m_started = true;
    BeginReading();
    return true;
}

void CAcquisitionRun::BeginRecording() {
    m_deviceGone = false;
    m_recordingFrames = 0;
    m_lineBytes = 0;
    m_lineReports = 0;
    m_lineWrongTails = 0;
    m_lineSkipped = 0;
    m_lineLastReportMs = 0;
    OpenRecording();
    m_stop = 0;
}

bool CAcquisitionRun::Start(ZELK_HANDLE device, const AcquisitionRunSettings& settings) {
    SendStartCommands(device);
    Prepare(settings);
    return Begin(device);
}

void CAcquisitionRun::Stop() {
    m_stop = 1;
    if (m_onCaller) {
        // The owner reads: no read waits while it stops the run. The reports that came after its
        // last read, up to the module's answer to the stop, are the run's too: recorded, logged and
        // shown as any.
        const bool reading = m_reading.exchange(false);
        if (m_line != nullptr) {
            std::vector<std::uint8_t> last;
            m_line->Stop(last);
            if (reading && !last.empty()) {
                ProcessReceivedBlock(last.data(), int(last.size()), m_received);
            }
        }
        if (reading) {
            EndReading();
        }
    } else {
        if (m_line != nullptr) {
            // The reader may sit in a read of up to 2 s on a silent module: cancel it instead of
            // waiting.
            m_line->CancelRead();
        }
        m_thread.StopThread();
        if (m_line != nullptr) {
            m_line->Stop();
        }
    }
    // The reader handed its held log lines over as it ended; the held bytes go out here.
    CloseRecording();
    TellHeldWriteFailure();
    m_started = false;
}

void CAcquisitionRun::OpenRecording() {
    CloseRecording();
    m_recordingOpenError = 0;
    m_recordingFailed = false;
    std::string path;
    int error = 0;
    std::FILE* stream = nullptr;
    if (!m_settings.recordingFolder.empty()) {
        stream = CreateNewSessionFile(m_settings.recordingFolder, ".dat", path, error);
    }
    {
        std::lock_guard lock(m_recordingPathLock);
        m_recordingPath = std::move(path);
    }
    {
        std::lock_guard lock(m_heldLock);
        m_recording = stream;
        m_held.clear();
        m_holding = false;
        m_heldWriteError = 0;
    }
    if (stream) {
        RegisterHeldFileWriter(this);
    }
    if (m_settings.recordingFolder.empty()) {
        return;
    }
    if (!stream) {
        m_recordingOpenError = error != 0 ? error : ENOENT;
    } else if (m_settings.recordingCreated) {
        m_settings.recordingCreated(m_recordingPath);
    }
}

std::string CAcquisitionRun::RecordingPath() const {
    std::lock_guard lock(m_recordingPathLock);
    return m_recordingPath;
}

bool CAcquisitionRun::IsRecording() const {
    std::lock_guard lock(m_heldLock);
    return m_recording != nullptr;
}

void CAcquisitionRun::CloseRecording() {
    {
        std::lock_guard lock(m_heldLock);
        WriteOutHeldLocked();
        if (m_recording) {
            std::fclose(m_recording);
            m_recording = nullptr;
        }
    }
    // Not under m_heldLock: a WriteOutHeldFiles in another thread may be waiting for it.
    UnregisterHeldFileWriter(this);
}

void CAcquisitionRun::WriteOutHeldLocked() {
    m_holding = false;
    if (m_held.empty()) {
        return;
    }
    if (m_recording) {
        errno = 0;
        const std::size_t written = WriteAllToFile(m_recording, m_held.data(), m_held.size());
        if (written != m_held.size() || std::fflush(m_recording) != 0) {
            const int error = errno != 0 ? errno : EIO;
            // Closing drops what the full disk did not take; everything written before stays.
            std::fclose(m_recording);
            m_recording = nullptr;
            if (m_heldWriteError == 0) {
                m_heldWriteError = error;
            }
        }
    }
    m_held.clear(); // keeps its capacity
}

void CAcquisitionRun::WriteOutHeld() {
    {
        std::lock_guard lock(m_heldLock);
        WriteOutHeldLocked();
    }
    DbgOutputHandOverHeld();
    WriteOutAlongside();
}

void CAcquisitionRun::WriteOutAlongside() {
    if (m_settings.heldAlongside != nullptr) {
        m_settings.heldAlongside->WriteOutHeld();
    }
}

void CAcquisitionRun::WriteOutHeldIfDue() {
    bool due = false;
    {
        std::lock_guard lock(m_heldLock);
        due = m_holding && (m_held.size() >= kHeldBytesLimit ||
                            std::chrono::steady_clock::now() - m_heldSince >= std::chrono::milliseconds(kHoldWriteOutMs));
        if (due) {
            WriteOutHeldLocked();
        }
    }
    if (due) {
        DbgOutputHandOverHeld();
        WriteOutAlongside();
    }
    TellHeldWriteFailure();
}

int CAcquisitionRun::ReadTimeoutMs() {
    std::lock_guard lock(m_heldLock);
    if (!m_holding) {
        return kReadTimeoutMs;
    }
    const auto held = std::chrono::steady_clock::now() - m_heldSince;
    const auto left = std::chrono::milliseconds(kHoldBoundMs) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(held);
    return int(std::clamp<std::int64_t>(left.count(), 1, kReadTimeoutMs));
}

void CAcquisitionRun::TellHeldWriteFailure() {
    int error = 0;
    {
        std::lock_guard lock(m_heldLock);
        error = std::exchange(m_heldWriteError, 0);
    }
    if (error != 0) {
        RecordingFailed(true, error, ErrnoWords(("writing " + RecordingPath() + " failed").c_str(), error));
    }
}

void CAcquisitionRun::RecordingFailed(bool written, int error, const std::string& reason) {
    if (m_recordingFailed.exchange(true)) {
        return;
    }
    if (m_observer) {
        m_observer->OnRecordingFailed(written, error, reason);
    }
}

void CAcquisitionRun::BeginReading() {
    // The reader's log lines wait with the recording's bytes and go out with them.
    if (m_settings.writeLogLines) {
        DbgOutputBeginHold();
    }
    if (m_recordingOpenError != 0) {
        RecordingFailed(false, m_recordingOpenError,
                        ErrnoWords(("cannot create a recording in " + m_settings.recordingFolder).c_str(),
                                   m_recordingOpenError));
    }
    m_received.Delete();
    m_block.resize(std::size_t(kDefaultBlockSize));
}

void CAcquisitionRun::EndReading() {
    if (m_settings.writeLogLines) {
        DbgOutputEndHold(); // the held lines go out now, before the stop closes the recording
    }
    WriteOutAlongside();
}

bool CAcquisitionRun::ReadStep() {
    if (!m_reading.load() || m_stop.load() != 0) {
        return !m_deviceGone.load();
    }
    // A read waits no longer than held bytes may wait.
    const int timeoutMs = ReadTimeoutMs();
    int n = -1;
    if (m_line != nullptr) {
        n = m_line->ReadData(m_block.data(), int(m_block.size()), timeoutMs);
    } else {
        // No line behind the handle: wait anyway, a reader loop must not spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    }
    m_readCount.fetch_add(1);
    if (n > 0) {
        ProcessReceivedBlock(m_block.data(), n, m_received);
        return true;
    }
    // Nothing came: a time-out of a silent module, a cancel, or a port that went away. Only the
    // last ends the run by itself.
    if (m_stop.load() == 0 && (m_line == nullptr || !m_line->IsConnected())) {
        EndByDeviceLoss();
        if (m_onCaller) {
            EndReading();
        }
        return false;
    }
    WriteOutHeldIfDue();
    return true;
}

int CAcquisitionRun::ThreadFunc() {
    BeginReading();
    while (m_stop.load() == 0 && ReadStep()) {
    }
    EndReading();
    m_reading = false;
    return 0;
}

AcquisitionRunEnd DeviceLossOf(CRadarLine& line) {
    AcquisitionRunEnd end;
    end.code = line.LostReason();
    end.error = line.LostErrno();
    end.reason = line.LostReasonText();
    if (end.reason.empty()) {
        end.reason = LinkReasonWords(end.code, end.error, std::string());
    }
    return end;
}

AcquisitionRunEnd DeviceLossOf(ZELK_HANDLE device) {
    if (const std::shared_ptr<CRadarLine> line = RadarLineOfHandle(device)) {
        return DeviceLossOf(*line);
    }
    AcquisitionRunEnd end;
    end.reason = LinkReasonWords(end.code, end.error, std::string());
    return end;
}

void CAcquisitionRun::EndByDeviceLoss() {
    AcquisitionRunEnd end;
    if (m_line != nullptr) {
        end = DeviceLossOf(*m_line);
    } else {
        end.reason = LinkReasonWords(end.code, end.error, std::string());
    }
    // Closing writes the held bytes out: the recording is complete before anyone is told.
    CloseRecording();
    TellHeldWriteFailure();
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device lost: %s\r\n", end.reason.c_str());
        DbgOutputHandOverHeld(); // and so is the log
    }
    WriteOutAlongside();
    m_deviceGone = true;
    m_reading = false;
    if (m_observer) {
        m_observer->OnRunEnded(end);
    }
}

void CAcquisitionRun::ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received) {
    received.AppendBuffer(data, std::size_t(length));
    const std::size_t waiting = received.GetAvailSize();
    m_blockEvents.clear();
    FrameSink sink(m_blockEvents);
    ParseReportFrames(received, sink);
    CountBlock(length, waiting - received.GetAvailSize());
    const bool logged = m_settings.writeLogLines && !m_blockEvents.empty();
    if (logged) {
        // The block's lines go to the log as one text (held with the recording's bytes on the
        // reader thread), before any of its frames is shown.
        CDbgOutputBatch batch;
        for (const ParsedEvent& event : m_blockEvents) {
            if (event.accepted) {
                LogReportFrame(event.state, event.distance);
            } else {
                LogTailerInvalid();
            }
        }
    }
    {
        std::lock_guard lock(m_heldLock);
        if (m_recording) {
            m_held.insert(m_held.end(), data, data + length);
        }
        if ((m_recording || logged) && !m_holding) {
            m_holding = true;
            m_heldSince = std::chrono::steady_clock::now();
        }
    }
    // A write that fails is told before the block's frames are shown.
    WriteOutHeldIfDue();
    bool reported = false;
    for (const ParsedEvent& event : m_blockEvents) {
        if (event.accepted) {
            OnReportFrame(event.state, event.distance);
            reported = true;
        }
    }
    if (reported && m_settings.heldAlongside != nullptr) {
        // The observer has just held its lines for these reports: from now on they wait as held
        // bytes do, also when the write-out above has just emptied the run's own.
        std::lock_guard lock(m_heldLock);
        if (!m_holding) {
            m_holding = true;
            m_heldSince = std::chrono::steady_clock::now();
        }
    }
}

void CAcquisitionRun::CountBlock(int length, std::size_t parsed) {
    std::uint64_t accepted = 0;
    for (const ParsedEvent& event : m_blockEvents) {
        accepted += event.accepted ? 1 : 0;
    }
    constexpr auto relaxed = std::memory_order_relaxed;
    m_lineBytes.fetch_add(std::uint64_t(length), relaxed);
    m_lineReports.fetch_add(accepted, relaxed);
    m_lineWrongTails.fetch_add(m_blockEvents.size() - accepted, relaxed);
    // Bytes the parser is done with that belong to no accepted frame; a partial frame still waits.
    m_lineSkipped.fetch_add(parsed - accepted * kReportFrameSize, relaxed);
    if (accepted > 0) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_lineLastReportMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), relaxed);
    }
}

AcquisitionLineFigures CAcquisitionRun::GetLineFigures() const {
    constexpr auto relaxed = std::memory_order_relaxed;
    AcquisitionLineFigures figures;
    figures.bytesReceived = m_lineBytes.load(relaxed);
    figures.reportsAccepted = m_lineReports.load(relaxed);
    figures.wrongTails = m_lineWrongTails.load(relaxed);
    figures.bytesSkipped = m_lineSkipped.load(relaxed);
    figures.lastReportMs = m_lineLastReportMs.load(relaxed);
    return figures;
}

void CAcquisitionRun::OnReportFrame(std::uint8_t state, std::uint16_t distance) {
    m_state = state;
    m_distance = distance;
    m_frameCount.fetch_add(1);
    m_recordingFrames.fetch_add(1);
    // Without a history the copy comes back empty, and the observer gets an empty span.
    if (m_settings.historyToObserver) {
        m_history.Push(distance, m_historyCopy);
    } else {
        m_history.Push(distance);
        m_historyCopy.clear();
    }
    if (m_observer) {
        m_observer->OnFrameAccepted(state, distance, std::span<const std::int32_t>(m_historyCopy));
    }
}
