#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/Files.h"
#include "common/Threads.h"

namespace {

// Waits until flag is set, at most 10 s; false when it never was.
[[nodiscard]] bool WaitFor(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A reader-like body: records what the thread looks like, then waits until told to stop.
class Body : public IThreadFuncInterface {
public:
    int ThreadFunc() override {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        threadName = name;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            std::size_t size = 0;
            pthread_attr_getstacksize(&attributes, &size);
            stackSize = size;
            pthread_attr_destroy(&attributes);
        }
        started.store(true);
        // Bounded, so a failed test that never says stop still gets its thread back.
        return WaitFor(stop) ? result : -1;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::string threadName;
    std::size_t stackSize = 0;
    int result = 7;
};

// A body that keeps working for a while after it was told to stop, and marks its own end: only a
// thread object that joins sees the mark set when it is gone.
class LingeringBody : public IThreadFuncInterface {
public:
    int ThreadFunc() override {
        started.store(true);
        if (!WaitFor(stop)) {
            return -1;
        }
        // The last piece of work, long enough that a destructor which did not wait would return
        // well before it is done.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended.store(true);
        return 0;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
};

} // namespace

TEST(BaseThread, RunsNamedWithTheAskedStackUntilStopped) {
    Body body;
    CBaseThread thread;
    ASSERT_EQ(thread.StartThread("ABDData", &body, nullptr, 0, 0x400000, 0), 1);
    ASSERT_TRUE(WaitFor(body.started)) << "the body did not start within 10 s";
    EXPECT_EQ(thread.IsRunning(), 1);
    EXPECT_EQ(thread.StartThread("ABDData", &body), 0); // one thread at a time
    body.stop.store(true);
    thread.StopThread();
    EXPECT_EQ(thread.IsRunning(), 0);
    EXPECT_EQ(thread.GetExitCode(), 7);
    EXPECT_EQ(body.threadName, "ABDData");
    EXPECT_GE(body.stackSize, std::size_t(0x400000));
    thread.StopThread(); // nothing runs: returns at once
}

TEST(BaseThread, RestartsAndCutsLongNames) {
    CBaseThread thread;
    EXPECT_EQ(thread.StartThread("x", nullptr), 0);
    for (int run = 0; run < 3; ++run) {
        Body body;
        body.result = run;
        body.stop.store(true);
        ASSERT_EQ(thread.StartThread("RadarReaderThreadLongName", &body), 1) << run;
        ASSERT_TRUE(WaitFor(body.started)) << "the body did not start within 10 s";
        while (thread.IsRunning() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Ended on its own; the next start reaps it.
        EXPECT_EQ(thread.GetExitCode(), run);
        EXPECT_EQ(body.threadName, "RadarReaderThre");
    }
}

TEST(BaseThread, DestructorWaitsForTheBody) {
    LingeringBody body;
    {
        CBaseThread thread;
        ASSERT_EQ(thread.StartThread("ABDData", &body), 1);
        ASSERT_TRUE(WaitFor(body.started)) << "the body did not start within 10 s";
        body.stop.store(true);
        EXPECT_FALSE(body.ended.load());
    }
    EXPECT_TRUE(body.ended.load()) << "the thread object was gone before its body had returned";
}

TEST(BaseLock, GuardsAndTries) {
    CBaseLock lock;
    int counter = 0;
    auto add = [&] {
        for (int i = 0; i < 10000; ++i) {
            CAutoBaseLock hold(lock);
            ++counter;
        }
    };
    std::thread a(add);
    std::thread b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    {
        CAutoBaseLock hold(lock);
        std::thread other([&] { EXPECT_EQ(lock.TryLock(), 0); });
        other.join();
    }
    ASSERT_EQ(lock.TryLock(), 1);
    lock.Unlock();
}

// The UI thread names the log file while the simulator or a tool may name others.
TEST(FileNameByDate, UniqueAcrossThreads) {
    constexpr int kPerThread = 1000;
    std::vector<std::string> names[2];
    auto make = [&](int id) {
        for (int i = 0; i < kPerThread; ++i) {
            char name[MAX_PATH];
            GetFileNameByDateA(name, ".dat", "Drelo7Pem4TOOL_", "", 0, 1, 0);
            names[id].push_back(name);
        }
    };
    std::thread a(make, 0);
    std::thread b(make, 1);
    a.join();
    b.join();
    std::set<std::string> all(names[0].begin(), names[0].end());
    all.insert(names[1].begin(), names[1].end());
    EXPECT_EQ(all.size(), std::size_t(2 * kPerThread));
}
