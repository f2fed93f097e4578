#pragma once
// One acquisition run over an open device handle, without any window: the module commands that
// start its reporting, the reader thread "ABDData", the recording of every received byte, the
// per-report log line, the frame parser, the newest state and distance, and the distance
// history. A run ends when its owner stops it (promptly, even while the module is silent) or by
// itself when the device goes away.
//
// Threads. The owner's thread calls every member function except ThreadFunc and
// ProcessReceivedBlock; the getters marked "any thread" may be called from anywhere. A run begun
// with Begin has a reader thread "ABDData" that runs ThreadFunc and, from it, ProcessReceivedBlock
// and every observer call. A run begun with BeginOnCaller has none: its owner reads, one ReadStep
// at a time, on its own thread (a link's owner thread, which then makes every call on the line),
// and the observer calls come from there. A benchmark or test may call ProcessReceivedBlock
// itself while no reader reads.
//
// Held writes. The recording's bytes and the reader's log lines are kept in memory and written out
// together, one write to each file, once the oldest of them is kHoldWriteOutMs old (a few reports
// at 20 a second) and never later than kHoldBoundMs after it came, even when the module falls
// silent. Every ending writes them out at once: a stop, a loss of the device, the run's
// destruction, and anyone about to read the files (WriteOutHeld, WriteOutHeldFiles). The held
// bytes and the recording stream are guarded by one lock, taken briefly by the reader per block.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "chart/DistanceHistory.h"
#include "common/Containers.h"
#include "common/HeldFiles.h"
#include "common/Threads.h"
#include "device/LinkReason.h"
#include "device/RadarDevice.h"
#include "device/RadarLine.h"
#include "session/ReportFrameParser.h"

// How the owner wants one run.
struct AcquisitionRunSettings {
    // Folder of the recording "Drelo7Pem4TOOL_<stamp>.dat" (created with its parents); empty:
    // the run records nothing.
    std::string recordingFolder;
    // Whether each accepted frame and each wrong tailer is logged (DbgOutputA, level 2).
    bool writeLogLines = true;
    // Entries of the distance history (DistanceHistoryLength); 0 keeps no history.
    int historyLength = 300;
    // Whether OnFrameAccepted is handed a copy of the history after each report; false hands it
    // an empty one, for an observer that reads History() only when it draws (a fleet's tile).
    bool historyToObserver = true;
    // Called with the path of each recording the run creates, right after it is created, on the
    // thread that begins the run (the owner's, or a link's watch thread that starts a new run for a
    // module that came back), so what the recording is made with can be kept beside it. It must
    // not call into the run.
    std::function<void(const std::string&)> recordingCreated;
    // A writer of the run's own text beside the recording (a fleet module's session log), whose
    // observer holds a line per report: it is written out whenever the run writes out its held
    // bytes and at every ending (a stop, a loss), and while it is set a block with a report counts
    // as held, so its lines, held during OnFrameAccepted, wait no longer than the run's own bytes
    // (see "Held writes" above), even once the module falls silent. Null: none. It must outlive
    // the run and must not call into it.
    IHeldFileWriter* heldAlongside = nullptr;
};

// What the line carried during one run: the figures that tell a wrong port or rate (bytes but no
// report) from a silent module (no byte at all) or a stream that stopped.
struct AcquisitionLineFigures {
    std::uint64_t bytesReceived = 0;   // every byte the reader got from the device
    std::uint64_t reportsAccepted = 0; // report frames with the right head and tail
    std::uint64_t wrongTails = 0;      // heads AA AA whose tail was not 55 55
    std::uint64_t bytesSkipped = 0;    // bytes passed over before a frame head (noise, broken frames)
    std::int64_t lastReportMs = 0;     // wall clock (ms since 1970) of the newest report; 0: none yet
};

// Why a run ended by itself.
struct AcquisitionRunEnd {
    LinkReason code = LinkReason::None; // why, for words of the owner's own
    int error = 0;      // errno from the device library; 0 for a hang-up or an end of the line
    std::string reason; // plain words, e.g. "the line hung up (POLLHUP)"
};

// Why the port of device (or of line) stopped working, as the device library tells it.
AcquisitionRunEnd DeviceLossOf(ZELK_HANDLE device);
AcquisitionRunEnd DeviceLossOf(CRadarLine& line);

// What a run tells its owner. Every call comes from the reader thread (but for a failed write found
// by a stop, OnRecordingFailed below); the run's members may be
// read from it, but the owner must not Stop or Start the run from inside a call (hand the event to
// its own thread instead).
class IAcquisitionObserver {
public:
    virtual ~IAcquisitionObserver() = default;
    // An accepted report frame, after its log line and its push into the distance history.
    // history is the distance history after this push, oldest first (empty without a history);
    // it is valid during the call only.
    virtual void OnFrameAccepted(std::uint8_t state, std::uint16_t distance,
                                 std::span<const std::int32_t> history) = 0;
    // The device went away (read error or hang-up): the reader has stopped reading and the
    // recording is closed with every byte received. Once per run, as the reader's last call; never
    // for a stop by the owner.
    virtual void OnRunEnded(const AcquisitionRunEnd& end) = 0;
    // The recording could not be created (written false) or a write to it failed (written true),
    // with the errno and plain words: the run goes on without recording; what was written stays.
    // At most once per run. From the reader thread, or from the owner's thread when the held
    // bytes written out by a stop are what failed.
    virtual void OnRecordingFailed(bool written, int error, const std::string& reason) = 0;
};

class CAcquisitionRun final : public IThreadFuncInterface, public IHeldFileWriter {
public:
    // Held bytes and log lines are written out once the oldest is this old ...
    static constexpr int kHoldWriteOutMs = 125;
    // ... and never later than this, whatever the line does.
    static constexpr int kHoldBoundMs = 250;

    // observer may be null (nothing is told) and must outlive the run.
    explicit CAcquisitionRun(IAcquisitionObserver* observer = nullptr);
    // Stops a run that still goes.
    ~CAcquisitionRun() override;
    CAcquisitionRun(const CAcquisitionRun&) = delete;
    CAcquisitionRun& operator=(const CAcquisitionRun&) = delete;

    // The module commands of a start, no result checked: command mode (2 retries of 150 ms),
    // 500 ms of dropping stale input, start reporting, leave command mode.
    static void SendStartCommands(ZELK_HANDLE device);
    static void SendStartCommands(CRadarLine& line);

    // Clears the newest state and distance and restarts the distance history, without starting
    // anything (the owner may reset its display in between). Owner's thread, no run going.
    void Prepare(const AcquisitionRunSettings& settings);
    // Opens the recording (see settings) and starts the reader thread on device. Every call is a
    // new run with a new recording; a run still going is stopped first. A recording that cannot be
    // created is reported through OnRecordingFailed (from the reader thread) and the run goes on.
    // False when the reader thread could not start (nothing runs then).
    bool Begin(ZELK_HANDLE device);
    // Prepare and Begin in one, after SendStartCommands(device).
    bool Start(ZELK_HANDLE device, const AcquisitionRunSettings& settings);
    // As Begin, without a reader thread: the calling thread reads by ReadStep until Stop (or a
    // loss); line must outlive the run. Always true.
    bool BeginOnCaller(CRadarLine& line);
    // The owner's read of a run begun with BeginOnCaller: one read of the line (it waits no longer
    // than held bytes may wait, and a CancelRead of the line ends it at once) and what it
    // brought. False once the run ended by itself because the device went away (OnRunEnded has
    // been told); true otherwise, also when nothing came.
    bool ReadStep();

    // Ends the run: the reader is woken and joined (at once, even while the module is silent),
    // the module's reporting is stopped (no result checked) and the recording closed. Harmless
    // when no run goes; runs its whole sequence even then, so the module is told to stop.
    void Stop();

    // True from Begin until Stop, also after the run ended by itself.
    bool IsStarted() const { return m_started; }
    // True while the reader thread reads (any thread): false once it returned, by a stop or
    // because the device went away.
    bool IsReading() const { return m_reading.load(); }
    // True once the run ended because the device went away (any thread).
    bool HasDeviceGone() const { return m_deviceGone.load(); }

    // Newest accepted state and distance, widened without sign (any thread); 0 after Prepare.
    std::int32_t GetState() const { return m_state.load(); }
    std::int32_t GetDistance() const { return m_distance.load(); }
    // The distance history (thread-safe).
    CDistanceHistory& History() { return m_history; }
    const CDistanceHistory& History() const { return m_history; }
    // The recording of the current or last run; "" when none was opened (any thread: a link's
    // watch thread may begin a new run while the owner asks).
    std::string RecordingPath() const;
    // True while the recording is open (any thread).
    bool IsRecording() const;
    // Writes the recording's held bytes and the held log lines out now (any thread). A write that
    // fails is told by the reader at its next turn, or by Stop.
    void WriteOutHeld() override;
    // Reads the reader made and frames accepted since the run object was made (any thread).
    std::uint64_t GetReadCount() const { return m_readCount.load(); }
    std::uint64_t GetFrameCount() const { return m_frameCount.load(); }
    // Frames accepted since the current or last recording began (Begin or BeginOnCaller): the
    // index the next frame will have in that recording (any thread).
    std::uint64_t GetRecordingFrameCount() const { return m_recordingFrames.load(); }
    // The line figures of the current or last run, zero from Begin on (any thread; each figure is
    // read on its own while the reader goes on).
    AcquisitionLineFigures GetLineFigures() const;

    // The reader loop: reads until stopped or the device goes away; returns 0.
    int ThreadFunc() override;
    // One block as the reader handles what the device returned: receive buffer, frame parser, the
    // block's log lines (one text), the block's bytes held for the recording, the held bytes and
    // lines written out when due (see above), then for each accepted frame the newest values, the
    // history and OnFrameAccepted.
    void ProcessReceivedBlock(const std::uint8_t* data, int length, CBaseBuffer& received);

private:
    // A frame (accepted) or a wrong tailer, as the parser found it in a block.
    struct ParsedEvent {
        bool accepted;
        std::uint8_t state;
        std::uint16_t distance;
    };
    class FrameSink;
    void OnReportFrame(std::uint8_t state, std::uint16_t distance);
    // The held bytes written out; the recording closed when the write failed (m_heldLock held).
    void WriteOutHeldLocked();
    // Writes out what is held once its oldest byte is kHoldWriteOutMs old; tells a failed write.
    void WriteOutHeldIfDue();
    // The settings' heldAlongside written out (not under m_heldLock).
    void WriteOutAlongside();
    // How long the reader may wait for bytes before held ones pass kHoldBoundMs.
    int ReadTimeoutMs();
    // Tells a write failure found by any write-out (reader thread, or the owner's after the join).
    void TellHeldWriteFailure();
    void CountBlock(int length, std::size_t parsed);
    void OpenRecording();
    void CloseRecording();
    void RecordingFailed(bool written, int error, const std::string& reason);
    void EndByDeviceLoss();
    void JoinLeftoverReader();
    // Begin's common part; the line of the run is set.
    void BeginRecording();
    // The reader's first and last steps, on the thread that reads.
    void BeginReading();
    void EndReading();

    IAcquisitionObserver* m_observer = nullptr;
    AcquisitionRunSettings m_settings;
    // The run's line: the handle's, held while the run may use it, or the owner's (BeginOnCaller).
    std::shared_ptr<CRadarLine> m_handleLine;
    CRadarLine* m_line = nullptr;
    bool m_onCaller = false; // the owner reads (BeginOnCaller); no reader thread
    CBaseThread m_thread;
    CBaseBuffer m_received;             // the owner's reads: bytes not yet parsed
    std::vector<std::uint8_t> m_block;  // the owner's reads: one block
    bool m_started = false;
    std::atomic<std::int32_t> m_stop{0};
    std::atomic<bool> m_reading{false};
    std::atomic<bool> m_deviceGone{false};
    std::atomic<std::int32_t> m_state{0};
    std::atomic<std::int32_t> m_distance{0};
    CDistanceHistory m_history;
    // The recording stream, its held bytes, when the oldest of them came, and the errno of a
    // held write that failed and was not told yet: under m_heldLock.
    mutable std::mutex m_heldLock;
    std::FILE* m_recording = nullptr;
    std::vector<std::uint8_t> m_held;
    std::chrono::steady_clock::time_point m_heldSince{};
    bool m_holding = false; // log lines or bytes held since m_heldSince
    int m_heldWriteError = 0;
    // Written by the thread that begins a run, under m_recordingPathLock for readers elsewhere.
    mutable std::mutex m_recordingPathLock;
    std::string m_recordingPath;
    int m_recordingOpenError = 0;
    std::atomic<bool> m_recordingFailed{false};
    std::vector<std::int32_t> m_historyCopy;
    // Reader thread: what the parser found in the current block.
    std::vector<ParsedEvent> m_blockEvents;
    std::atomic<std::uint64_t> m_readCount{0};
    std::atomic<std::uint64_t> m_frameCount{0};
    std::atomic<std::uint64_t> m_recordingFrames{0};
    // The current run's line figures (written by the reader, reset by Begin).
    std::atomic<std::uint64_t> m_lineBytes{0};
    std::atomic<std::uint64_t> m_lineReports{0};
    std::atomic<std::uint64_t> m_lineWrongTails{0};
    std::atomic<std::uint64_t> m_lineSkipped{0};
    std::atomic<std::int64_t> m_lineLastReportMs{0};
};
