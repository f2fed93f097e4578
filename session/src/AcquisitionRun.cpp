#include "session/AcquisitionRun.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/DbgOutput.h"
#include "device/RadarProtocol.h"
#include "session/SessionFiles.h"

namespace {

// The reader waits at most this long per read; a stop cancels the wait, so it only bounds how
// long a reader sleeps without news.
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kReaderStackSize = 0x400000;
constexpr int kDefaultBlockSize = 4096;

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
    ZELK_Interface_RadarDevice_StartCmdMode(device, zelk::proto::kCommandModeRetries,
                                            zelk::proto::kCommandModeTimeoutMs);
    ZELK_Interface_RadarDevice_Protocol_CleanData(device, zelk::proto::kStaleInputDrainMs);
    ZELK_Interface_RadarDevice_Start(device);
    ZELK_Interface_RadarDevice_StopCmdMode(device);
}

void CAcquisitionRun::JoinLeftoverReader() {
    // A reader still there (a run that ended by itself and was never stopped) is joined before
    // anything it used changes; its handle may be gone, so no command goes to it.
    m_stop = 1;
    ZELK_Interface_RadarDevice_CancelRead(m_device);
    m_thread.StopThread();
    CloseRecording();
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
    m_device = device;
    m_deviceGone = false;
    m_lineBytes = 0;
    m_lineReports = 0;
    m_lineWrongTails = 0;
    m_lineSkipped = 0;
    m_lineLastReportMs = 0;
    OpenRecording();
    m_stop = 0;
    m_reading = true;
    if (!m_thread.StartThread("ABDData", this, nullptr, 0, kReaderStackSize, 0)) {
        m_reading = false;
        CloseRecording();
        return false;
    }
    m_started = true;
    return true;
}

bool CAcquisitionRun::Start(ZELK_HANDLE device, const AcquisitionRunSettings& settings) {
    SendStartCommands(device);
    Prepare(settings);
    return Begin(device);
}

void CAcquisitionRun::Stop() {
    m_stop = 1;
    // The reader may sit in a read of up to 2 s on a silent module: cancel it instead of waiting.
    ZELK_Interface_RadarDevice_CancelRead(m_device);
    m_thread.StopThread();
    ZELK_Interface_RadarDevice_Stop(m_device);
    CloseRecording();
    m_started = false;
}

void CAcquisitionRun::OpenRecording() {
    CloseRecording();
    m_recordingOpenError = 0;
    m_recordingFailed = false;
    std::string path;
    int error = 0;
    if (!m_settings.recordingFolder.empty()) {
        m_recording = CreateNewSessionFile(m_settings.recordingFolder, ".dat", path, error);
    }
    {
        std::lock_guard lock(m_recordingPathLock);
        m_recordingPath = std::move(path);
    }
    if (m_settings.recordingFolder.empty()) {
        return;
    }
    if (!m_recording) {
        m_recordingOpenError = error != 0 ? error : ENOENT;
    } else if (m_settings.recordingCreated) {
        m_settings.recordingCreated(m_recordingPath);
    }
}

std::string CAcquisitionRun::RecordingPath() const {
    std::lock_guard lock(m_recordingPathLock);
    return m_recordingPath;
}

void CAcquisitionRun::CloseRecording() {
    if (m_recording) {
        std::fclose(m_recording);
        m_recording = nullptr;
    }
}

void CAcquisitionRun::RecordingFailed(bool written, int error, const std::string& reason) {
    if (m_recordingFailed) {
        return;
    }
    m_recordingFailed = true;
    if (m_observer) {
        m_observer->OnRecordingFailed(written, error, reason);
    }
}

int CAcquisitionRun::ThreadFunc() {
    if (m_recordingOpenError != 0) {
        RecordingFailed(false, m_recordingOpenError,
                        ErrnoWords(("cannot create a recording in " + m_settings.recordingFolder).c_str(),
                                   m_recordingOpenError));
    }
    CBaseBuffer received;
    const int blockSize = ZELK_Interface_RadarDevice_GetReadBlockBufferSize(m_device);
    std::vector<std::uint8_t> block(std::size_t(blockSize > 0 ? blockSize : kDefaultBlockSize));
    while (m_stop.load() == 0) {
        const int n =
            ZELK_Interface_RadarDevice_ReadData(m_device, block.data(), int(block.size()), kReadTimeoutMs, 0);
        m_readCount.fetch_add(1);
        if (n > 0) {
            ProcessReceivedBlock(block.data(), n, received);
            continue;
        }
        // Nothing came: a time-out of a silent module, a cancel by Stop, or a port that went away.
        // Only the last ends the run by itself.
        if (m_stop.load() == 0 && !ZELK_Interface_RadarDevice_IsConnected(m_device)) {
            EndByDeviceLoss();
            break;
        }
    }
    m_reading = false;
    return 0;
}

AcquisitionRunEnd DeviceLossOf(ZELK_HANDLE device) {
    AcquisitionRunEnd end;
    end.code = LinkReason(ZELK_Interface_RadarDevice_GetLostReason(device));
    end.error = ZELK_Interface_RadarDevice_GetLostErrno(device);
    end.reason = ZELK_Interface_RadarDevice_GetLostReasonText(device);
    if (end.reason.empty()) {
        end.reason = LinkReasonWords(end.code, end.error, std::string());
    }
    return end;
}

void CAcquisitionRun::EndByDeviceLoss() {
    const AcquisitionRunEnd end = DeviceLossOf(m_device);
    // Every byte received so far is on disk already (flushed per block); closing here makes the
    // recording complete before anyone is told.
    CloseRecording();
    if (m_settings.writeLogLines) {
        DbgOutputA(2, "Device lost: %s\r\n", end.reason.c_str());
    }
    m_deviceGone = true;
    m_reading = false;
    if (m_observer) {
        m_observer->OnRunEnded(end);
    }
}

void CAcquisitionRun::ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received) {
    if (m_recording) {
        // On disk before the next read, so a crash loses nothing already received.
        errno = 0;
        const std::size_t written = WriteAllToFile(m_recording, data, std::size_t(length));
        if (written != std::size_t(length) || std::fflush(m_recording) != 0) {
            const int error = errno != 0 ? errno : EIO;
            // Closing drops what the full disk did not take; everything flushed before stays.
            CloseRecording();
            RecordingFailed(true, error,
                            ErrnoWords(("writing " + m_recordingPath + " failed").c_str(), error));
        }
    }
    received.AppendBuffer(data, std::size_t(length));
    const std::size_t waiting = received.GetAvailSize();
    m_blockEvents.clear();
    FrameSink sink(m_blockEvents);
    ParseReportFrames(received, sink);
    CountBlock(length, waiting - received.GetAvailSize());
    if (m_settings.writeLogLines && !m_blockEvents.empty()) {
        // The block's lines reach the log with one write (and one flush) before any of its frames
        // is shown, so every frame an observer sees is in the log already.
        CDbgOutputBatch batch;
        for (const ParsedEvent& event : m_blockEvents) {
            if (event.accepted) {
                LogReportFrame(event.state, event.distance);
            } else {
                LogTailerInvalid();
            }
        }
    }
    for (const ParsedEvent& event : m_blockEvents) {
        if (event.accepted) {
            OnReportFrame(event.state, event.distance);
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
    // Without a history the copy comes back empty, and the observer gets an empty span.
    m_history.Push(distance, m_historyCopy);
    if (m_observer) {
        m_observer->OnFrameAccepted(state, distance, std::span<const std::int32_t>(m_historyCopy));
    }
}
