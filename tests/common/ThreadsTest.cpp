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

// A reader-like body: records what the thread looks like, then loops until told to stop.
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
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return result;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::string threadName;
    std::size_t stackSize = 0;
    int result = 7;
};

void WaitFor(const std::atomic<bool>& flag) {
    while (!flag.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST(BaseThread, RunsNamedWithTheAskedStackUntilStopped) {
    Body body;
    CBaseThread thread;
    ASSERT_EQ(thread.StartThread("ABDData", &body, nullptr, 0, 0x400000, 0), 1);
    WaitFor(body.started);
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
        WaitFor(body.started);
        while (thread.IsRunning() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Ended on its own; the next start reaps it.
        EXPECT_EQ(thread.GetExitCode(), run);
        EXPECT_EQ(body.threadName, "RadarReaderThre");
    }
}

TEST(BaseThread, DestructorWaitsForTheBody) {
    Body body;
    {
        CBaseThread thread;
        ASSERT_EQ(thread.StartThread("ABDData", &body), 1);
        WaitFor(body.started);
        body.stop.store(true);
    }
    EXPECT_TRUE(body.stop.load());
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
