#pragma once
// Opening a recording for the review window without holding the thread that asked: the file is
// decoded and its frame times matched with the session log on a thread of the loader's own,
// which the owner may ask to give up. A day of reports with its session log takes a few hundred
// milliseconds; a recording on a slow disk or share much longer.
//
// Threads: the owner's thread makes, asks, cancels and destroys the loader and takes the result;
// the loader's thread writes the result and then calls `finished` once. The result is taken only
// after that call (TakeResult joins the loader's thread first).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "review/FrameTimes.h"
#include "review/RecordingIndex.h"

struct LoadedRecording {
    std::unique_ptr<CRecordingIndex> index;
    CFrameTimes times;
};

// Decodes the recording at path and finds its frames' times (the session log beside it, else the
// report period) on the calling thread. nullopt with error set when it cannot be read, holds no
// report frame, or progress asked to give up.
std::optional<LoadedRecording> LoadRecording(const std::string& path, int reportPeriodMs, std::string& error,
                                             RecordingLoadProgress* progress = nullptr);

class CRecordingLoader {
public:
    // Starts loading path at once; finished runs on the loader's thread when the load is over
    // (done, failed or given up). It must not destroy the loader.
    CRecordingLoader(std::string path, int reportPeriodMs, std::function<void()> finished);
    // Gives the load up and waits for its thread.
    ~CRecordingLoader();
    CRecordingLoader(const CRecordingLoader&) = delete;
    CRecordingLoader& operator=(const CRecordingLoader&) = delete;

    // Asks the load to give up; it ends at its next block.
    void Cancel() { m_progress.cancelRequested.store(true); }
    // Bytes read of the file's bytes (0 of 0 until the file is open).
    std::uint64_t BytesDone() const { return m_progress.bytesDone.load(); }
    std::uint64_t BytesTotal() const { return m_progress.bytesTotal.load(); }

    // The loaded recording, once; nullopt with error set when it failed or was given up.
    // Waits for the load to end.
    std::optional<LoadedRecording> TakeResult(std::string& error);

private:
    std::string m_path;
    int m_periodMs;
    RecordingLoadProgress m_progress;
    std::optional<LoadedRecording> m_result; // written by the loader's thread before finished
    std::string m_error;                     // likewise
    std::thread m_thread;
};
