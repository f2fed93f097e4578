#include "params/ParamSequenceRunner.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "params/ParamProtocol.h"

// What the sequence thread and the UI thread share for one sequence. The UI thread's jobs hold it
// too, so a job that runs after the sequence gave it up (Abandon) finds it still there.
struct CParamSequenceRunner::Job {
    ParamSequenceKind kind = ParamSequenceKind::Read;
    std::unique_ptr<IParamDevice> device;
    IParamSequenceUi* ui = nullptr; // UI thread only
    RadarParam* record = nullptr;   // the window's: UI thread only
    IToolDlgInterface* owner = nullptr; // the window's owner when the sequence started (may be null)
    RadarParam copy;                // the sequence thread's, until it ended
    CParamSequenceRunner::Finished finished;
    std::thread thread;          // the runner's own sequence thread, when there is no host
    bool bodyBegun = false;      // on the host's thread (under lock)
    bool bodyEnded = false;      // on the host's thread (under lock)

    std::atomic<bool> abandoned{false};
    std::mutex lock;
    std::condition_variable answered; // a call of the window is done, or the sequence was abandoned
};

namespace {

using Job = CParamSequenceRunner::Job;

// One call the sequence makes of the window, carried out on the UI thread. Its data live here, not
// on the sequence thread's stack: an abandoned sequence goes on while the call may still run.
struct UiCall {
    RadarParam record;  // the sequence's record: in before the call, out after it
    RadarParam values;  // the values ReadEditValues fills
    bool result = false;
    bool done = false;  // under the job's lock
};

// Sequence thread: runs work on the UI thread with the record brought across both ways, and waits
// for it. False, with nothing done, once the sequence was abandoned.
bool CallOnUi(const std::shared_ptr<Job>& job, const CParamSequenceRunner::PostToUi& post,
              const std::function<void(Job&, UiCall&)>& work, UiCall* out = nullptr) {
    if (job->abandoned) {
        return false;
    }
    auto call = std::make_shared<UiCall>();
    call->record = job->copy;
    if (out != nullptr) {
        call->values = out->values;
    }
    post([job, call, work] {
        if (!job->abandoned) {
            CopyModuleFields(*job->record, call->record);
            work(*job, *call);
            call->record = *job->record;
        }
        {
            std::lock_guard guard(job->lock);
            call->done = true;
        }
        job->answered.notify_all();
    });
    std::unique_lock guard(job->lock);
    job->answered.wait(guard, [&] { return call->done || job->abandoned; });
    if (!call->done || job->abandoned) {
        return false;
    }
    CopyModuleFields(job->copy, call->record);
    if (out != nullptr) {
        out->values = call->values;
        out->result = call->result;
    }
    return true;
}

// The window as the sequence thread sees it: every call goes to the UI thread and is waited for.
class CUiOnItsThread final : public IParamSequenceUi, public IToolDlgInterface {
public:
    CUiOnItsThread(std::shared_ptr<Job> job, CParamSequenceRunner::PostToUi post)
        : m_job(std::move(job)), m_post(std::move(post)) {}

    void ShowMessage(std::uint32_t stringId, bool isError) override {
        CallOnUi(m_job, m_post, [stringId, isError](Job& job, UiCall&) { job.ui->ShowMessage(stringId, isError); });
    }
    void ShowParam() override {
        CallOnUi(m_job, m_post, [](Job& job, UiCall&) { job.ui->ShowParam(); });
    }
    void ShowNotFiniteField(float RadarParam::*field) override {
        CallOnUi(m_job, m_post, [field](Job& job, UiCall&) { job.ui->ShowNotFiniteField(field); });
    }
    bool ReadEditValues(RadarParam& out) override {
        UiCall result;
        result.values = out;
        const bool called = CallOnUi(
            m_job, m_post, [](Job& job, UiCall& call) { call.result = job.ui->ReadEditValues(call.values); }, &result);
        if (!called || !result.result) {
            return false;
        }
        out = result.values;
        return true;
    }
    IToolDlgInterface* GetOwner() override { return m_job->owner != nullptr ? this : nullptr; }

    // IToolDlgInterface, for the sequences' owner calls.
    void SetDefaultParameter() override {
        CallOnUi(m_job, m_post, [](Job& job, UiCall&) { job.owner->SetDefaultParameter(); });
    }
    void StopDetection() override {
        // The module's half here, where waiting for it holds no window.
        if (!m_job->abandoned) {
            m_job->owner->EndDetectionRun();
        }
        CallOnUi(m_job, m_post, [](Job& job, UiCall&) { job.owner->ShowDetectionStopped(); });
    }

private:
    std::shared_ptr<Job> m_job;
    CParamSequenceRunner::PostToUi m_post;
};

// The device as an abandoned sequence sees it: nothing more is sent, except that command mode,
// once entered, is left.
class CDeviceUntilAbandoned final : public IParamDevice {
public:
    CDeviceUntilAbandoned(IParamDevice& device, const std::atomic<bool>& abandoned)
        : m_device(device), m_abandoned(abandoned) {}

    bool IsConnected() override { return !m_abandoned && m_device.IsConnected(); }
    void StartCmdMode(int retries, int timeoutMs) override {
        if (!m_abandoned) {
            m_inCommandMode = true;
            m_device.StartCmdMode(retries, timeoutMs);
        }
    }
    void CleanData(int ms) override {
        if (!m_abandoned) {
            m_device.CleanData(ms);
        }
    }
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override {
        return m_abandoned ? kParamCommandNotSent : m_device.SendCommand(command, callback, context, timeoutMs);
    }
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override {
        return m_abandoned ? 0 : m_device.SetParameter(group, count, ids, values, timeoutMs);
    }
    void StopCmdMode() override {
        if (m_inCommandMode) {
            m_inCommandMode = false;
            m_device.StopCmdMode();
        }
    }

private:
    IParamDevice& m_device;
    const std::atomic<bool>& m_abandoned;
    bool m_inCommandMode = false;
};

} // namespace

CParamSequenceRunner::CParamSequenceRunner(PostToUi postToUi)
    : m_postToUi(std::move(postToUi)), m_alive(std::make_shared<CParamSequenceRunner*>(this)) {}

CParamSequenceRunner::~CParamSequenceRunner() {
    Abandon();
    *m_alive = nullptr;
    if (m_job && m_job->thread.joinable()) {
        m_job->thread.join();
    }
}

namespace {

// Waits for a body the host has begun to end.
void WaitForHostBody(Job& job) {
    std::unique_lock guard(job.lock);
    job.answered.wait(guard, [&] { return !job.bodyBegun || job.bodyEnded; });
}

} // namespace

bool CParamSequenceRunner::Start(ParamSequenceKind kind, std::unique_ptr<IParamDevice> device, IParamSequenceUi& ui,
                                 RadarParam& record, Finished finished) {
    // A sequence that ended was joined then (OnEnded, AbandonAndWait).
    if (m_running || !device) {
        return false;
    }
    auto job = std::make_shared<Job>();
    job->kind = kind;
    job->device = std::move(device);
    job->ui = &ui;
    job->record = &record;
    job->owner = ui.GetOwner();
    job->copy = record;
    job->finished = std::move(finished);
    m_job = job;
    m_running = true;
    const PostToUi post = m_postToUi;
    const std::weak_ptr<CParamSequenceRunner*> alive = m_alive;
    auto body = [job, post, alive] {
        const auto ended = [&](bool ok) {
            post([job, alive, ok] {
                const std::shared_ptr<CParamSequenceRunner*> runner = alive.lock();
                if (runner && *runner != nullptr) {
                    (*runner)->OnEnded(job, ok);
                }
            });
        };
        {
            std::lock_guard guard(job->lock);
            if (job->abandoned) {
                // Given up before its turn came: nothing of it runs, and it ends unsuccessful.
                ended(false);
                return;
            }
            job->bodyBegun = true;
        }
        CUiOnItsThread window(job, post);
        CDeviceUntilAbandoned device(*job->device, job->abandoned);
        CParamSequences sequences(device, window, job->copy);
        bool ok = false;
        switch (job->kind) {
        case ParamSequenceKind::Read:
            ok = sequences.ReadParam();
            break;
        case ParamSequenceKind::Write:
            ok = sequences.WriteParam();
            break;
        case ParamSequenceKind::Restore:
            ok = sequences.RestoreDefault();
            break;
        }
        ended(ok);
        {
            std::lock_guard guard(job->lock);
            job->bodyEnded = true;
        }
        job->answered.notify_all();
    };
    if (m_host) {
        m_host(std::move(body));
    } else {
        job->thread = std::thread(std::move(body));
    }
    return true;
}

void CParamSequenceRunner::Abandon() {
    if (!m_running || !m_job) {
        return;
    }
    {
        std::lock_guard guard(m_job->lock);
        m_job->abandoned = true;
    }
    m_job->answered.notify_all();
}

void CParamSequenceRunner::AbandonAndWait() {
    Abandon();
    if (m_job && m_job->thread.joinable()) {
        m_job->thread.join();
    } else if (m_job) {
        WaitForHostBody(*m_job);
    }
    // The sequence has ended or never begins: its exchange ends now, while the link is there. The
    // job itself may outlive the link, held by a call posted to the window and deleted with it.
    if (m_job) {
        m_job->device.reset();
    }
    // The sequence's last job, still queued, finds no sequence of this runner's.
    m_job.reset();
    m_running = false;
}

void CParamSequenceRunner::OnEnded(const std::shared_ptr<Job>& job, bool ok) {
    if (job != m_job) {
        return;
    }
    // The thread has posted its last job: it is ending, and joined at once.
    if (job->thread.joinable()) {
        job->thread.join();
    }
    // Every change the sequence made of its copy is one the sequence stands for: the answer of a
    // read, the values of a write the module took, the defaults of a restore.
    CopyModuleFields(*job->record, job->copy);
    m_running = false;
    Finished finished = std::move(job->finished);
    job->device.reset(); // the exchange ends on the UI thread, as it began
    if (finished) {
        finished(job->kind, ok);
    }
}
