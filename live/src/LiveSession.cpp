#include "live/LiveSession.h"

#include <chrono>
#include <utility>

#include "tuning/RecordingFactsWriter.h"

CLiveSession::CLiveSession(RadarConnectionSettings settings) : m_link(this, settings) {}

CLiveSession::~CLiveSession() {
    // The link's thread ends before the sinks' list and the recording go.
    m_link.DestroyDevice();
}

void CLiveSession::AddSink(ILiveSessionSink& sink) {
    m_sinks.push_back(&sink);
}

AcquisitionRunSettings CLiveSession::RunSettings(const std::string& folder, bool logLines, int historyLength,
                                                 const LiveRecordingFacts& facts,
                                                 std::function<void(const std::string&)> factsNotWritten) {
    AcquisitionRunSettings settings;
    settings.recordingFolder = folder;
    settings.writeLogLines = logLines;
    settings.historyLength = historyLength;
    RecordingFacts base;
    base.toolVersion = facts.toolVersion;
    // The rate the line runs at, whatever a box may hold by now.
    base.baudRate = m_link.BaudRate();
    base.reportPeriodMs = facts.reportPeriodMs;
    base.parameters = facts.parameters;
    auto writeFacts = RecordingFactsWriter(std::move(base), m_link, std::move(factsNotWritten));
    // Every recording of the run, the one a reconnection begins included (the link's owner thread).
    settings.recordingCreated = [this, writeFacts = std::move(writeFacts)](const std::string& path) {
        RecordingBegan(path);
        writeFacts(path);
    };
    return settings;
}

void CLiveSession::RecordingBegan(const std::string& path) {
    std::lock_guard lock(m_recordingLock);
    m_recording = path;
}

LiveRunPosition CLiveSession::Position() const {
    if (m_link.State() != LinkState::Running) {
        return {};
    }
    LiveRunPosition position;
    {
        std::lock_guard lock(m_recordingLock);
        position.recording = m_recording;
    }
    position.nextFrame = m_link.Run().GetRecordingFrameCount();
    return position;
}

void CLiveSession::OnLinkStateChanged(const LinkChange& change) {
    if (change.to != LinkState::Running && change.to != LinkState::Reconnecting) {
        // A recording ends with its run: a report of the next run never names it.
        std::lock_guard lock(m_recordingLock);
        m_recording.clear();
    }
    for (ILiveSessionSink* sink : m_sinks) {
        sink->OnLinkChanged(change);
    }
}

void CLiveSession::OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                                   std::span<const std::int32_t> history) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The frame count is the owner thread's own, counted before this call.
    const std::uint64_t count = m_link.Run().GetRecordingFrameCount();
    const LiveReport report{m_recording, count > 0 ? count - 1 : 0,
                            std::chrono::duration_cast<std::chrono::milliseconds>(now).count(), state, distance};
    for (ILiveSessionSink* sink : m_sinks) {
        sink->OnReport(report, history);
    }
}

void CLiveSession::OnRecordingFailed(bool written, int error, const std::string& reason) {
    for (ILiveSessionSink* sink : m_sinks) {
        sink->OnRecordingFailed(written, error, reason);
    }
}
