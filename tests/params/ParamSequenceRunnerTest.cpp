// The parameter sequences on a thread of their own: what they ask of the window happens on the
// window's thread, in order, with the record brought across; the window's thread is free while a
// device call waits; an abandoned sequence shows and sends nothing more but leaves command mode;
// a runner destroyed mid-sequence neither hangs nor calls back.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "params/ParamSequenceRunner.h"

namespace {

using namespace std::chrono_literals;

// The UI thread's event loop: jobs posted from any thread, run by the test's thread when it pumps.
class FakeEventLoop {
public:
    CParamSequenceRunner::PostToUi Poster() {
        return [this](std::function<void()> job) {
            {
                std::lock_guard guard(m_lock);
                m_jobs.push_back(std::move(job));
            }
            m_posted.notify_all();
        };
    }
    // Runs posted jobs until done() holds; false when it does not within the bound.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::function<void()> job;
            {
                // done() may also turn true on the sequence's thread alone: looked at every 5 ms.
                std::unique_lock guard(m_lock);
                if (!m_posted.wait_for(guard, 5ms, [this] { return !m_jobs.empty(); })) {
                    continue;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
        return true;
    }
    void RunLeftovers() {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard guard(m_lock);
                if (m_jobs.empty()) {
                    return;
                }
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

// Events from both threads, each marked with the thread it happened on.
class Journal {
public:
    explicit Journal(std::thread::id uiThread) : m_ui(uiThread) {}
    void Add(const std::string& event) {
        std::lock_guard guard(m_lock);
        m_events.push_back((std::this_thread::get_id() == m_ui ? "ui: " : "seq: ") + event);
    }
    std::vector<std::string> Events() const {
        std::lock_guard guard(m_lock);
        return m_events;
    }

private:
    std::thread::id m_ui;
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A module that answers the read with nMotionRangeMax 600 and takes every group; a group write
// can be held until the test lets it go.
class FakeDevice final : public IParamDevice {
public:
    explicit FakeDevice(Journal& journal) : m_journal(journal) {}

    bool holdGroups = false;
    bool readAnswers = true;

    bool IsConnected() override { return true; }
    void StartCmdMode(int, int) override { m_journal.Add("StartCmdMode"); }
    void CleanData(int) override { m_journal.Add("CleanData"); }
    std::uint16_t SendCommand(std::uint16_t, ParamReplyCallback callback, void* context, int) override {
        m_journal.Add("SendCommand");
        if (!readAnswers) {
            return 0xA001;
        }
        std::vector<std::uint8_t> answer(52, 0);
        answer[2] = 600 & 0xFF;
        answer[3] = 600 >> 8;
        return callback(1, answer.data(), int(answer.size()), context);
    }
    int SetParameter(std::uint16_t group, int, const std::uint16_t*, const std::uint32_t*, int) override {
        m_journal.Add("SetParameter(" + std::to_string(group) + ")");
        std::unique_lock guard(m_lock);
        m_inGroup = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return !holdGroups; });
        m_inGroup = false;
        return 1;
    }
    void StopCmdMode() override { m_journal.Add("StopCmdMode"); }

    bool InGroup() {
        std::lock_guard guard(m_lock);
        return m_inGroup;
    }
    void LetGroupsGo() {
        {
            std::lock_guard guard(m_lock);
            holdGroups = false;
        }
        m_changed.notify_all();
    }

private:
    Journal& m_journal;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_inGroup = false;
};

// The window: its record, its boxes and the owner's two halves of StopDetection.
class FakeWindow final : public IParamSequenceUi, public IToolDlgInterface {
public:
    FakeWindow(Journal& journal, RadarParam& record) : m_journal(journal), m_record(record) {}

    void ShowMessage(std::uint32_t id, bool) override { m_journal.Add("Message(" + std::to_string(id) + ")"); }
    void ShowParam() override {
        m_journal.Add("ShowParam(" + std::to_string(m_record.nMotionRangeMax) + ")");
    }
    void ShowNotFiniteField(float RadarParam::*) override { m_journal.Add("NotFinite"); }
    bool ReadEditValues(RadarParam& out) override {
        m_journal.Add("ReadEditValues");
        out.nMotionRangeMax = 500;
        return true;
    }
    IToolDlgInterface* GetOwner() override { return this; }
    void SetDefaultParameter() override { m_journal.Add("SetDefaultParameter"); }
    void StopDetection() override { m_journal.Add("StopDetection"); }
    void EndDetectionRun() override { m_journal.Add("EndDetectionRun"); }
    void ShowDetectionStopped() override { m_journal.Add("ShowDetectionStopped"); }

private:
    Journal& m_journal;
    RadarParam& m_record;
};

class ParamSequenceRunnerTest : public ::testing::Test {
protected:
    Journal journal{std::this_thread::get_id()};
    FakeEventLoop loop;
    RadarParam record;
    FakeWindow window{journal, record};
    std::unique_ptr<FakeDevice> device = std::make_unique<FakeDevice>(journal);
    FakeDevice* deviceSeen = device.get();
    bool ended = false;
    bool endedOk = false;
    CParamSequenceRunner::Finished Finished() {
        return [this](ParamSequenceKind, bool ok) {
            journal.Add(std::string("finished ") + (ok ? "ok" : "failed"));
            ended = true;
            endedOk = ok;
        };
    }
};

TEST_F(ParamSequenceRunnerTest, TheWindowIsAskedOnItsOwnThreadInTheSequencesOrderWithTheRecordBroughtAcross) {
    CParamSequenceRunner runner(loop.Poster());
    ASSERT_TRUE(runner.Start(ParamSequenceKind::Read, std::move(device), window, record, Finished()));
    ASSERT_TRUE(loop.PumpUntil([&] { return ended; })) << "the read did not end";

    // The module's half of the stop and the device calls on the sequence's thread, everything the
    // window shows on its own; the answer reached the window's record before its boxes showed it.
    const std::vector<std::string> expected = {
        "seq: EndDetectionRun", "ui: ShowDetectionStopped", "seq: StartCmdMode", "seq: CleanData",
        "seq: SendCommand",     "ui: ShowParam(600)",       "ui: Message(50020)", "seq: StopCmdMode",
        "ui: finished ok",
    };
    EXPECT_EQ(journal.Events(), expected);
    EXPECT_EQ(record.nMotionRangeMax, 600);
    EXPECT_FALSE(runner.IsRunning());
}

TEST_F(ParamSequenceRunnerTest, WhileAGroupWaitsForTheModuleTheWindowsThreadIsFreeAndASecondSequenceIsRefused) {
    device->holdGroups = true;
    CParamSequenceRunner runner(loop.Poster());
    ASSERT_TRUE(runner.Start(ParamSequenceKind::Write, std::move(device), window, record, Finished()));
    ASSERT_TRUE(loop.PumpUntil([&] { return deviceSeen->InGroup(); })) << "the first group never went out";

    // The window's thread is back with the test while the module has not answered.
    EXPECT_TRUE(runner.IsRunning());
    EXPECT_FALSE(runner.Start(ParamSequenceKind::Read, std::make_unique<FakeDevice>(journal), window, record,
                              Finished()));
    EXPECT_EQ(record.nMotionRangeMax, RadarParam{}.nMotionRangeMax) << "the record changed before the module took all";

    deviceSeen->LetGroupsGo();
    ASSERT_TRUE(loop.PumpUntil([&] { return ended; })) << "the write did not end";
    EXPECT_TRUE(endedOk);
    EXPECT_EQ(record.nMotionRangeMax, 500) << "the typed value is the record's once every group was taken";
}

TEST_F(ParamSequenceRunnerTest, AnAbandonedSequenceShowsNothingMoreAndSendsNothingButLeavingCommandMode) {
    device->holdGroups = true;
    CParamSequenceRunner runner(loop.Poster());
    ASSERT_TRUE(runner.Start(ParamSequenceKind::Write, std::move(device), window, record, Finished()));
    ASSERT_TRUE(loop.PumpUntil([&] { return deviceSeen->InGroup(); })) << "the first group never went out";

    runner.Abandon();
    deviceSeen->LetGroupsGo();
    ASSERT_TRUE(loop.PumpUntil([&] { return ended; })) << "the abandoned write did not end";

    const std::vector<std::string> events = journal.Events();
    const std::vector<std::string> tail(events.end() - 3, events.end());
    const std::vector<std::string> expected = {"seq: SetParameter(103)", "seq: StopCmdMode", "ui: finished failed"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(record.nMotionRangeMax, RadarParam{}.nMotionRangeMax);
}

// Both ways of ending a sequence at once: the runner's destruction and AbandonAndWait (the
// window's teardown, which keeps the runner).
class SequenceEndedAtOnce : public ParamSequenceRunnerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SequenceEndedAtOnce, WhileItWaitsForTheWindowItEndsWithoutCallingBackOrSendingMore) {
    device->readAnswers = false;
    {
        CParamSequenceRunner runner(loop.Poster());
        ASSERT_TRUE(runner.Start(ParamSequenceKind::Read, std::move(device), window, record, Finished()));
        // Nobody pumps: the sequence waits for the window to show the stop.
        if (GetParam()) {
            runner.AbandonAndWait();
            EXPECT_FALSE(runner.IsRunning());
            loop.RunLeftovers();
        }
    }
    loop.RunLeftovers();

    EXPECT_FALSE(ended);
    for (const std::string& event : journal.Events()) {
        EXPECT_EQ(event.rfind("seq: ", 0), 0u) << "the window was asked after the runner went: " << event;
        EXPECT_NE(event, "seq: SendCommand") << "a command went out after the runner went";
    }
}

INSTANTIATE_TEST_SUITE_P(DestroyedOrAbandonedAndWaited, SequenceEndedAtOnce, ::testing::Bool());

} // namespace
