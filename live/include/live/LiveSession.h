#pragma once
// One module's live session, without widgets: the owner of the module's line (CRadarConnection,
// with its run), the facts beside each recording (taken from the line: its rate, port, adapter
// and firmware, and the parameters its start read when asked to), and the one report value that goes out to the session's sinks: the recording,
// the frame's index in it (from 0 in each recording, after a reconnection and a new connect
// too), the time, the state and the distance. The main window, the parameter window and the
// tuning panel draw it and post to its link; the command line's monitor runs one per port; a
// fleet holds several in one process: nothing here is shared between sessions.
//
// Threads: the link's owner thread tells the sinks everything (reports, link changes, recording
// failures), in the order it happened; a sink stores or posts what it was told. AddSink and the
// destructor belong to the session's owner (the thread that made it); RunSettings (which reads the
// line's rate as the link's getters do, so a job on the link's thread that opens the port and then
// starts a run names the rate just opened), Position and the link's getters may be called from any
// thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "session/RadarConnection.h"
#include "tuning/RecordingFacts.h"

// One accepted report, as every sink receives it.
struct LiveReport {
    const std::string& recording; // the run's recording; "" when the run records nothing
    std::uint64_t frame = 0;      // the report's index in that recording (0: its first)
    std::int64_t unixMs = 0;      // wall clock when it was accepted
    std::uint8_t state = 0;
    std::uint16_t distance = 0;
};

// What a session tells (see the threads above). Every call has a default that does nothing.
class ILiveSessionSink {
public:
    virtual ~ILiveSessionSink() = default;
    // history: the distance history after this report, oldest first (empty without one, or when
    // the run hands out none: AcquisitionRunSettings::historyToObserver); valid during the call
    // only.
    virtual void OnReport(const LiveReport& /*report*/, std::span<const std::int32_t> /*history*/) {}
    virtual void OnLinkChanged(const LinkChange& /*change*/) {}
    virtual void OnRecordingFailed(bool /*written*/, int /*error*/, const std::string& /*reason*/) {}
};

// What the session's owner knows of every recording beside what the line gives.
struct LiveRecordingFacts {
    std::string toolVersion;
    int reportPeriodMs = 0;
    ParamRecordFact parameters;
};

// Where a run stands: its recording and the index the next report will have in it.
struct LiveRunPosition {
    std::string recording;
    std::uint64_t nextFrame = 0;
};

class CLiveSession final : private IRadarConnectionObserver {
public:
    explicit CLiveSession(RadarConnectionSettings settings = {});
    ~CLiveSession() override;
    CLiveSession(const CLiveSession&) = delete;
    CLiveSession& operator=(const CLiveSession&) = delete;

    // Before the link is used; sink must outlive the session.
    void AddSink(ILiveSessionSink& sink);

    CRadarConnection& Link() { return m_link; }
    const CRadarConnection& Link() const { return m_link; }

    // The settings of a run that records into folder (empty: no recording) with logLines and a
    // distance history of historyLength, each recording it creates getting its facts beside it:
    // facts, and the line's rate, port, adapter and firmware at that moment. A facts file that
    // cannot be written goes to factsNotWritten (on the link's owner thread); the run goes on.
    AcquisitionRunSettings RunSettings(const std::string& folder, bool logLines, int historyLength,
                                       const LiveRecordingFacts& facts,
                                       std::function<void(const std::string&)> factsNotWritten);

    // Any thread: the current run's recording and its next frame's index ("" and 0 without a run).
    LiveRunPosition Position() const;

private:
    // IRadarConnectionObserver (the link's owner thread).
    void OnLinkStateChanged(const LinkChange& change) override;
    void OnFrameAccepted(std::uint8_t state, std::uint16_t distance, std::span<const std::int32_t> history) override;
    void OnRecordingFailed(bool written, int error, const std::string& reason) override;
    // The link's owner thread: a run made a new recording.
    void RecordingBegan(const std::string& path);

    std::vector<ILiveSessionSink*> m_sinks; // fixed before the link is used
    // The current recording: written on the link's owner thread, read there per report without a
    // lock, and under m_recordingLock by Position on other threads.
    std::string m_recording;
    mutable std::mutex m_recordingLock;
    // Last: it tells of changes as soon as it is made, and goes first.
    CRadarConnection m_link;
};
