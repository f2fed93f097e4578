#pragma once
// The parameter sequences (read, write, restore) on a thread of their own, so that the window
// which starts them goes on answering while a module that does not answer makes them wait out
// their time-outs (up to 2 s a command, several seconds a sequence). Whatever a sequence asks of
// the window (its edit boxes, its message boxes, the owner's StopDetection and
// SetDefaultParameter) is carried out on the window's own thread, in the sequence's order, while
// the sequence waits for it: commands and messages come in the same order as if the sequence ran
// on the window's thread, and the module stays in command mode while a box is open, as before.
//
// Threads: the UI thread (whose event loop runs what postToUi is handed) makes every call of this
// class and carries out every IParamSequenceUi and IToolDlgInterface call but one; the sequence
// thread runs CParamSequences, its device calls and the owner's EndDetectionRun (the module's half
// of StopDetection, which may wait for the module), and nothing else. The sequence thread is one
// of the runner's own, or the host's (SetHost: a link's owner thread, which runs the sequence as
// one job, so nothing else reaches the module's line until it ends). The sequence works on a copy of the
// window's record: the window's record is written only on the UI thread, brought up to date from
// the copy before each call the sequence makes of the window and once more when it ends, so the
// window sees the record as the sequence left it, and the record's other readers (the settings
// save, the recording facts) never race with the read answer being written.
#include <functional>
#include <memory>

#include "params/ParamSequences.h"
#include "params/RadarParam.h"

enum class ParamSequenceKind { Read, Write, Restore };

class CParamSequenceRunner {
public:
    // Hands a job to the UI thread's event loop (from any thread); the job runs there later.
    using PostToUi = std::function<void(std::function<void()>)>;
    // UI thread, when a sequence has ended: what it returned (false after Abandon unless the
    // module had already accepted everything).
    using Finished = std::function<void(ParamSequenceKind kind, bool ok)>;
    // Runs a sequence's body on a thread of the host's, later, once; it must run every body it was
    // handed, also after the runner is gone (the body then does nothing but end).
    using Host = std::function<void(std::function<void()>)>;

    explicit CParamSequenceRunner(PostToUi postToUi);
    // Abandons a running sequence and waits for its thread (at most the device call under way; a
    // host's thread is not waited for, see AbandonAndWait); its finished is not called.
    ~CParamSequenceRunner();
    CParamSequenceRunner(const CParamSequenceRunner&) = delete;
    CParamSequenceRunner& operator=(const CParamSequenceRunner&) = delete;

    // UI thread. Where the sequences run from now on: on host's thread (empty: a thread of the
    // runner's own, the default).
    void SetHost(Host host) { m_host = std::move(host); }
    // UI thread. Runs kind on device, asking ui (whose calls run on the UI thread) and working on
    // record (the window's; it must outlive the sequence or this runner). False, and nothing
    // starts, while another sequence runs.
    bool Start(ParamSequenceKind kind, std::unique_ptr<IParamDevice> device, IParamSequenceUi& ui,
               RadarParam& record, Finished finished);
    // UI thread. From Start until finished is called.
    bool IsRunning() const { return m_running; }
    // UI thread. The rest of the running sequence shows nothing, asks the window nothing and sends
    // nothing but the one command that leaves command mode (when it entered it); a call of the
    // window it waits for is given up. finished is still called.
    void Abandon();
    // UI thread. Abandon, then waits for the sequence's thread (at most the device call under way):
    // nothing of the sequence runs after this, and finished is not called. On a host's thread the
    // wait is for a body the host has begun; one still waiting for its turn does nothing when it
    // comes.
    void AbandonAndWait();

    struct Job;

private:
    void OnEnded(const std::shared_ptr<Job>& job, bool ok);

    PostToUi m_postToUi;
    Host m_host;
    // The UI thread's jobs that outlive this runner find it gone through this.
    std::shared_ptr<CParamSequenceRunner*> m_alive;
    std::shared_ptr<Job> m_job; // the running sequence's
    bool m_running = false;
};
