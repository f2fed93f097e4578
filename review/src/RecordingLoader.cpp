/*
 * Opens a recording in three steps, the index, the check for at least one frame and the frame
 * times, either on the calling thread or on a worker owned by CRecordingLoader. The worker alone
 * writes the result and error, and TakeResult joins it before reading them, so they need no lock.
 */
#include "review/RecordingLoader.h"

#include <utility>

#include "session/RecordingDecoder.h"

std::optional<LoadedRecording> LoadRecording(const std::string& path, int reportPeriodMs, std::string& error,
                                             RecordingLoadProgress* progress) {
    auto index = std::make_unique<CRecordingIndex>();
    if (!index->Load(path, error, progress)) {
        return std::nullopt;
    }
    if (index->FrameCount() == 0) {
        // Nothing to look back at: refused as zelk-radar decode refuses it, not shown as an empty
        // review.
        error = NoReportFrameReason(path, index->Summary());
        return std::nullopt;
    }
    CFrameTimes times = CFrameTimes::ForRecording(path, *index, reportPeriodMs);
    // Reading the session log does not look at the cancel flag, so a request made meanwhile is
    // honoured here.
    if (progress && progress->cancelRequested.load()) {
        error = path + ": the opening was cancelled";
        return std::nullopt;
    }
    return LoadedRecording{std::move(index), std::move(times)};
}

CRecordingLoader::CRecordingLoader(std::string path, int reportPeriodMs, std::function<void()> finished)
    : m_path(std::move(path)), m_periodMs(reportPeriodMs) {
    m_thread = std::thread([this, finished = std::move(finished)] {
        m_result = LoadRecording(m_path, m_periodMs, m_error, &m_progress);
        if (finished) {
            // Runs on the worker, after the result is stored. It must not call TakeResult, which
            // would make the thread join itself.
            finished();
        }
    });
}

CRecordingLoader::~CRecordingLoader() {
    Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::optional<LoadedRecording> CRecordingLoader::TakeResult(std::string& error) {
    if (m_thread.joinable()) {
        m_thread.join();
    }
    error = m_error;
    return std::exchange(m_result, std::nullopt);
}
